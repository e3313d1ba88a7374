// The open conversation in the real window: a Markdown reply streamed by the
// real A2A SDK peer renders with its code block and its shared file, a code
// block too long to highlight and a long reply that arrives at once show
// whole as they are scrolled through, and Stop ends a running reply with the
// stopped line.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir } from '../support/env.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { openAgentConversation, sdkInstalled } from '../support/agent-conversation.mjs';

// The conversation as a user sees it.
const view = () => {
  const root = document.querySelector('[data-testid="conversation"]');
  const bodies = [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
    role: a.getAttribute('data-role'),
    text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    heading: a.querySelector('[data-testid="markdown"] h1')?.textContent ?? null,
    python: !!a.querySelector('pre code.language-python .hljs-keyword'),
    copy: a.querySelectorAll('button[aria-label="Copy code"]').length,
    files: [...a.querySelectorAll('[data-testid="file-card"]')].map((c) => c.textContent),
    stopped: a.textContent.includes('Response stopped. Progress so far is kept; send a message to continue.'),
    scripts: a.querySelectorAll('script, iframe').length,
    html: a.querySelector('[data-testid="message-body"]')?.innerHTML.slice(0, 400),
  }));
  const live = document.querySelector('[data-testid="live-turn"]');
  return {
    heading: root?.querySelector('h1')?.textContent ?? null,
    bodies,
    live: live ? live.textContent : null,
    stop: !!document.querySelector('button[title="Stop"], button[title="Stopping"]'),
    lastParagraph: [...document.querySelectorAll('[data-testid="message-body"] p')].pop()?.textContent ?? null,
  };
};

