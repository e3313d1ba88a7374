// Replies that test the chat's bounds, from the protocol-only agent
// (tests/peers/protocol-agent.mjs), in the real window: a reply of 5 MB is
// kept whole while the window keeps answering; a Stop the agent refuses says
// so and the reply goes on; an agent that dies in the middle of a reply is
// noticed, its text kept, with a way to try again.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { openAgentConversation } from '../support/agent-conversation.mjs';
import { artifactsDir } from '../support/env.mjs';
import { waitFor } from '../support/webdriver.mjs';

// The conversation as a user sees it.
const view = () => {
  const bodies = [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
    role: a.getAttribute('data-role'),
    error: a.getAttribute('data-error') === 'true',
    text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    whole: a.textContent,
    retry: !!a.querySelector('button[data-testid="retry-turn"]'),
  }));
  const live = document.querySelector('[data-testid="live-turn"], [data-live="true"]');
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    status: document.querySelector('[data-testid="conversation"] [data-status-dot]')?.parentElement?.textContent ?? null,
    bodies,
    live: live ? (live.closest('article')?.textContent ?? live.textContent) : null,
    stop: !!document.querySelector('button[title="Stop"]'),
  };
};

// A probe in the page: it asks the program for a trivial answer again and
// again, and notes for each answer how long it came after the moment the
// question was due (its predecessor's answer and a short pause). A window
// frozen by layout or by the page's own work answers late, or asks late.
const PAUSE_MS = 50;
const startProbe = (pauseMs) => {
  const probe = (window.__probe = { late: [], answers: 0, running: true, ends: 0 });
  let n = 0;
  let live = false;
  new MutationObserver(() => {
    const now = !!document.querySelector('[data-testid="live-turn"]');
    if (live && !now) probe.ends += 1;
    live = now;
  }).observe(document.body, { childList: true, subtree: true });
  // `due`: when the question should go out. A page that was busy when its
  // timer should have fired asks late, and that lateness counts too.
  const ask = (due) => {
    const id = `probe-${++n}`;
    const onAnswer = (e) => {
      if (!String(e.detail).startsWith(id + '\n')) return;
      document.removeEventListener('quillon:answer', onAnswer);
      const now = performance.now();
      probe.late.push(Math.round(now - due));
      probe.answers += 1;
      if (probe.running) setTimeout(() => ask(now + pauseMs), pauseMs);
    };
    document.addEventListener('quillon:answer', onAnswer);
    document.dispatchEvent(new CustomEvent('quillon:call', { detail: `${id}\nplatform_capabilities\n{}`, cancelable: true }));
  };
  ask(performance.now());
};
// The bound a person notices: the window answers within it throughout.
const ANSWER_MS = 500;

