// The device layer in the real program: the desktop has no device features,
// so a page load asks `device_capabilities` once and no other device command,
// counted where the calls arrive (a test build of the program writes the
// name of every device command it is called with). Signing out sends no
// device command either and is not held up by a Cell that never answers the
// token unregistrations.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchInDevelopment } from '../support/development.mjs';
import { waitFor } from '../support/webdriver.mjs';

const SESSION = 'cvs1_e2e_device';

describe('the device layer on the desktop', () => {
  let dev, coordinator, session, log;
  const calls = () => {
    try {
      return readFileSync(log, 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };
  const signedIn = () => session.execute(`return !!document.querySelector('[data-testid="account-email"]')`);
  const tokenRequests = async () => (await coordinator.requests()).filter((r) => /^\/me\/(push|live-activity)-tokens/.test(r.path));

  before(async () => {
    dev = await launchInDevelopment({
      name: 'quillon-test-device-log',
      xdgPrefix: 'quillon-device-',
      token: SESSION,
      rules: [
        { method: 'GET', path: '/me/agents', body: { agents: [] } },
        // The Cell never answers a token registration or unregistration.
        { method: '*', path: '/me/live-activity-tokens*', stall: 'head' },
        { method: '*', path: '/me/push-tokens', stall: 'head' },
      ],
      env: (scratch) => ({ QUILLON_TEST_DEVICE_LOG: (log = join(scratch, 'device-calls.log')) }),
    });
    ({ coordinator, session } = dev);
  });

  after(async () => {
    await dev?.stop();
  });

  it('asks device_capabilities once per page load and no other device command', async () => {
    await waitFor('the signed-in workspace', signedIn, { timeoutMs: 30000 });
    await waitFor('the capability read', () => calls().length >= 1);
    // A round trip through the program after the page settled: every call
    // the page made before it has arrived.
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => setTimeout(() => done(true), 0));');
    assert.deepEqual(calls(), ['device_capabilities']);

    await session.execute('location.reload()');
    await waitFor('the page loaded again', signedIn, { timeoutMs: 30000 });
    await waitFor('the second capability read', () => calls().length >= 2);
    assert.deepEqual(calls(), ['device_capabilities', 'device_capabilities']);
  });

  it('signs out on a silent Cell without any device command or token request', async () => {
    const before = calls().length;
    await session.execute(`const b = [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === 'Sign out'); b.click();`);
    await waitFor('the sign-in screen', async () => session.execute(`return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Welcome back.')`), { timeoutMs: 30000 });
    assert.deepEqual(calls().slice(before), []);
    assert.deepEqual(await tokenRequests(), []);
  });
});
