// The transcript draws a finished message once: the view's own renders (a
// streaming reply, the owner's fresh callbacks on every render) leave the
// rows alone. Message bodies are counted where they are drawn.
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock('./markdown/Markdown', () => ({
  preloadMarkdown: () => undefined,
  Markdown: ({ text }: { text: string }) => {
    drawn.set(text, (drawn.get(text) ?? 0) + 1);
    return <div data-testid="markdown">{text}</div>;
  },
}));

import { emptyLive, newRecord, type ChatMessage, type ConversationRecord } from '../conversations/record';
import { fake, invoke } from '../test/fakeBridge';
import { ChatView, type ChatCallbacks } from './ChatView';

const A = 'https://c.example/a/ada';
const report = { clientVersion: 'test', platform: 'linux', deviceId: 'd' };

function callbacks(): ChatCallbacks {
  const none = () => undefined;
  return {
    setDraft: none,
    send: none,
    resend: none,
    stop: none,
    stopMirror: none,
    attach: none,
    removeAttachment: none,
    removeQueued: none,
    storeSecret: async () => undefined,
    download: none,
    toast: none,
    label: (n: string) => n,
  };
}

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  drawn.clear();
});
afterEach(cleanup);

describe('rows of the transcript', () => {
  it('a streaming reply and the owner’s new callbacks redraw no finished message', () => {
    const messages: ChatMessage[] = Array.from({ length: 12 }, (_, i) => ({ role: 'agent', text: `reply ${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const record = (text: string): ConversationRecord => ({
      ...newRecord(A, { name: 'Ada' }),
      contextId: 'ctx',
      messages,
      live: { ...emptyLive(), streaming: text !== '', text },
    });
    const { rerender } = render(<ChatView record={record('')} name="Ada" hasComputer report={report} callbacks={callbacks()} invoke={invoke} />);
    const once = new Map(drawn);
    expect(once.get('reply 11')).toBeGreaterThan(0);
    for (const text of ['Th', 'This is', 'This is a reply']) {
      rerender(<ChatView record={record(text)} name="Ada" hasComputer report={report} callbacks={callbacks()} invoke={invoke} />);
    }
    for (const m of messages) expect([m.text, drawn.get(m.text)]).toEqual([m.text, once.get(m.text)]);
  });
});
