// The configuration directory as an outsider may leave it, against the real
// window: a named pipe where coordinator.json belongs, a directory where
// roster.json belongs, a legacy credentials.json that does not parse, and a
// session bus with no Secret Service at all. The program must start, say once
// what it could not use, sign out as far as it can, and refuse a sign-in that
// could not be kept before the browser ever shows "Signed in".
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateXdg, program, runEnv } from '../support/env.mjs';
import { launchWithBrowser } from '../support/launch.mjs';
import { browserVisits, callFromPage, coordinatorEnvironment, makeBrowserShim, scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

const APP_ID = 'ai.corvane.quillon';
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? null;
const onSignInScreen = () => [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Welcome back.');

const settingsFor = (base) => JSON.stringify({ baseUrl: base, email: 'ada@example.com', cellRoute: null }, null, 2);
const rosterFor = (base) => JSON.stringify({ globalBase: base, savedAt: 1, agents: [] });

// Every test here names the fake coordinator through a signed development
// environment: with coordinator.json unusable or gone, the program would
// otherwise fall back to the real default coordinator.
describe('hostile files in the configuration directory', () => {
  let coordinator, launched, session, configDir, manifests;

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    manifests = mkdtempSync(join(tmpdir(), 'quillon-store-env-'));
    launched = await launchWithBrowser({
      xdgPrefix: 'quillon-store-',
      env: coordinatorEnvironment(manifests, coordinator.base),
      // A named pipe in place of coordinator.json: a blocking read would never return.
      prepare: (xdg) => {
        configDir = join(xdg.env.XDG_CONFIG_HOME, APP_ID);
        mkdirSync(configDir, { recursive: true });
        execFileSync('mkfifo', [join(configDir, 'coordinator.json')]);
      },
    });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    rmSync(manifests, { recursive: true, force: true });
  });

  it('starts on the sign-in screen and says once that it could not use the pipe', async () => {
    const said = await waitFor('the notice about coordinator.json', async () => {
      const text = await session.execute(`return (${alertText})()`);
      return text && (await session.execute(`return (${onSignInScreen})()`)) ? text : null;
    });
    assert.match(said, /coordinator\.json: it is a named pipe/);
    // Told once: the next status carries no notice.
    const { body } = await callFromPage(session, 'coordinator_status');
    assert.equal(body.notices, undefined);
    rmSync(join(configDir, 'coordinator.json'));
  });

  it('signs out past a directory where roster.json belongs and names it', async () => {
    await signInFromPage(session, { provider: 'google' });
    const roster = join(configDir, 'roster.json');
    rmSync(roster, { force: true });
    mkdirSync(join(roster, 'inside'), { recursive: true });

    const out = await callFromPage(session, 'coordinator_sign_out');
    assert.notEqual(out.status, 200);
    assert.match(JSON.stringify(out.body), /could not remove [^"]*roster\.json \(Is a directory\)/);
    // The rest went: the coordinator was told, coordinator.json is gone.
    const logout = (await coordinator.requests()).filter((r) => r.path === '/auth/logout');
    assert.equal(logout.length, 1);
    assert.equal(existsSync(join(configDir, 'coordinator.json')), false);
    rmSync(roster, { recursive: true, force: true });
  });

  it('removes a legacy credentials.json it cannot read at sign-out, and says so', async () => {
    const legacy = join(configDir, 'credentials.json');
    const broken = `{"coordinator-session:${coordinator.base}": {"bearer_token": "cvs1_legacy"`;
    writeFileSync(legacy, broken);
    // Reading leaves it alone.
    await callFromPage(session, 'coordinator_status');
    assert.equal(readFileSync(legacy, 'utf8'), broken);

    const out = await callFromPage(session, 'coordinator_sign_out');
    assert.equal(out.status, 200, JSON.stringify(out.body));
    assert.equal(existsSync(legacy), false);
    const { body } = await callFromPage(session, 'coordinator_status');
    assert.ok(
      (body.notices ?? []).some((n) => n.startsWith(`Removed ${legacy} at sign-out: it is not valid JSON`)),
      JSON.stringify(body.notices),
    );
  });
});

// A session bus that can start nothing: no Secret Service can appear on it.
function busWithoutServices(env, dir) {
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const keeper = spawn('dbus-run-session', [`--config-file=${config}`, '--', 'sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'], {
    env,
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    keeper.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0)
        resolve({
          address: out.slice(0, nl).trim(),
          async stop() {
            if (keeper.exitCode !== null) return;
            const exited = new Promise((r) => keeper.once('exit', r));
            keeper.stdin.end();
            await exited;
          },
        });
    });
    keeper.once('exit', (code) => reject(new Error(`dbus-run-session exited with ${code}`)));
  });
}

describe('no Secret Service on the session bus', () => {
  let xdg, bus, driver, session, coordinator, shimDir, configDir;

  before(async () => {
    xdg = privateXdg('quillon-nokeyring-');
    shimDir = join(xdg.root, 'browser');
    makeBrowserShim(shimDir);
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    configDir = join(xdg.env.XDG_CONFIG_HOME, APP_ID);
    mkdirSync(configDir, { recursive: true });
    writeFileSync(join(configDir, 'coordinator.json'), settingsFor(coordinator.base));
    bus = await busWithoutServices(runEnv(xdg), join(xdg.root, 'run'));
    const env = {
      ...runEnv(xdg, bus),
      ...coordinatorEnvironment(join(xdg.root, 'environment'), coordinator.base),
      PATH: `${shimDir}:${process.env.PATH}`,
    };
    driver = await Driver.start(env);
    session = await driver.session(program('quillon'), ['--automation']);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    await coordinator?.stop();
    xdg?.cleanup();
  });

  it('says on the sign-in screen that the session cannot be kept, before any browser opens', async () => {
    const button = await waitFor('the Google button', () => session.cmd('POST', '/element', { using: 'xpath', value: '//button[normalize-space(.)="Continue with Google"]' }));
    await session.cmd('POST', `/element/${Object.values(button)[0]}/click`, {});
    const said = await waitFor('the keyring message', () => session.execute(`return (${alertText})()`), {
      timeoutMs: 30000,
    });
    assert.match(said, /^Signing in needs the desktop keyring to keep the session/);
    assert.deepEqual(browserVisits(shimDir), []);
    assert.ok(!(await coordinator.requests()).some((r) => r.path === '/auth/app/token'));
  });

  it('signs out all the same: every local file of the identity goes', async () => {
    writeFileSync(join(configDir, 'roster.json'), rosterFor(coordinator.base));
    const legacy = join(configDir, 'credentials.json');
    writeFileSync(
      legacy,
      JSON.stringify(
        {
          'https://agent.example/': { bearer_token: 'agent' },
          [`coordinator-session:${coordinator.base}`]: { bearer_token: 'cvs1_legacy' },
        },
        null,
        2,
      ),
    );
    const out = await callFromPage(session, 'coordinator_sign_out');
    assert.notEqual(out.status, 200);
    assert.match(JSON.stringify(out.body), /could not remove the session in the keyring/);
    assert.equal(existsSync(join(configDir, 'coordinator.json')), false);
    assert.equal(existsSync(join(configDir, 'roster.json')), false);
    assert.deepEqual(Object.keys(JSON.parse(readFileSync(legacy, 'utf8'))), ['https://agent.example/']);
  });
});
