// The transcript draws a finished message once: the view's own renders (a
// streaming reply, the owner's fresh callbacks on every render, the reader
// scrolling) leave the rows alone. Message bodies are counted where they are
// drawn, and where they are put in the document.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
const drawn = vi.hoisted(() => new Map<string, number>());
const mounted = vi.hoisted(() => new Map<string, number>());
vi.mock('../messages/markdown/Markdown', () => ({
  preloadMarkdown: () => undefined,
  Markdown: function Markdown({ text }: { text: string }) {
    drawn.set(text, (drawn.get(text) ?? 0) + 1);
    useEffect(() => {
      mounted.set(text, (mounted.get(text) ?? 0) + 1);
    }, [text]);
    return <div data-testid="markdown">{text}</div>;
  },
}));

import { emptyLive, newRecord, type ChatMessage, type ConversationRecord } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { handFrames, nextFrame, type HandFrames } from '../test/frames';
import { FakeResizeObserver } from '../test/resizeObserver';
import { idleChatCallbacks } from '../test/chatCallbacks';
import { draftStore } from '../conversations/drafts';
import { ChatView } from './ChatView';

const A = 'https://c.example/a/ada';
const drafts = draftStore();
const report = { clientVersion: 'test', platform: 'linux', deviceId: 'd' };

// Frames pass when the test says: the rows a scroll brings in are counted per frame.
let frames: HandFrames;
beforeEach(() => {
  frames = handFrames();
  fake.reset();
  fake.otherwise(null);
  drawn.clear();
  mounted.clear();
  FakeResizeObserver.all = [];
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
afterEach(() => {
  cleanup();
  frames.restore();
  vi.unstubAllGlobals();
});

describe('rows of the transcript', () => {
  it('a streaming reply and the owner’s new callbacks redraw no finished message', () => {
    const messages: ChatMessage[] = Array.from({ length: 12 }, (_, i) => ({ role: 'agent', text: `reply ${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const record = (text: string): ConversationRecord => ({
      ...newRecord(A, { name: 'Ada' }),
      contextId: 'ctx',
      messages,
      live: { ...emptyLive(), streaming: text !== '', text },
    });
    const { rerender } = render(<ChatView drafts={drafts} record={record('')} name="Ada" hasComputer report={report} callbacks={idleChatCallbacks()} invoke={invoke} />);
    const once = new Map(drawn);
    expect(once.get('reply 11')).toBeGreaterThan(0);
    for (const text of ['Th', 'This is', 'This is a reply']) {
      rerender(<ChatView drafts={drafts} record={record(text)} name="Ada" hasComputer report={report} callbacks={idleChatCallbacks()} invoke={invoke} />);
    }
    for (const m of messages) expect([m.text, drawn.get(m.text)]).toEqual([m.text, once.get(m.text)]);
  });

  it('scrolling draws only the rows that come into the window, each once', async () => {
    const messages: ChatMessage[] = Array.from({ length: 60 }, (_, i) => ({ role: i % 2 ? 'agent' : 'user', text: `message ${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const record: ConversationRecord = { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', messages };
    render(<ChatView drafts={drafts} record={record} name="Ada" hasComputer report={report} callbacks={idleChatCallbacks()} invoke={invoke} />);
    const el = screen.getByTestId('transcript');
    const height = messages.length * 100;
    let top = height;
    Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => height });
    Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => 600 });
    Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(v, height - 600))) });
    // The engine reports each row once, when it is first laid out, at 100 px.
    const laidOut = new WeakSet<Element>();
    const layout = () => {
      for (const o of FakeResizeObserver.all) {
        const fresh = [...o.watched].filter((row) => !laidOut.has(row));
        for (const row of fresh) laidOut.add(row);
        const entries = fresh.map((target) => ({ target, borderBoxSize: [{ blockSize: 100, inlineSize: 600 }], contentRect: { height: 100 } }));
        if (entries.length) o.report(entries as unknown as ResizeObserverEntry[], o as unknown as ResizeObserver);
      }
    };
    await nextFrame();
    layout();
    await nextFrame();

    const shown = () => new Set(screen.queryAllByTestId('markdown').map((m) => m.textContent ?? ''));
    const start = shown();
    const seen = new Set(start);
    // Up the whole transcript as a reader does, several events in some
    // frames, the rows that come in laid out after the frame they came in.
    for (let step = 0; step < 100; step++) {
      for (let e = 0; e < 1 + (step % 3); e++) {
        el.scrollTop -= 60;
        fireEvent.scroll(el);
      }
      await nextFrame();
      layout();
      for (const text of shown()) seen.add(text);
    }

    expect(el.scrollTop).toBe(0);
    // The window moved: rows left it and others came in.
    expect(shown()).not.toEqual(start);
    expect(seen.size).toBeGreaterThan(start.size);
    // A row is drawn when it is put in the document and never again while it stays there.
    for (const text of seen) expect([text, drawn.get(text)]).toEqual([text, mounted.get(text)]);
  });
});
