// Long views and idle screens in the running program: a room of 2,000
// messages opens with a small DOM and is read back to its first message
// through "Load earlier messages", each page keeping the reader's row where
// it was; and the sign-in screen's artwork comes to rest, so an idle screen
// runs no animation at all.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const P = '/v1/cells/proxy';
const NOW = Math.floor(Date.now() / 1000);
const TOTAL = 2000;
const PAGE = 200;
const scout = { id: 'scout', kind: 'agent', display: 'Scout' };
const ada = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };
const room = { id: 'r1', title: 'Long room', members: [scout, ada], paused: false, archived: false };

// Message n of the room, oldest first; a few lines long so rows differ in height.
const message = (n) => ({
  id: n,
  ts: NOW - (TOTAL - n) * 60,
  text: n % 7 === 0 ? `message ${n}\n\nwith a second paragraph` : `message ${n}`,
  from_id: 'scout',
  from_agent: 'Scout',
});
const page = (last) => {
  const first = Math.max(1, last - PAGE + 1);
  return {
    messages: Array.from({ length: last - first + 1 }, (_, i) => message(first + i)),
    next_before: first,
    has_more: first > 1,
  };
};

// What the timeline shows: the rows in the DOM, the row under the top edge
// with its distance from it, and whether the button to page back is there.
const timelineState = () => {
  const box = document.querySelector('[data-testid="room-timeline"]');
  if (!box) return null;
  const rows = [...box.querySelectorAll('[data-row]')];
  const { top, bottom } = box.getBoundingClientRect();
  // In view: a frame that has not drawn the new range yet shows rows elsewhere.
  const under = rows.find((r) => r.getBoundingClientRect().bottom > top + 1 && r.getBoundingClientRect().top < bottom);
  const button = [...box.querySelectorAll('button')].find((b) => /earlier messages/.test(b.textContent));
  return {
    rows: rows.length,
    first: rows[0]?.getAttribute('data-row') ?? null,
    last: rows.at(-1)?.getAttribute('data-row') ?? null,
    under: under?.getAttribute('data-row') ?? null,
    offset: under ? Math.round(under.getBoundingClientRect().top - top) : null,
    more: button ? button.textContent : null,
    text: box.innerText.includes('message 1\n') || box.innerText.endsWith('message 1'),
  };
};

