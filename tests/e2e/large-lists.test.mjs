// A team's fleet in the real window: 300 agents and 50 rooms in the sidebar
// against the fake coordinator. Only a window of the rows is in the
// document; scrolling reaches the last agent and the rooms below it;
// switching agents opens each new conversation; the keyboard reaches the
// last agent and leaves the list for the rooms in one Tab. A burst of a
// thousand room.updated frames costs at most two room-list loads.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const P = '/v1/cells/proxy';
const AGENTS = 300;
const ROOMS = 50;
const nameOf = (i) => `agent-${String(i).padStart(3, '0')}`;
const titleOf = (i) => `Agent ${String(i).padStart(3, '0')}`;

const sidebar = () => ({
  agentRows: document.querySelectorAll('[data-testid="agent-row"]').length,
  roomRows: document.querySelectorAll('[data-testid="room-row"]').length,
  setsize: document.querySelector('[data-testid="agent-row"]')?.closest('li')?.getAttribute('aria-setsize') ?? null,
  heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
});

describe('a large roster in the sidebar', () => {
  let coordinator, launched, session;
  const read = () => session.execute(`return (${sidebar})()`);
  const rowOf = (i) => `[data-testid="agent-row"][data-agent-id*="/a/${nameOf(i)}"]`;
  const present = (selector) => session.execute('return !!document.querySelector(arguments[0])', [selector]);
  const clickRow = (i) => session.execute('document.querySelector(arguments[0]).click()', [rowOf(i)]);
  const scrollSidebar = (to) =>
    session.execute(
      `const s = document.querySelector('[data-agent-drag-scroll]');
       s.scrollTop = arguments[0] === 'end' ? s.scrollHeight : arguments[0];`,
      [to],
    );
  // Scrolls the sidebar down a step at a time, as a reader does, until the
  // selector matches a drawn element; false when the end came first. It
  // looks first after two frames: rows drawn for where the list was before a
  // jump are still there until the list has read its new place.
  const scrollDownTo = (selector) =>
    session.executeAsync(
      `const [selector, done] = arguments;
       const s = document.querySelector('[data-agent-drag-scroll]');
       const later = (fn) => requestAnimationFrame(() => requestAnimationFrame(fn));
       const step = () => {
         if (document.querySelector(selector)) return done(true);
         if (s.scrollTop + s.clientHeight >= s.scrollHeight - 1) return done(false);
         s.scrollTop += 200;
         later(step);
       };
       later(step);`,
      [selector],
    );
  const roomLoads = async () => (await coordinator.requests()).filter((r) => r.method === 'GET' && r.path === `${P}/rooms`).length;
  const push = async (raw) => {
    const r = await fetch(`${coordinator.base}/__stream/push`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ raw }) });
    assert.equal(r.status, 200);
  };

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    const agents = Array.from({ length: AGENTS }, (_, i) => ({ name: nameOf(i), display_name: titleOf(i), online: true }));
    const rooms = Array.from({ length: ROOMS }, (_, i) => ({ id: `r${i}`, title: `Room ${i}`, members: [] }));
    await coordinator.script([
      { method: 'GET', path: `${P}/me/agents`, body: { agents } },
      { method: 'GET', path: `${P}/rooms`, body: { rooms } },
      {
        // Every agent's card: one shape, each at its own address.
        method: 'GET',
        path: `${P}/a/*`,
        body: {
          name: 'Fleet agent',
          description: 'one of many',
          version: '1.0.0',
          protocolVersion: '0.3.0',
          url: `${coordinator.base}${P}/a/any/rpc`,
          capabilities: { streaming: true },
          skills: [{ id: 'echo', name: 'Echo', tags: ['t'], examples: [] }],
          defaultInputModes: ['text/plain'],
        },
      },
      { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-large-lists-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // A user who has already said "Got it" to the jump hint: shown, it
    // stands under the Agent list with a button of its own, in the Tab order
    // these tests walk, three seconds after a row is selected.
    await session.execute(`localStorage.setItem('corvane.jump-hint.v1', JSON.stringify({ done: true, days: [] })); location.reload();`);
    await waitFor('the roster in the sidebar', async () => (await read()).setsize === String(AGENTS));
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  // The rooms stand below the agents, taller than the viewport: at the very
  // end the agents are out of view and none need be drawn.
  it('draws a window of the rows, and scrolling reaches the last agent and then the rooms', async () => {
    const first = await read();
    assert.ok(first.agentRows > 0 && first.agentRows < 80, `rows drawn: ${first.agentRows}`);
    await scrollSidebar(0);
    assert.equal(await scrollDownTo(rowOf(AGENTS - 1)), true, 'the last agent was never drawn on the way down');
    const there = await read();
    assert.ok(there.agentRows < 80, `rows drawn at the last agent: ${there.agentRows}`);
    assert.equal(await scrollDownTo('[data-testid="room-row"]'), true, 'no room was drawn on the way down');
    await scrollSidebar('end');
    await waitFor('the rooms drawn at the end', async () => (await read()).roomRows > 0);
    const end = await read();
    assert.ok(end.agentRows < 80, `rows drawn at the end: ${end.agentRows}`);
    assert.ok(end.roomRows <= ROOMS);
  });

  it('switching agents opens each new conversation', async () => {
    await scrollSidebar(0);
    assert.equal(await scrollDownTo(rowOf(AGENTS - 1)), true, 'the last agent was never drawn on the way down');
    await clickRow(AGENTS - 1);
    await waitFor('the last agent’s conversation', async () => (await read()).heading === titleOf(AGENTS - 1));
    await clickRow(AGENTS - 2);
    await waitFor('the next conversation', async () => (await read()).heading === titleOf(AGENTS - 2));
    await scrollSidebar(0);
    await waitFor('the first agent drawn', () => present(rowOf(0)));
    await clickRow(0);
    await waitFor('the first agent’s conversation', async () => (await read()).heading === titleOf(0));
  });

  it('the keyboard reaches the last agent, and Tab leaves the agents for the rooms past the row’s own jump button', async () => {
    await session.execute('document.querySelector(arguments[0]).focus()', [rowOf(0)]);
    const focused = () => session.execute('return document.activeElement?.getAttribute("data-agent-id") ?? document.activeElement?.getAttribute("aria-label") ?? null');
    const press = async (key) => {
      const el = await session.cmd('GET', '/element/active');
      await session.cmd('POST', `/element/${Object.values(el)[0]}/value`, { text: key });
    };
    await press('\uE010'); // End
    await waitFor('the last agent focused', async () => ((await focused()) ?? '').includes(`/a/${nameOf(AGENTS - 1)}`));
    await press('\uE013'); // ArrowUp
    await waitFor('the one before it focused', async () => ((await focused()) ?? '').includes(`/a/${nameOf(AGENTS - 2)}`));
    // The focused row's own control comes next, then the list is left behind.
    await press('\uE004'); // Tab
    await waitFor('the row’s jump button focused', async () => /^Jump .+ out$/.test((await focused()) ?? ''));
    await press('\uE004'); // Tab
    await waitFor('the rooms’ first control focused', async () => (await focused()) === 'Show archived Rooms');
  });

  it('a burst of a thousand room.updated frames makes at most two room-list loads', async () => {
    const before = await roomLoads();
    const frames = Array.from(
      { length: 1000 },
      (_, i) => `data: ${JSON.stringify({ type: 'room.updated', room_id: 'r0', room: { id: 'r0', title: `Renamed ${i}`, members: [] } })}\n\n`,
    ).join('');
    await push(frames);
    // Until the loads the burst started have reached the coordinator and no more follow.
    let last = -1;
    await waitFor(
      'the loads to settle',
      async () => {
        const now = await roomLoads();
        const still = now === last && now > before;
        last = now;
        return still;
      },
      { intervalMs: 1000 },
    );
    const made = (await roomLoads()) - before;
    assert.ok(made >= 1 && made <= 2, `room-list loads after the burst: ${made}`);
  });
});