describe('replies at the bounds of the chat', () => {
  let chat, peer, session, call, element, type, until;
  const received = async () => (await fetch(`${peer.base}/__requests`)).json();
  const methods = (requests) => requests.filter((r) => r.body && typeof r.body === 'object' && r.body.method).map((r) => r.body.method);
  const lastAgent = (v) => [...v.bodies].reverse().find((b) => b.role === 'agent');

  before(async () => {
    chat = await openAgentConversation({
      xdgPrefix: 'quillon-long-replies-',
      view,
      peerScript: 'tests/peers/protocol-agent.mjs',
      agentPath: '/agent',
      bearerToken: '',
      name: 'Protocol Agent',
      timeoutMs: 60000,
    });
    ({ peer, session, call, element, type, until } = chat);
  });

  after(() => chat?.stop());

  // The same 5 MB in a few large chunks and in many small ones: each road
  // through the native pacer and the page's own must keep every character.
  for (const [kind, chunk] of [
    ['reply', 256 * 1024],
    ['reply', 2048],
    ['markdown', 2048],
  ]) {
    it(`keeps a 5 MB ${kind} sent in chunks of ${chunk} characters whole, from its first line, while the window keeps answering`, async () => {
      const CHARS = 5 * 1024 * 1024;
      await session.execute(`(${startProbe})(arguments[0])`, [PAUSE_MS]);
      // The page counts the ends of live turns itself, so that waiting for
      // this one reads nothing of a 5 MB text while it streams.
      const ends = () => session.execute('return window.__probe.ends');
      const before = await ends();
      await type(`long ${kind} ${CHARS} in ${chunk}\uE007`);
      await waitFor('the settled long reply', async () => ((await ends()) > before ? true : null), { timeoutMs: 180000, intervalMs: 250 });
      const shown = await session.execute(`
        const body = [...document.querySelectorAll('[data-testid="transcript"] article[data-role="agent"]')].pop()?.querySelector('[data-testid="message-body"]');
        const text = body?.textContent ?? '';
        return { length: text.length, first: text.slice(0, 60), last: text.slice(-40) };`);
      // A few more answers after it settled: its rendering is part of the test.
      const probe = await session.executeAsync(`const done = arguments[arguments.length - 1];
        const seen = window.__probe.answers;
        const wait = () => (window.__probe.answers >= seen + 5 ? ((window.__probe.running = false), done(window.__probe)) : setTimeout(wait, 20));
        wait();`);
      // Every character is in the bubble, from the first line to the last.
      assert.ok(probe.answers > 5, JSON.stringify(probe));
      const slowest = Math.max(...probe.late);
      assert.ok(slowest <= ANSWER_MS, `the slowest answer came after ${slowest} ms: ${JSON.stringify(probe.late)}`);
      assert.ok(shown.first.startsWith(kind === 'reply' ? 'Line 0 of the long reply' : 'Part 0Paragraph 0 keeps the plan'), JSON.stringify(shown));
      // And the reader reaches it: scrolled to the reply's start, its first line is on screen.
      const top = await session.executeAsync(`const done = arguments[arguments.length - 1];
        const box = document.querySelector('[data-testid="transcript"]');
        const body = () => [...document.querySelectorAll('[data-testid="transcript"] article[data-role="agent"]')].pop().querySelector('[data-testid="message-body"]');
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        (async () => {
          for (let i = 0; i < 20; i++) {
            box.scrollTop += body().getBoundingClientRect().top - box.getBoundingClientRect().top - 8;
            await frame();
          }
          const range = document.createRange();
          const walker = document.createTreeWalker(body(), NodeFilter.SHOW_TEXT, { acceptNode: (n) => (n.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP) });
          const first = walker.nextNode();
          range.setStart(first, 0);
          range.setEnd(first, Math.min(6, first.data.length));
          const r = range.getBoundingClientRect();
          const v = box.getBoundingClientRect();
          done({ text: range.toString(), visible: r.height > 0 && r.top >= v.top && r.bottom <= v.bottom, r: [r.top, r.bottom], v: [v.top, v.bottom] });
        })();`);
      assert.deepEqual({ text: top.text, visible: top.visible }, { text: kind === 'reply' ? 'Line 0' : 'Part 0', visible: true }, JSON.stringify(top));
      if (kind === 'reply') assert.equal(shown.length, CHARS, JSON.stringify(shown));
      mkdirSync(artifactsDir, { recursive: true });
      writeFileSync(join(artifactsDir, `long-${kind}-${chunk}.png`), await session.screenshot());
    });
  }

  it('says so when the agent cannot stop its task, and the reply goes on to its own end', async () => {
    await type('ticking, stubborn\uE007');
    await until('the ticking reply', (v) => (v.live && v.live.includes('tick 1') && v.stop ? v : null));
    await session.cmd('POST', `/element/${await element('button[title="Stop"]')}/click`, {});
    const refused = await until('the refusal in the bubble', (v) => (v.live && v.live.includes('could not stop this task') ? v : null));
    assert.match(refused.live, /Protocol Agent could not stop this task and is still working on it\./);
    // The ticks go on after the refusal: the turn still runs.
    const ticks = (text) => (text.match(/tick \d+/g) ?? []).length;
    const before = ticks(refused.live);
    await until('more ticks after the refusal', (v) => (v.live && ticks(v.live) > before + 2 ? v : null));
    await fetch(`${peer.base}/__release`, { method: 'POST' });
    const done = await until('the reply finished by the agent', (v) => {
      const agent = lastAgent(v);
      return !v.live && agent?.text.includes('done.') ? agent : null;
    });
    assert.doesNotMatch(done.whole, /Response stopped/);
    assert.equal(done.error, false);
    assert.ok(methods(await received()).includes('tasks/cancel'));
    writeFileSync(join(artifactsDir, 'long-replies-refused-stop.png'), await session.screenshot());
  });

  // Last: the agent's process is gone after it.
  it('notices an agent that dies in the middle of a reply, keeps its text and offers Retry', async () => {
    await type('ticking, dying\uE007');
    const ended = await until('the interrupted reply', (v) => {
      const agent = lastAgent(v);
      return !v.live && agent?.error ? { v, agent } : null;
    });
    writeFileSync(join(artifactsDir, 'long-replies-agent-died.png'), await session.screenshot());
    assert.match(ended.agent.text, /The agent stopped responding before it finished this reply\./);
    // What arrived before the agent died stays shown, as the reply above.
    const agents = ended.v.bodies.filter((b) => b.role === 'agent');
    assert.match(agents.at(-2)?.text ?? '', /tick 0 tick 1 tick 2/);
    assert.equal(ended.agent.retry, true);
    // The header no longer says the agent works on it, nor that it is active.
    assert.ok(ended.v.status !== null, JSON.stringify(ended.v));
    assert.doesNotMatch(ended.v.status, /On it|Active now/);
  });
});
