// Private surroundings for one program run: XDG folders in a temp folder and
// a private D-Bus session whose address the test can hand to more processes.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const buildDir = resolve(process.env.QUILLON_BUILD_DIR ?? join(repoRoot, 'build'));
export const artifactsDir = join(repoRoot, 'tests', 'artifacts');

// The application version as the build configured it: the project's one
// version, from the top CMakeLists.txt by way of the CMake cache.
export function programVersion() {
  const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
  const found = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache);
  if (!found) throw new Error(`no project version in ${buildDir}/CMakeCache.txt`);
  return found[1].trim();
}

export function program(name = 'quillon') {
  return join(buildDir, name);
}

export function privateXdg(prefix = 'quillon-e2e-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'run'),
    HOME: join(root, 'home'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  return { root, env: dirs, cleanup: () => rmSync(root, { recursive: true, force: true }) };
}

// A private session bus that lives as long as its keeper process: a
// dbus-run-session whose child prints the address and waits for stdin to close.
// With `keyring`, gnome-keyring's secret service runs unlocked on it (the
// empty password line matters).
export async function privateBus(env, { keyring = false } = {}) {
  const unlock = keyring ? 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; ' : '';
  const keeper = spawn('dbus-run-session', ['--', 'sh', '-c', `${unlock}echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null`], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const address = await new Promise((resolveAddress, reject) => {
    let out = '';
    keeper.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolveAddress(out.slice(0, nl).trim());
    });
    keeper.once('exit', (code) => reject(new Error(`dbus-run-session exited with ${code}`)));
  });
  return {
    address,
    async stop() {
      // Ended by a signal, a child has no exit code but a signal code.
      if (keeper.exitCode !== null || keeper.signalCode !== null) return;
      const exited = new Promise((r) => keeper.once('exit', r));
      keeper.stdin.end();
      await exited;
    },
  };
}

// The environment a program run gets: ours, minus any session bus, plus the
// private folders (and the private bus when given). The program's debug
// lines are on, so a call that never answers can be followed in its log;
// benchmarks turn them off, to measure the program as it is run.
export function runEnv(xdg, bus, { debugLines = true } = {}) {
  const env = { ...process.env, ...xdg.env };
  const debug = (env.G_MESSAGES_DEBUG ?? '').split(/[\s,]+/).filter(Boolean);
  if (debugLines && !debug.includes('quillon') && !debug.includes('all')) env.G_MESSAGES_DEBUG = [...debug, 'quillon'].join(' ');
  delete env.DBUS_SESSION_BUS_ADDRESS;
  if (bus) env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  return env;
}
