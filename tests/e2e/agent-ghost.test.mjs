// The ghost window that follows an Agent dragged out of the main window, on
// screens of the test's own: without a compositor there is no ghost; under
// plain xcompmgr the ghost is a 32-bit (transparent) window that shows,
// follows the pointer centred on it and hides again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { startCompositor, startXvfb, topWindows, windowInfo } from '../support/xserver.mjs';

const ada = { castId: 'cast-ada', name: 'Ada', mood: null, fleetName: 'ada' };

async function onScreen(setup) {
  const screen = await startXvfb();
  const compositor = setup.compositor ? await startCompositor(screen.display) : null;
  const launched = await launchProgram({ xdgPrefix: 'quillon-ghost-', env: { DISPLAY: screen.display } });
  return {
    ...launched,
    display: screen.display,
    stop: async () => {
      await launched.stop();
      await compositor?.stop();
      await screen.stop();
    },
  };
}

describe('the ghost window without a compositor', () => {
  let run;
  before(async () => (run = await onScreen({ compositor: false })));
  after(async () => run?.stop());

  it('is not supported, and every show is refused', async () => {
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_supported'), { status: 200, value: false });
    const shown = await callThroughBridge(run.session, 'agent_ghost_show', { agent: ada });
    assert.notEqual(shown.status, 200);
    assert.equal(shown.value, 'no ghost window on this display');
    // Nothing else happened: no Agent stored, no window made.
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_agent'), { status: 200, value: null });
    for (const [cmd, args] of [
      ['agent_ghost_move', { x: 10, y: 10 }],
      ['agent_ghost_end', { outcome: 'burst' }],
      ['agent_drag_cancel', {}],
    ])
      assert.deepEqual(await callThroughBridge(run.session, cmd, args), { status: 200, value: null }, cmd);
    assert.equal((await topWindows(run.display)).filter((w) => w.width === 180 && w.height === 180).length, 0);
  });
});

describe('the ghost window under a compositor', () => {
  let run;
  before(async () => (run = await onScreen({ compositor: true })));
  after(async () => run?.stop());

  const ghost = async () => (await topWindows(run.display)).find((w) => w.width === 180 && w.height === 180);

  it('shows transparent, follows the pointer and hides after the burst', async () => {
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_supported'), { status: 200, value: true });
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_show', { agent: ada }), { status: 200, value: null });
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_agent'), { status: 200, value: ada });
    const found = await waitFor('the ghost window', ghost);
    await waitFor('the ghost to show', async () => (await windowInfo(run.display, found.id)).viewable);
    assert.equal((await windowInfo(run.display, found.id)).depth, 32);

    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_move', { x: 500, y: 300 }), {
      status: 200,
      value: null,
    });
    await waitFor('the ghost centred on the pointer', async () => {
      const info = await windowInfo(run.display, found.id);
      return info.x === 410 && info.y === 210;
    });

    await callThroughBridge(run.session, 'agent_ghost_end', { outcome: 'burst' });
    await waitFor('the ghost to hide after its burst', async () => !(await windowInfo(run.display, found.id)).viewable);
    // The Agent stays the last one shown; the next show reuses the window.
    assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_agent'), { status: 200, value: ada });
    await callThroughBridge(run.session, 'agent_ghost_show', { agent: { ...ada, name: 'Bob' } });
    await waitFor('the ghost to show again', async () => (await windowInfo(run.display, found.id)).viewable);
    assert.equal((await ghost()).id, found.id);
    await callThroughBridge(run.session, 'agent_drag_cancel');
    await waitFor('the ghost to hide on cancel', async () => !(await windowInfo(run.display, found.id)).viewable);
  });

  it('lets the ghost page call what it shows, and nothing of the main window', async () => {
    await callThroughBridge(run.session, 'agent_ghost_show', { agent: ada });
    const main = await run.session.cmd('GET', '/window');
    const other = await waitFor('the ghost’s page', async () => (await run.session.windowHandles()).find((h) => h !== main));
    await run.session.cmd('POST', '/window', { handle: other });
    try {
      await waitFor('the ghost’s page to load', () => run.session.execute('return document.readyState === "complete" && location.hash === "#agent-ghost"'));
      assert.deepEqual(await callThroughBridge(run.session, 'agent_ghost_agent'), { status: 200, value: ada });
      for (const [cmd, args] of [
        ['create_room', { title: 'planted' }],
        ['agent_ghost_show', { agent: ada }],
        ['coordinator_sign_out', {}],
        ['peer_open', { config: null }],
      ]) {
        const refused = await callThroughBridge(run.session, cmd, args);
        assert.notEqual(refused.status, 200, cmd);
        assert.equal(refused.value, `Command ${cmd} not allowed by ACL`, cmd);
      }
    } finally {
      await run.session.cmd('POST', '/window', { handle: main });
      await callThroughBridge(run.session, 'agent_drag_cancel');
    }
  });

  it('refuses a show from any window but main, and a native drag anywhere', async () => {
    const begin = await callThroughBridge(run.session, 'agent_drag_begin', { agent: ada });
    assert.equal(begin.value, 'native drag tracking is macOS-only');
    const bad = await callThroughBridge(run.session, 'agent_ghost_show', { agent: { name: 'no cast' } });
    assert.match(String(bad.value), /^invalid args `agent` for command `agent_ghost_show`/);
  });
});
