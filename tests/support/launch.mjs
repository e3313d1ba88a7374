// The program as the end-to-end suites run it: under WebKitWebDriver, in
// private XDG folders and a private session bus, optionally with an unlocked
// keyring and the path-shim xdg-open playing the browser.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { privateBus, privateXdg, program, runEnv } from './env.mjs';
import { makeBrowserShim } from './signin.mjs';
import { Driver, waitFor } from './webdriver.mjs';

const documentLoaded = 'return document.readyState === "complete"';

// `prepare(xdg)` runs before the program starts (to leave files behind);
// `env` adds to the program's environment; `ready` is the script whose truth
// means the page is there.
export async function launchProgram({ name = 'quillon', xdgPrefix, env: extra = {}, prepare = () => {}, keyring = false, browser = false, ready = documentLoaded } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), 'quillon-browser-'));
  const xdg = privateXdg(xdgPrefix);
  let bus, driver, session;
  const stop = async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    // The web process may still be writing its caches for a moment.
    await waitFor(
      'the private folders to go',
      () => {
        xdg.cleanup();
        return true;
      },
      { timeoutMs: 5000, intervalMs: 200 },
    );
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    await prepare(xdg);
    const env = { ...runEnv(xdg), ...extra };
    if (browser) env.PATH = `${makeBrowserShim(join(scratch, 'bin'))}:${env.PATH}`;
    bus = await privateBus(env, { keyring });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    driver = await Driver.start(env);
    session = await driver.session(program(name), ['--automation']);
    await waitFor('the page to load', () => session.execute(ready));
    return { xdg, env, session, shimDir: join(scratch, 'bin'), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The sign-in suites' program: a keyring, and a browser that comes back.
export function launchWithBrowser(options = {}) {
  return launchProgram({ keyring: true, browser: true, ...options });
}

// The program pointed at a fake coordinator: coordinator.json names its base
// before the start, with a keyring, the browser shim, and a minute for page
// scripts.
export async function launchAgainst(coordinator, { prepare = () => {}, ...options } = {}) {
  const launched = await launchWithBrowser({
    ...options,
    prepare: async (xdg) => {
      const dir = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl: coordinator.base }, null, 2));
      await prepare(xdg);
    },
  });
  await launched.session.cmd('POST', '/timeouts', { script: 60000 });
  return launched;
}
