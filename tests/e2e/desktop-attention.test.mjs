// The attention commands in the real program: the launcher badge reaches the
// session bus as the launcher-entry signal a dock listens for, the focus
// question answers a boolean, and the owner check answers that this desktop
// has none (or that an empty reason is refused).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';

// One launcher update as dbus-monitor prints it: the app URI, then the
// properties in the order they were written.
const UPDATE =
  /member=Update\s+string "([^"]*)"\s+array \[\s+dict entry\(\s+string "count"\s+variant\s+int64 (\d+)\s+\)\s+dict entry\(\s+string "count-visible"\s+variant\s+boolean (true|false)/g;

describe('the launcher badge, focus and owner check', () => {
  let launched, session, monitor;
  let heard = '';
  const updates = () => [...heard.matchAll(UPDATE)].map(([, uri, count, visible]) => ({ uri, count: Number(count), visible: visible === 'true' }));

  before(async () => {
    launched = await launchProgram({ xdgPrefix: 'quillon-attention-' });
    ({ session } = launched);
    monitor = spawn('dbus-monitor', ['--session', "type='signal',interface='com.canonical.Unity.LauncherEntry'"], {
      env: launched.env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    monitor.stdout.on('data', (d) => (heard += d));
    // The monitor announces itself once its match rule is in place.
    await waitFor('the bus monitor to listen', () => heard.includes('NameLost') || heard.includes('NameAcquired'), {
      timeoutMs: 10000,
    });
  });

  after(async () => {
    monitor?.kill();
    await launched?.stop();
  });

  it('sends the badge to the launcher, capped at 9999 and hidden at 0', async () => {
    for (const count of [12, 0, 20000]) {
      const answer = await callThroughBridge(session, 'desktop_set_badge', { count });
      assert.deepEqual(answer, { status: 200, value: true }, `count ${count}`);
    }
    await waitFor('three launcher updates', () => updates().length >= 3, { timeoutMs: 10000 });
    assert.deepEqual(updates(), [
      { uri: 'application://quillon.desktop', count: 12, visible: true },
      { uri: 'application://quillon.desktop', count: 0, visible: false },
      { uri: 'application://quillon.desktop', count: 9999, visible: true },
    ]);
  });

  it('refuses a count that is not an unsigned 32-bit number, and sends nothing', async () => {
    const before = updates().length;
    for (const count of [-1, 2.5, 4294967296]) {
      const answer = await callThroughBridge(session, 'desktop_set_badge', { count });
      assert.notEqual(answer.status, 200, `count ${count}`);
      assert.match(String(answer.value), /^invalid args `count` for command `desktop_set_badge`/);
    }
    // A last good call shows the refused ones sent nothing in between.
    assert.equal((await callThroughBridge(session, 'desktop_set_badge', { count: 7 })).value, true);
    await waitFor('the last launcher update', () => updates().length > before, { timeoutMs: 10000 });
    assert.deepEqual(updates().slice(before), [{ uri: 'application://quillon.desktop', count: 7, visible: true }]);
  });

  it('answers whether a window of the program has focus', async () => {
    const answer = await callThroughBridge(session, 'desktop_app_focused');
    assert.equal(answer.status, 200);
    assert.equal(typeof answer.value, 'boolean');
  });

  it('answers the owner check: denied for nothing visible, else unavailable', async () => {
    const cases = [
      ['', 'denied'],
      [' \t\n\u0007 ', 'denied'],
      ['Approve: Team lunch', 'unavailable'],
    ];
    for (const [reason, want] of cases) {
      const answer = await callThroughBridge(session, 'desktop_authenticate', { reason });
      assert.deepEqual(answer, { status: 200, value: want }, JSON.stringify(reason));
    }
  });
});
