// The page's own reply streams into the transcript row it ends as. Counted in
// the whole chat view with the real renderer: the work of a chunk and of the
// turn's end must not grow with the reply, and the end must not move or redraw
// what the live turn already drew.
import { act, cleanup, render } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
// Every finished row names its time in its label: the calls count the rows drawn.
const rowsDrawn = vi.hoisted(() => ({ n: 0 }));
vi.mock('../i18n', async (original) => {
  const real = await original<typeof import('../i18n')>();
  return {
    ...real,
    formatDate: (...args: Parameters<typeof real.formatDate>) => {
      rowsDrawn.n += 1;
      return real.formatDate(...args);
    },
  };
});

import { emptyLive, newRecord, type ChatMessage, type ConversationRecord } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { FakeResizeObserver } from '../test/resizeObserver';
import { idleChatCallbacks } from '../test/chatCallbacks';
import { draftStore } from '../conversations/drafts';
import { ChatView } from './ChatView';
import { forgetBlocks, nextSlice } from '../messages/markdown/MarkdownRenderer';
import { markdownWork, resetMarkdownWork } from '../messages/markdown/work';
import { eventually } from '../test/eventually';

const A = 'https://c.example/a/ada';
const drafts = draftStore();
const report = { clientVersion: 'test', platform: 'linux', deviceId: 'd' };
const NOW = Math.floor(Date.now() / 1000);
const CHUNK = 173;

/** A reply of about `bytes`: paragraphs with a highlighted code block now and then, and the same last block. */
function reply(bytes: number, tag: string): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      i % 4 === 3
        ? `\`\`\`ts\nconst ${tag}${i} = ${i};\nfunction f${i}(x: number) { return x + ${tag}${i}; }\n\`\`\`\n\n`
        : `Paragraph ${tag} ${i} has **bold** words, a [link](https://example.org/${i}) and \`code\` in it.\n\n`;
    parts.push(block);
    size += block.length;
  }
  parts.push('The last words of the reply.');
  return parts.join('');
}

const earlier: ChatMessage[] = Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? 'agent' : 'user', text: `message ${i}`, ts: NOW - 600 + i, id: String(i) }));
const asked: ChatMessage = { role: 'user', text: 'write it', ts: NOW - 10, originMessageId: 'o1' };