describe('a room of 2,000 messages in the running program', () => {
  let coordinator, launched, session;
  const state = () => session.execute(`return (${timelineState})()`);
  const scrollToTop = async () => {
    const shown = await session.execute(`
      const box = document.querySelector('[data-testid="room-timeline"]');
      if (!box) return document.body.innerText.slice(0, 600) + ' ' + JSON.stringify(window.__errors ?? []);
      box.scrollTop = 0;
      return null;
    `);
    if (shown !== null) throw new Error(`the timeline is gone; the window shows: ${JSON.stringify(shown)}`);
  };
  // Waits for a state of the timeline, naming the last one seen if it never comes.
  const stateWhere = async (what, wanted, options) => {
    let seen = null;
    try {
      return await waitFor(what, async () => ((seen = await state()) && wanted(seen) ? seen : null), options);
    } catch (error) {
      throw new Error(`${error.message}; the timeline showed ${JSON.stringify(seen)}`);
    }
  };

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    const rules = [
      { method: 'GET', path: `${P}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${P}/rooms`, body: { rooms: [room] } },
      { method: 'GET', path: `${P}/rooms/r1`, body: { room, self_member_id: 'u-ada' } },
      { method: 'GET', path: `${P}/rooms/r1/messages`, body: page(TOTAL) },
      { method: 'GET', path: `${P}/rooms/r1/sessions`, body: { sessions: [] } },
      { method: 'GET', path: `${P}/rooms/r1/session-capabilities`, body: { meeting_sessions: { enabled: false } } },
      { method: 'POST', path: `${P}/rooms/r1/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/rooms/r1/typing`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
    ];
    // Each older page by its cursor; these are tried before the newest page.
    for (let before = TOTAL - PAGE + 1; before > 1; before -= PAGE) rules.push({ method: 'GET', path: `${P}/rooms/r1/messages`, query_includes: `before=${before}`, body: page(before - 1) });
    await coordinator.script(rules);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-timeline-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute('location.reload()');
    await waitFor('the room in the sidebar', async () => session.execute('return document.querySelector(\'[data-agent-drop="room:r1"]\')?.innerText.includes("Long room") ?? false'));
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('opens at its newest message with a small DOM and pages back to the first, keeping the reader’s row in place', async () => {
    await session.execute(`
      window.__errors = [];
      const original = console.error;
      console.error = (...args) => { window.__errors.push(args.map((a) => a instanceof Error ? a.stack : String(a)).join(' ').slice(0, 2000)); original(...args); };
      window.addEventListener('error', (e) => window.__errors.push('error: ' + (e.error?.stack ?? e.message)));
    `);
    const row = Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: '[data-agent-drop="room:r1"]' }))[0];
    await session.cmd('POST', `/element/${row}/click`, {});
    const opened = await stateWhere('the newest message', (s) => s.last === `id:${TOTAL}` && s.more);
    assert.ok(opened.rows < 80, `rows in the DOM: ${opened.rows}`);

    let pages = 0;
    for (;;) {
      await scrollToTop();
      const top = await stateWhere('the top of what is loaded', (s) => s.more === 'Load earlier messages' && s.first === s.under);
      if (pages > 0) assert.ok(top.rows < 80, `rows in the DOM after ${pages} pages: ${top.rows}`);
      const button = Object.values(await session.cmd('POST', '/element', { using: 'xpath', value: '//button[normalize-space(.)="Load earlier messages"]' }))[0];
      await session.cmd('POST', `/element/${button}/click`, {});
      const after = await stateWhere('the earlier page', (s) => s.more !== 'Loading earlier messages…' && s.first !== top.first);
      pages += 1;
      // The row that was under the top edge is still there, where it was,
      // once the window has drawn the frame after the page arrived.
      const where = () =>
        session.execute(`
        const box = document.querySelector('[data-testid="room-timeline"]');
        const row = box.querySelector('[data-row="${top.under}"]');
        return row ? Math.round(row.getBoundingClientRect().top - box.getBoundingClientRect().top) : null;
      `);
      let kept = null;
      try {
        kept = (
          await waitFor(
            'the reader’s row in place',
            async () => {
              const at = await where();
              return at !== null && Math.abs(at - top.offset) <= 2 ? { at } : null;
            },
            { timeoutMs: 5000 },
          )
        ).at;
      } catch {
        kept = await where().catch(async (error) => {
          // The timeline itself is gone: say what the window shows instead.
          const shown = await session.execute('return document.body.innerText.slice(0, 600)');
          throw new Error(`page ${pages}: ${error.message}; the window shows: ${JSON.stringify(shown)}`);
        });
      }
      assert.notEqual(kept, null, `page ${pages}: ${top.under} left the DOM`);
      assert.ok(Math.abs(kept - top.offset) <= 2, `page ${pages}: ${top.under} moved from ${top.offset} to ${kept}`);
      if (after.more === null) break;
    }
    assert.equal(pages, TOTAL / PAGE - 1);

    await scrollToTop();
    const oldest = await stateWhere('the first message', (s) => s.first === 'id:1' && s.under === 'id:1');
    assert.ok(oldest.rows < 80, `rows in the DOM at the first message: ${oldest.rows}`);
    assert.equal(oldest.more, null);
  });
});

describe('the sign-in screen left alone in the running program', () => {
  let coordinator, launched, session;

  before(async () => {
    coordinator = await startFakeCoordinator();
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-idle-' });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('moves its artwork briefly, then runs no animation', async () => {
    await waitFor('the sign-in artwork', async () => session.execute('return !!document.querySelector(\'[data-testid="agent-ring"]\')'));
    const running = () => session.execute(`return document.getAnimations().filter((a) => a.playState !== 'finished').map((a) => a.animationName + ':' + a.playState)`);
    const moving = await running();
    assert.ok(moving.length > 0 || (await session.execute('return document.getAnimations().length')) > 0, 'the artwork moves when it first shows');
    await waitFor('the artwork to come to rest', async () => (await running()).length === 0, { timeoutMs: 60000, intervalMs: 500 });
    // At rest each face stands where it began.
    const faces = await session.execute(`return [...document.querySelectorAll('.cast-ring-face')].map((f) => getComputedStyle(f).transform)`);
    assert.ok(faces.length > 0);
    for (const t of faces) assert.ok(t === 'none' || /^matrix\(1, 0, 0, 1, 0, 0\)$/.test(t), `a face at rest: ${t}`);
  });
});
