// Typing in the composer changes the draft and nothing else: the transcript
// beside it is not drawn again for a keystroke, however long it is.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ComponentProps } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
const transcriptRenders = vi.hoisted(() => ({ n: 0 }));
vi.mock('./Transcript', async (original) => {
  const real = await original<typeof import('./Transcript')>();
  return {
    ...real,
    Transcript: (p: ComponentProps<typeof real.Transcript>) => {
      transcriptRenders.n++;
      return <real.Transcript {...p} />;
    },
  };
});

import { draftStore } from '../conversations/drafts';
import { newRecord, type ChatMessage } from '../model/conversation';
import { idleChatCallbacks } from '../test/chatCallbacks';
import { fake, invoke } from '../test/fakeBridge';
import { FakeResizeObserver } from '../test/resizeObserver';
import { ChatView } from './ChatView';
import { Composer, type ComposerProps } from './Composer';

const A = 'https://c.example/a/ada';
const report = { clientVersion: 'test', platform: 'linux', deviceId: 'd' };

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  transcriptRenders.n = 0;
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('typing in the composer', () => {
  it('shows each keystroke and sends the text without drawing the transcript again', async () => {
    const messages: ChatMessage[] = Array.from({ length: 200 }, (_, i) => ({ role: i % 2 ? 'agent' : 'user', text: `message ${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const record = { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', messages };
    const drafts = draftStore();
    const send = vi.fn();
    const callbacks = { ...idleChatCallbacks(), setDraft: (text: string) => drafts.set(A, text), send };
    render(<ChatView drafts={drafts} record={record} name="Ada" hasComputer report={report} callbacks={callbacks} invoke={invoke} />);
    await act(async () => undefined);
    const before = transcriptRenders.n;
    expect(before).toBeGreaterThan(0);

    const box = screen.getByRole('textbox', { name: 'Message Ada' }) as HTMLTextAreaElement;
    let typed = '';
    for (const key of 'hello there') {
      typed += key;
      fireEvent.change(box, { target: { value: typed } });
    }
    expect(box.value).toBe('hello there');
    expect(drafts.get(A)).toBe('hello there');
    expect(transcriptRenders.n).toBe(before);

    fireEvent.keyDown(box, { key: 'Enter' });
    await act(async () => undefined);
    expect(send).toHaveBeenCalledWith('hello there', record.attachments);
  });

  it('forgets the drafts of conversations that are gone, and keeps the others', () => {
    const drafts = draftStore();
    let told = 0;
    drafts.subscribe(() => told++);
    drafts.set(A, 'kept');
    drafts.set('https://c.example/a/other', 'closed');
    drafts.retain((id) => id === A);
    expect([drafts.get(A), drafts.get('https://c.example/a/other'), told]).toEqual(['kept', '', 3]);
    drafts.retain((id) => id === A);
    expect(told).toBe(3);
  });

  it('shows a draft set elsewhere (dictation, Edit / reuse) in the composer', () => {
    const drafts = draftStore();
    const record = { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx' };
    render(<ChatView drafts={drafts} record={record} name="Ada" hasComputer report={report} callbacks={idleChatCallbacks()} invoke={invoke} />);
    act(() => drafts.set(A, 'from the microphone'));
    expect((screen.getByRole('textbox', { name: 'Message Ada' }) as HTMLTextAreaElement).value).toBe('from the microphone');
    act(() => drafts.set('https://c.example/a/other', 'not this one'));
    expect((screen.getByRole('textbox', { name: 'Message Ada' }) as HTMLTextAreaElement).value).toBe('from the microphone');
  });
});

describe('the composer area', () => {
  // A text's lines at 20 px and 16 px of padding; an area is never shorter
  // than the height it was given, as in the engine.
  const LINE = 20;
  // A composer with nothing attached or queued, idle, on the desktop.
  const composerProps = (over: Partial<ComposerProps>): ComposerProps => ({
    name: 'Ada',
    draft: '',
    attachments: [],
    queue: [],
    streaming: false,
    stopping: false,
    pending: false,
    setupBusy: false,
    hasComputer: true,
    phone: false,
    onDraft: () => undefined,
    onSend: () => undefined,
    onStop: () => undefined,
    onAttach: () => undefined,
    onRemoveAttachment: () => undefined,
    onRemoveQueued: () => undefined,
    onStoreSecret: () => undefined,
    ...over,
  });

  function composer(draft: string) {
    const props = composerProps({ draft, phone: true });
    const proto = HTMLTextAreaElement.prototype;
    const scrollHeight = vi.spyOn(proto, 'scrollHeight', 'get').mockImplementation(function (this: HTMLTextAreaElement) {
      const content = this.value.split('\n').length * LINE + 16;
      const given = this.style.height.endsWith('px') ? parseFloat(this.style.height) : 0;
      return Math.max(content, given);
    });
    const utils = render(<Composer {...props} />);
    const area = screen.getByRole('textbox', { name: 'Message Ada' }) as HTMLTextAreaElement;
    return { area, show: (text: string) => utils.rerender(<Composer {...props} draft={text} />), restore: () => scrollHeight.mockRestore() };
  }

  it('closes its options once a file came in from them, and not before', () => {
    const props = composerProps({ options: <button type="button">Dictate a message</button> });
    const { rerender } = render(<Composer {...props} />);
    const isOpen = () => !!screen.queryByRole('group', { name: 'Message options' });
    fireEvent.click(screen.getByRole('button', { name: 'Message options' }));
    // Dictation is used over several clicks: the group stays.
    fireEvent.click(screen.getByRole('button', { name: 'Dictate a message' }));
    expect(isOpen()).toBe(true);
    rerender(<Composer {...props} attachments={['/home/u/report.pdf']} />);
    expect(isOpen()).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Message options' }));
    rerender(<Composer {...props} attachments={[]} />);
    expect(isOpen()).toBe(true);
  });

  it('grows with its text, shrinks with it, stops at 200 px and is one line again when empty', () => {
    const c = composer('');
    const steps: Array<[string, string]> = [
      ['one', '36px'],
      ['one\ntwo', '56px'],
      ['one\ntwo\nthree', '76px'],
      ['one\ntwo', '56px'],
      ['one', '36px'],
      ['x\n'.repeat(20), '200px'],
      ['', 'auto'],
      ['again', '36px'],
    ];
    for (const [text, height] of steps) {
      c.show(text);
      expect([text, c.area.style.height]).toEqual([text, height]);
    }
    c.restore();
  });
});
