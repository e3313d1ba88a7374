// The open conversation in the real window: a Markdown reply streamed by the
// real A2A SDK peer renders with its code block and its shared file, a code
// block too long to highlight shows whole as it is scrolled through, and Stop
// ends a running reply with the stopped line.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir } from '../support/env.mjs';
import { openSdkConversation, sdkInstalled } from '../support/sdk-conversation.mjs';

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
  };
};

describe('the chat view', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let chat, session, peer;
  let element, type, until;

  before(async () => {
    chat = await openSdkConversation({ xdgPrefix: 'quillon-chat-', view });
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
  it('shows a long code block whole, each part drawn as the reader scrolls to it', async () => {
    // The engine tells when an element's contents start or stop being skipped.
    await session.execute(`window.__skipped = new WeakMap();
      document.addEventListener('contentvisibilityautostatechange', (e) => window.__skipped.set(e.target, e.skipped), true);`);
    await type('long code\uE007');
    await until('the long listing', (v) => (!v.live && v.bodies.some((b) => b.role === 'agent' && b.text.includes('End of the listing.')) ? v : null));
    const seen = await session.executeAsync(`const done = arguments[arguments.length - 1];
      (async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const code = [...document.querySelectorAll('pre code[data-plain]')].pop();
        const box = document.querySelector('[data-testid="transcript"]');
        const after = [...document.querySelectorAll('[data-testid="message-body"] p')].find((p) => p.textContent.includes('End of the listing.'));
        const problems = [];
        code.scrollIntoView({ block: 'start' });
        await frame();
        // Near the block's top, its far end is standing in.
        const skipped = [...code.children].filter((piece) => window.__skipped.get(piece) === true).length;
        for (let step = 0; step < 400; step++) {
          const pieces = [...code.children];
          const view = box.getBoundingClientRect();
          const inView = (piece) => {
            const r = piece.getBoundingClientRect();
            return r.bottom > view.top && r.top < view.bottom;
          };
          // The engine reports a change of state a little after the frame that made it.
          for (let wait = 0; wait < 30 && pieces.some((piece) => inView(piece) && window.__skipped.get(piece) === true); wait++) await frame();
          pieces.forEach((piece, i) => {
            const r = piece.getBoundingClientRect();
            if (inView(piece) && window.__skipped.get(piece) === true) problems.push('piece ' + i + ' in view is not drawn');
            const next = pieces[i + 1]?.getBoundingClientRect();
            if (next && next.top < r.bottom - 0.5) problems.push('piece ' + (i + 1) + ' overlaps piece ' + i);
          });
          if (after.getBoundingClientRect().top < code.getBoundingClientRect().bottom - 0.5) problems.push('the paragraph after the block overlaps it');
          if (code.getBoundingClientRect().bottom <= view.bottom || box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
          box.scrollTop += Math.round(box.clientHeight * 0.8);
          await frame();
        }
        done({ skipped, pieces: code.children.length, lines: code.textContent.trimEnd().split('\\n').length, problems: [...new Set(problems)] });
      })();`);
    assert.ok(seen.pieces > 2 && seen.skipped > 0, JSON.stringify(seen));
    assert.equal(seen.lines, 2400);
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
    const requests = await (await fetch(new URL("/__requests", peer.base))).json();
    assert.ok(requests.some((r) => r.method === 'tasks/cancel'), JSON.stringify(requests));
    writeFileSync(join(artifactsDir, 'chat-stopped.png'), await session.screenshot());
  });
});
