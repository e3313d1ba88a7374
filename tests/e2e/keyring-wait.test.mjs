// A keyring that never answers (its unlock prompt left open) must not freeze
// the window: the page comes up, answers other commands while vault calls
// wait, and says that the keyring is waiting until the wait ends.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { callFromPage } from '../support/signin.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

// The Secret Service on the private bus: it takes every call and answers none
// until its prompt is dismissed.
async function startSilentKeyring(env) {
  const child = spawn(join(buildDir, 'silent-secret-service'), [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready')) resolve();
    });
    child.once('exit', (code) => reject(new Error(`silent-secret-service exited with ${code}`)));
  });
  return {
    // The prompt is dismissed: every waiting call, and every later one, fails.
    dismiss() {
      child.stdin.end();
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await exited;
    },
  };
}

// Starts the vault-reaching commands from the page without waiting for them.
const startPending = () => {
  window.__pending = {};
  for (const command of ['console_base_url', 'mobile_login_url', 'cached_my_agents', 'coordinator_status']) {
    window.__pending[command] = 'pending';
    fetch('ipc://localhost/' + command, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ provider: 'google' }),
    }).then(
      (r) => (window.__pending[command] = r.status),
      () => (window.__pending[command] = 'failed'),
    );
  }
};

describe('a keyring that never answers', () => {
  let xdg, bus, keyring, driver, session;

  before(async () => {
    xdg = privateXdg('quillon-keyring-wait-');
    const env = runEnv(xdg);
    bus = await privateBus(env);
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    keyring = await startSilentKeyring(env);
    driver = await Driver.start(env);
    session = await driver.session(program('quillon'), ['--automation']);
    // Generous: a frozen window would not even finish loading.
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'), {
      timeoutMs: 20000,
    });
    await session.cmd('POST', '/timeouts', { script: 10000 });
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await keyring?.stop();
    await bus?.stop();
    xdg?.cleanup();
  });

  it('keeps the page answering while vault calls wait, and shows that the keyring is waiting', async () => {
    // The page's own start (cached roster, status) is already waiting on the
    // keyring; these four wait as well.
    await session.execute(`(${startPending})()`);

    // Other commands answer meanwhile, each well within the script time-out.
    for (const command of ['platform_capabilities', 'app_build_info']) {
      const { status } = await callFromPage(session, command);
      assert.equal(status, 200, command);
    }
    const page = await session.execute('return { waiting: !!document.querySelector(\'[data-testid="status-waiting"]\'), pending: window.__pending }');
    assert.equal(page.waiting, true, 'the page shows its waiting indicator, not a blank window');
    assert.deepEqual(Object.values(page.pending), ['pending', 'pending', 'pending', 'pending']);

    const notice = await waitFor('the keyring notice', () => session.execute('return document.querySelector(\'[data-testid="keyring-waiting"]\')?.textContent ?? null'), {
      timeoutMs: 10000,
    });
    assert.match(notice, /keyring/i);
  });

  it('drops the notice once the prompt is dismissed and the waiting calls have failed', async () => {
    keyring.dismiss();
    await waitFor(
      'the waiting calls to end',
      async () => {
        const pending = await session.execute('return window.__pending');
        return Object.values(pending).every((v) => v !== 'pending');
      },
      { timeoutMs: 15000 },
    );
    await waitFor('the notice to go', () => session.execute('return document.querySelector(\'[data-testid="keyring-waiting"]\') === null'), { timeoutMs: 10000 });
  });
});