describe('the chat view', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let chat, session, peer;
  let element, type, until;

  before(async () => {
    chat = await openAgentConversation({ xdgPrefix: 'quillon-chat-', view });
    ({ session, peer, element, type, until } = chat);
  });

  after(async () => {
    await chat?.stop();
  });

  it('renders a streamed Markdown reply with its code block and file card', async () => {
    await type('markdown\uE007');
    const done = await until('the Markdown reply', (v) => {
      const reply = v.bodies.find((b) => b.role === 'agent' && b.text.includes('Done.'));
      return reply && !v.live && reply.files.length && reply.heading ? reply : null;
    });
    assert.equal(done.heading, 'Plan', done.html);
    assert.equal(done.python, true, 'the python block is highlighted');
    assert.equal(done.copy, 1);
    assert.match(done.files[0], /notes\.txt/);
    assert.equal(done.scripts, 0);
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'chat-markdown.png'), await session.screenshot());
  });

  // Past the highlighter's bound, a code block's text is drawn in pieces, and
  // the pieces out of view are not laid out until they come near.
  // Scrolls from the top of `holder` (a script expression) to its end a
  // screen at a time, checking its parts (the holder's element children) as
  // they come into view: drawn, not overlapping the next, and, given
  // `after` (the text of a paragraph after the holder), all of it above it.
  const scrollThrough = (holder, after) =>
    session.executeAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const holder = ${holder};
        const box = document.querySelector('[data-testid="transcript"]');
        const after = ${after === null ? 'null' : `[...document.querySelectorAll('[data-testid="message-body"] p')].find((p) => p.textContent.includes(${JSON.stringify(after)}))`};
        const problems = [];
        holder.scrollIntoView({ block: 'start' });
        await frame();
        // A part that stood in once is laid out in the background later, and
        // the engine says nothing when a part stops standing in: only a part
        // still under content-visibility: auto can be skipped.
        const skippedNow = (part) => window.__skipped.get(part) === true && getComputedStyle(part).contentVisibility === 'auto';
        // Some parts stood in since the text arrived.
        const skipped = [...holder.children].filter((part) => window.__stoodIn.has(part)).length;
        for (let step = 0; step < 400; step++) {
          const parts = [...holder.children];
          const view = box.getBoundingClientRect();
          const inView = (part) => {
            const r = part.getBoundingClientRect();
            return r.bottom > view.top && r.top < view.bottom;
          };
          // The engine reports a change of state a little after the frame that made it.
          for (let wait = 0; wait < 30 && parts.some((part) => inView(part) && skippedNow(part)); wait++) await frame();
          parts.forEach((part, i) => {
            const r = part.getBoundingClientRect();
            if (inView(part) && skippedNow(part)) problems.push('part ' + i + ' in view is not drawn');
            const next = parts[i + 1]?.getBoundingClientRect();
            if (next && next.top < r.bottom - 0.5) problems.push('part ' + (i + 1) + ' overlaps part ' + i);
          });
          if (after && after.getBoundingClientRect().top < holder.getBoundingClientRect().bottom - 0.5) problems.push('the paragraph after it overlaps it');
          if (holder.getBoundingClientRect().bottom <= view.bottom || box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
          box.scrollTop += Math.round(box.clientHeight * 0.8);
          await frame();
        }
        done({ skipped, parts: holder.children.length, text: holder.textContent, problems: [...new Set(problems)] });
      })();`);

  // The engine tells when an element's contents start or stop being skipped.
  const watchSkipping = () =>
    session.execute(`window.__skipped = new WeakMap();
      window.__stoodIn = new WeakSet();
      document.addEventListener('contentvisibilityautostatechange', (e) => {
        window.__skipped.set(e.target, e.skipped);
        if (e.skipped) window.__stoodIn.add(e.target);
      }, true);`);

  it('shows a long code block whole, each part drawn as the reader scrolls to it', async () => {
    await watchSkipping();
    await type('long code\uE007');
    await until('the long listing', (v) => (!v.live && v.bodies.some((b) => b.role === 'agent' && b.text.includes('End of the listing.')) ? v : null));
    const seen = await scrollThrough(`[...document.querySelectorAll('pre code[data-plain]')].pop()`, 'End of the listing.');
    assert.ok(seen.parts > 2 && seen.skipped > 0, JSON.stringify({ ...seen, text: undefined }));
    assert.equal(seen.text.trimEnd().split('\n').length, 2400);
    assert.deepEqual(seen.problems, []);
  });

  // A long reply that arrives at once is laid out where it is seen: its
  // groups of blocks out of view stand in until the reader scrolls to them.
  it('shows a long reply that arrives at once whole, at its end, each part drawn as the reader scrolls to it', async () => {
    await watchSkipping();
    await type('long prose\uE007');
    // Its blocks are parsed a slice of work a frame, showing plain text meanwhile.
    await until('the long reply, parsed to its end', (v) => (!v.live && v.lastParagraph === 'End of the prose.' ? v : null));
    // The view followed the reply to its end. On a busy machine the follow
    // may land a few frames after the last block is parsed, so the place is
    // read until it holds, within a bound.
    let end;
    const atEnd = async () => {
      end = await session.executeAsync(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const box = document.querySelector('[data-testid="transcript"]').getBoundingClientRect();
          const last = [...document.querySelectorAll('[data-testid="message-body"] p')].find((p) => p.textContent.includes('End of the prose.')).getBoundingClientRect();
          done({ top: last.top, bottom: last.bottom, viewTop: box.top, viewBottom: box.bottom });
        }));`);
      return end.top >= end.viewTop && end.bottom <= end.viewBottom;
    };
    await waitFor("the view at the long reply's end", atEnd, { timeoutMs: 10000 }).catch(() => assert.fail(JSON.stringify(end)));
    const holder = `[...document.querySelectorAll('[data-testid="message-body"] .md-group')].pop().parentElement`;
    const seen = await scrollThrough(holder, null);
    assert.ok(seen.parts > 2 && seen.skipped > 0, JSON.stringify({ ...seen, text: undefined }));
    for (let i = 0; i < 400; i++) assert.ok(seen.text.includes(`Paragraph ${i} keeps`), `paragraph ${i} is shown`);
    assert.deepEqual(seen.problems, []);
  });

  it('Stop ends a running reply with "Response stopped."', async () => {
    await type('slow\uE007');
    await until('the reply to start ticking', (v) => (v.live && v.live.includes('tick') && v.stop ? v : null));
    await session.cmd('POST', `/element/${await element('button[title="Stop"]')}/click`, {});
    const stopped = await until('the stopped reply', (v) => {
      const last = v.bodies[v.bodies.length - 1];
      return !v.live && last?.role === 'agent' && last.stopped ? last : null;
    });
    assert.match(stopped.text, /tick/);
    const requests = await (await fetch(new URL('/__requests', peer.base))).json();
    assert.ok(
      requests.some((r) => r.method === 'tasks/cancel'),
      JSON.stringify(requests),
    );
    writeFileSync(join(artifactsDir, 'chat-stopped.png'), await session.screenshot());
  });
});