function record(messages: ChatMessage[], live: ConversationRecord['live']): ConversationRecord {
  return { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', messages, live };
}

interface Work {
  blocks: number;
  chars: number;
  rows: number;
  highlighters: number;
}

const none = (): Work => ({ blocks: 0, chars: 0, rows: 0, highlighters: 0 });
const take = (w: Work, from: Work) => {
  w.blocks = Math.max(w.blocks, markdownWork.blocksRendered);
  w.chars = Math.max(w.chars, markdownWork.charsScanned);
  w.rows = Math.max(w.rows, rowsDrawn.n);
  w.highlighters = Math.max(w.highlighters, markdownWork.highlighters - from.highlighters);
};
const start = (): Work => {
  resetMarkdownWork();
  rowsDrawn.n = 0;
  return { ...none(), highlighters: markdownWork.highlighters };
};

/** Streams a reply of `bytes` in chunks and ends its turn: the worst chunk's work and the end's. */
async function streamAndFinish(bytes: number, tag: string) {
  forgetBlocks();
  const text = reply(bytes, tag);
  const view = (r: ConversationRecord) => <ChatView drafts={drafts} record={r} name="Ada" hasComputer report={report} callbacks={idleChatCallbacks()} invoke={invoke} />;
  const live = (upTo: number) => ({ ...emptyLive(), streaming: true, originMessageId: 'o1', taskId: 't1', text: text.slice(0, upTo) });
  const { rerender, container } = render(view(record([...earlier, asked], live(0))));
  const transcript = container.querySelector('[data-testid="transcript"]')!;
  // The renderer's chunk loads once; the first chunk waits for it.
  await act(async () => {
    rerender(view(record([...earlier, asked], live(CHUNK))));
    await import('../messages/markdown/MarkdownRenderer');
  });
  await eventually(() => expect(transcript.querySelector('[data-live="true"] [data-testid="markdown"] p')).not.toBeNull());

  const perChunk = none();
  for (let end = 2 * CHUNK; end < text.length + CHUNK; end += CHUNK) {
    act(() => nextSlice());
    const from = start();
    act(() => rerender(view(record([...earlier, asked], live(end)))));
    take(perChunk, from);
  }
  act(() => nextSlice());
  const liveRow = transcript.querySelector('[data-live="true"]')!;
  const first = liveRow.querySelector('[data-testid="markdown"] p')!;
  expect(liveRow.textContent).toContain('The last words of the reply.');

  // The turn ends: the reply joins the messages and the live turn is gone.
  const removed: Node[] = [];
  let added = 0;
  /** Elements put straight into the row or its bubble (the engine lays the whole row out again for each). */
  let addedToRow = 0;
  const seen = (records: MutationRecord[]) => {
    for (const r of records) {
      removed.push(...r.removedNodes);
      if (r.target === liveRow || r.target === liveRow.firstElementChild) addedToRow += r.addedNodes.length;
      for (const n of r.addedNodes) added += 1 + (n instanceof Element ? n.querySelectorAll('*').length : 0);
    }
  };
  const watch = new MutationObserver(seen);
  watch.observe(transcript, { childList: true, subtree: true });
  const finished: ChatMessage = { role: 'agent', text, ts: NOW, originMessageId: 'o1', turnStartedAt: NOW - 10, state: 'completed', files: [] };
  const from = start();
  act(() => rerender(view(record([...earlier, asked, finished], emptyLive()))));
  act(() => nextSlice());
  const atEnd = none();
  take(atEnd, from);
  seen(watch.takeRecords());
  watch.disconnect();

  const row = [...transcript.querySelectorAll('article[data-role="agent"]')].pop()!;
  return {
    perChunk,
    atEnd,
    added,
    addedToRow,
    sameRow: row === liveRow,
    sameBlock: first.isConnected && row.contains(first),
    moved: removed.filter((n) => n === first || n.contains(first) || (n instanceof Element && n.querySelector('[data-testid="markdown"]'))).length,
    body: row.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    text,
  };
}

beforeAll(async () => {
  await import('../messages/markdown/MarkdownRenderer');
});
// jsdom lays nothing out: the transcript is a tall box, so following puts it at its end.
const tops = new WeakMap<Element, number>();
const box = {
  scrollHeight: { configurable: true, get: () => 100_000 },
  clientHeight: { configurable: true, get: () => 600 },
  scrollTop: {
    configurable: true,
    get(this: Element) {
      return tops.get(this) ?? 0;
    },
    set(this: Element, v: number) {
      tops.set(this, Math.max(0, Math.min(v, 100_000 - 600)));
    },
  },
};
const plain = Object.fromEntries(Object.keys(box).map((k) => [k, Object.getOwnPropertyDescriptor(Element.prototype, k) ?? Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)]));
beforeAll(() => {
  Object.defineProperties(HTMLElement.prototype, box);
});
afterAll(() => {
  for (const [k, d] of Object.entries(plain)) {
    if (d) Object.defineProperty(HTMLElement.prototype, k, d);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k];
  }
});
beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  FakeResizeObserver.all = [];
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('the live turn as the row it ends as', () => {
  it('costs a chunk and the turn’s end the same for a long reply as for a short one, and moves nothing at the end', async () => {
    const highlighters = markdownWork.highlighters;
    const short = await streamAndFinish(3_000, 's');
    const long = await streamAndFinish(24_000, 'l');
    for (const run of [short, long]) {
      // A chunk draws no finished row and parses only the blocks it closed (two at most: a chunk is
      // longer than a short paragraph) and the open one.
      expect(run.perChunk.rows).toBe(0);
      expect(run.perChunk.blocks).toBeLessThanOrEqual(4);
      // The end flips the row: the same element, the same block elements, nothing taken out.
      expect(run.sameRow).toBe(true);
      expect(run.sameBlock).toBe(true);
      expect(run.moved).toBe(0);
      // Its actions fill a row that stood empty under the live turn.
      expect(run.addedToRow).toBe(0);
      expect(run.body.startsWith('Paragraph') && run.body.endsWith('The last words of the reply.')).toBe(true);
      // Only the last block is parsed again; the reply's row and the question's (its next changed) draw.
      expect(run.atEnd.blocks).toBeLessThanOrEqual(1);
      expect(run.atEnd.rows).toBeLessThanOrEqual(2);
      expect(run.atEnd.highlighters).toBe(0);
    }
    // One highlighter serves the page, whatever the replies hold.
    expect(markdownWork.highlighters - highlighters).toBeLessThanOrEqual(1);
    // What a chunk reads and what the end adds to the document do not grow with the reply.
    expect(long.perChunk.blocks).toBeLessThanOrEqual(short.perChunk.blocks);
    // (The long reply's blocks are a few digits longer.)
    expect(long.perChunk.chars).toBeLessThanOrEqual(short.perChunk.chars * 1.1);
    expect(long.atEnd.chars).toBeLessThanOrEqual(short.atEnd.chars);
    expect(long.added).toBe(short.added);
  }, 120_000);
});
