import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { emptyLive, newRecord, type ChatMessage, type ConversationRecord, type Conversations, type LiveTurn } from '../model/conversation';
import { fake, invoke } from '../test/fakeBridge';
import { draftStore } from '../conversations/drafts';
import { ChatView, type ChatCallbacks } from './ChatView';
import { chatCallbacks, type ChatRootHost } from './controller';
import { FOCUS_POLL_MS } from './FocusView';
import { HeldMessages } from '../conversations/held';
import { newMirror, STOPPING } from '../conversations/mirror';
import { visibleWindow } from '../lib/rowWindow';
import { canSend, dividerBefore, enterSends, fleetNameOf, messageKey, quoteInto } from './view';

const A = 'https://c.example/a/ada%20l';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

describe('view rules', () => {
  it.each([
    [{ key: 'Enter', shiftKey: false }, true],
    [{ key: 'Enter', shiftKey: true }, false],
    [{ key: 'Enter', shiftKey: false, isComposing: true }, false],
    [{ key: 'Enter', shiftKey: false, keyCode: 229 }, false],
    [{ key: 'a', shiftKey: false }, false],
  ])('%j sends: %s', (e, yes) => expect(enterSends(e)).toBe(yes));

  it.each([
    ['  ', ['/a'], true, true],
    ['  ', [], true, false],
    ['hi', [], false, false],
    ['hi', [], true, true],
  ])('draft %j with %j (computer %s) can send: %s', (d, a, c, yes) => expect(canSend(d, a, c)).toBe(yes));

  it('Edit / reuse quotes the first 280 characters under the draft', () => {
    const long = 'x'.repeat(1000);
    expect(quoteInto('my draft  \n', long)).toBe(`my draft\n\n> ${'x'.repeat(280)}…\n\n`);
    expect(quoteInto('', 'a\nb')).toBe('> a\n> b\n\n');
  });

  it('messages minutes apart across midnight get a divider', () => {
    const midnight = new Date(2024, 4, 2, 0, 0, 0).getTime() / 1000;
    const list: ChatMessage[] = [
      { role: 'user', text: 'a', ts: midnight - 120 },
      { role: 'agent', text: 'b', ts: midnight + 120 },
      { role: 'user', text: 'c', ts: midnight + 500 },
    ];
    expect(list.map((_, i) => dividerBefore(list, i))).toEqual([true, true, false]);
  });

  it('keys: id, then origin and role, then one stable generated key', () => {
    const m: ChatMessage = { role: 'user', text: 'x', ts: 1 };
    expect(messageKey({ ...m, id: '7' })).toBe('id:7');
    expect(messageKey({ ...m, originMessageId: 'o' })).toBe('o:user');
    expect(messageKey(m)).toBe(messageKey(m));
    expect(messageKey(m)).not.toBe(messageKey({ ...m }));
  });

  it.each([
    ['https://c.example/a/ada%20l', 'ada l'],
    ['https://c.example/a/ada/', 'ada'],
    ['https://agent.example/', 'Fallback'],
  ])('fleet name of %s is %s', (url, name) => expect(fleetNameOf(url, 'Fallback')).toBe(name));

  it('the window renders only rows near the viewport', () => {
    const keys = Array.from({ length: 5000 }, (_, i) => `k${i}`);
    const w = visibleWindow(keys, new Map(), 180 * 2500, 720);
    expect(w.end - w.start).toBeLessThanOrEqual(Math.ceil((720 + 1600) / 180) + 2);
    expect(w.padTop + (w.end - w.start) * 180 + w.padBottom).toBe(5000 * 180);
    const measured = visibleWindow(['a', 'b', 'c'], new Map([['a', 2000]]), 0, 100);
    expect([measured.start, measured.end]).toEqual([0, 1]);
  });
});

function baseRecord(fields: Partial<Omit<ConversationRecord, 'live'>> & { live?: Partial<LiveTurn> } = {}): ConversationRecord {
  return { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', ...fields, live: { ...emptyLive(), ...fields.live } };
}

function callbacks(over: Partial<ChatCallbacks> = {}): ChatCallbacks {
  return {
    setDraft: vi.fn(),
    send: vi.fn(),
    resend: vi.fn(),
    stop: vi.fn(),
    stopMirror: vi.fn(),
    attach: vi.fn(),
    removeAttachment: vi.fn(),
    removeQueued: vi.fn(),
    storeSecret: vi.fn(async () => undefined),
    download: vi.fn(),
    toast: vi.fn(),
    ...over,
  };
}

const report = { clientVersion: '1', platform: 'linux', deviceId: 'dev' };
let drafts = draftStore();
beforeEach(() => {
  drafts = draftStore();
});

function view(record: ConversationRecord, cb = callbacks(), extra: Record<string, unknown> = {}) {
  const utils = render(<ChatView drafts={drafts} record={record} name="Ada" hasComputer report={report} callbacks={cb} invoke={invoke} {...extra} />);
  return { ...utils, cb, invoke };
}

describe('chat view', () => {
  it('a 5,000-message transcript keeps only the visible window in the DOM', () => {
    const messages: ChatMessage[] = Array.from({ length: 5000 }, (_, i) => ({ role: i % 2 ? 'agent' : 'user', text: `m${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const { container } = view(baseRecord({ messages }));
    const rows = container.querySelectorAll('[data-row]').length;
    expect(rows).toBeGreaterThan(0);
    expect(rows).toBeLessThan(30);
  });

  it('reading mode renders every loaded message', () => {
    // Which rows are drawn is the transcript's choice, whatever a row holds:
    // notices, the lightest rows, keep 120 of them quick to draw in jsdom.
    const messages: ChatMessage[] = Array.from({ length: 120 }, (_, i) => ({ role: 'user', text: '', notice: `n${i}`, ts: 1_700_000_000 + i, id: String(i) }));
    const { container } = view(baseRecord({ messages }));
    expect(container.querySelectorAll('[data-row]').length).toBeLessThan(30);
    fireEvent.click(screen.getByRole('button', { name: 'Read all loaded messages' }));
    expect(container.querySelectorAll('[data-row]').length).toBe(120);
    expect(screen.getAllByTestId('notice').map((n) => n.textContent)).toEqual(messages.map((m) => m.notice));
    expect(screen.getByRole('button', { name: 'Exit reading mode' })).toBeTruthy();
  });

  it('Enter during composition does not send; Enter sends through the gate', async () => {
    const rec = baseRecord();
    drafts.set(rec.id, 'hello');
    const { cb } = view(rec);
    const box = screen.getByRole('textbox', { name: 'Message Ada' });
    fireEvent.keyDown(box, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(box, { key: 'Enter', isComposing: true });
    await act(async () => undefined);
    expect(cb.send).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: 'Enter' });
    await act(async () => undefined);
    expect(cb.send).toHaveBeenCalledWith('hello', rec.attachments);
  });

  it('the gate drops a send whose draft changed while the setup flow prepared it', async () => {
    let release: (ok: boolean) => void = () => undefined;
    const cb = callbacks({ prepare: () => new Promise((r) => (release = r)) });
    const rec = baseRecord();
    drafts.set(rec.id, 'one');
    view(rec, cb);
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Message Ada' }), { key: 'Enter' });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Message Ada' }), { key: 'Enter' });
    act(() => drafts.set(rec.id, 'two'));
    await act(async () => release(true));
    expect(cb.send).not.toHaveBeenCalled();
  });

  it('a whitespace draft sends only with an attachment', () => {
    const rec = baseRecord();
    drafts.set(rec.id, '   ');
    view(rec);
    expect((screen.getByRole('button', { name: 'Send message to Ada' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    view({ ...rec, attachments: ['/home/u/x.txt'] });
    expect((screen.getByRole('button', { name: 'Send message to Ada' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole('button', { name: 'Remove attachment x.txt' })).toBeTruthy();
  });

  it('notices: a stored secret has the lock, others the info icon', () => {
    view(
      baseRecord({
        messages: [
          { role: 'user', text: '', ts: 1, notice: '(stored secret: wifi)' },
          { role: 'user', text: '', ts: 2, notice: 'Context reset' },
        ],
      }),
    );
    const notices = screen.getAllByTestId('notice');
    expect(notices[0].querySelector('[aria-label="lock"]')).not.toBeNull();
    expect(notices[1].querySelector('[aria-label="info"]')).not.toBeNull();
  });

  it('a stopped reply says so; Retry is absent before a provider error', () => {
    view(
      baseRecord({
        messages: [
          { role: 'user', text: 'q', ts: 1 },
          { role: 'agent', text: 'partial', ts: 2, state: 'canceled' },
          { role: 'user', text: 'q2', ts: 3 },
          { role: 'agent', text: 'busy', ts: 4, error: true, providerError: { http_status: 429 } },
        ],
      }),
    );
    expect(screen.getByText('Response stopped. Progress so far is kept; send a message to continue.')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Retry this message' })).toHaveLength(1);
  });

  it('the live turn shows Stop; a stopping turn disables it', () => {
    const cb = callbacks();
    const { rerender } = view(baseRecord({ live: { streaming: true, text: 'partial' } }), cb);
    fireEvent.click(screen.getByRole('button', { name: 'Stop Ada’s reply' }));
    expect(cb.stop).toHaveBeenCalled();
    rerender(<ChatView drafts={drafts} record={baseRecord({ live: { streaming: true, stopping: true, text: 'partial' } })} name="Ada" hasComputer report={report} callbacks={cb} />);
    expect((screen.getByRole('button', { name: 'Stopping Ada’s reply' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Pausing…')).toBeTruthy();
  });

  it('the field view polls every 2.5 s only while shown', async () => {
    vi.useFakeTimers();
    localStorage.setItem('a2a.focus-view', 'field');
    fake.otherwise({ scene: { n: 1 } });
    const { unmount } = render(<ChatView drafts={drafts} record={baseRecord()} name="Ada" hasComputer report={report} callbacks={callbacks()} invoke={invoke} />);
    expect(invoke).toHaveBeenCalledWith('get_focus_scene', { agent: 'ada l', contextId: 'ctx' });
    await act(async () => void (await vi.advanceTimersByTimeAsync(FOCUS_POLL_MS * 2 + 10)));
    expect(invoke.mock.calls.filter((c) => (c as unknown[])[0] === 'get_focus_scene')).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(FOCUS_POLL_MS * 4)));
    expect(invoke.mock.calls.filter((c) => (c as unknown[])[0] === 'get_focus_scene')).toHaveLength(3);
    expect(localStorage.getItem('a2a.focus-view')).toBe('timeline');
    unmount();
  });
});

describe('stop handlers', () => {
  function host(record: ConversationRecord, setup = false) {
    let map: Conversations = new Map([[A, record]]);
    const h: ChatRootHost & { map(): Conversations } = {
      invoke,
      records: () => map,
      update: (fn) => void (map = fn(map)),
      held: {} as HeldMessages,
      toast: vi.fn(),
      setDraft: vi.fn(),
      setupActive: () => setup,
      stopSetup: vi.fn(),
      map: () => map,
    };
    return h;
  }

  it('Stop during a connection setup pauses the setup and sends no cancel', () => {
    const h = host(baseRecord({ live: { streaming: true } }), true);
    chatCallbacks(h, A).stop();
    expect(h.stopSetup).toHaveBeenCalledWith(A);
    expect(h.invoke).not.toHaveBeenCalled();
    expect(h.map().get(A)!.live.stopping).toBe(false);
  });

  it('Stop marks stopping and cancels the task, ignoring a failure', async () => {
    const h = host(baseRecord({ live: { streaming: true } }));
    fake.fail('cancel_task', new Error('gone'));
    chatCallbacks(h, A).stop();
    expect(h.invoke).toHaveBeenCalledWith('cancel_task', { agentId: A });
    expect(h.map().get(A)!.live.stopping).toBe(true);
  });

  it.each([
    ['a failed request', new Error('cancel HTTP 404 Not Found: gone'), true],
    ['an agent that cannot stop the task', new Error('task not cancelable: cancel agent error -32002: Task cannot be canceled'), false],
  ])('after %s, the turn shows it is stopping: %s', async (_, failure, stopping) => {
    const h = host(baseRecord({ live: { streaming: true, originMessageId: 'o1', text: 'tick 0 ' } }));
    fake.fail('cancel_task', failure);
    chatCallbacks(h, A).stop();
    await waitFor(() => expect(h.invoke).toHaveBeenCalledWith('cancel_task', { agentId: A }));
    await act(async () => undefined);
    const live = h.map().get(A)!.live;
    expect(live.stopping).toBe(stopping);
    expect(live.stopRefused).toBe(!stopping);
    // The turn goes on: it is still streaming, and says why the stop did nothing.
    expect(live.streaming).toBe(true);
    view(h.map().get(A)!);
    expect(screen.queryByText('Ada could not stop this task and is still working on it.') !== null).toBe(!stopping);
    expect(screen.queryByText('Pausing…') !== null).toBe(stopping);
  });

  it('a refusal that comes after its turn ended marks no later turn', async () => {
    const h = host(baseRecord({ live: { streaming: true, originMessageId: 'o1' } }));
    let refuse: (e: unknown) => void = () => undefined;
    fake.answer('cancel_task', () => new Promise((_, reject) => (refuse = reject)));
    chatCallbacks(h, A).stop();
    h.update((map) => new Map(map).set(A, { ...map.get(A)!, live: { ...emptyLive(), streaming: true, originMessageId: 'o2' } }));
    await act(async () => refuse(new Error('task not cancelable: cancel agent error -32002: no')));
    expect(h.map().get(A)!.live.stopRefused).toBe(false);
  });

  it('a mirrored turn whose agent cannot stop it shows so, and offers Stop again', async () => {
    const h = host(baseRecord({ mirror: { ...newMirror(), text: 'elsewhere', status: 'working' }, mirrorTaskId: 't9' }));
    fake.fail('cancel_remote_task', new Error('task not cancelable: cancel agent error -32002: Task cannot be canceled'));
    chatCallbacks(h, A).stopMirror();
    await act(async () => undefined);
    const mirror = h.map().get(A)!.mirror as { status: string; stopRefused?: boolean };
    expect(mirror).toMatchObject({ status: 'working', stopRefused: true });
    view(h.map().get(A)!);
    expect(screen.getByText('Ada could not stop this task and is still working on it.')).toBeTruthy();
    expect(screen.getByRole('button', { name: "Stop Ada's reply" })).toBeTruthy();
  });

  it('a mirrored turn stops once: it shows "stopping…" and loses its Stop button', () => {
    const h = host(baseRecord({ mirror: { ...newMirror(), text: 'elsewhere' }, mirrorTaskId: 't9' }));
    const cbs = chatCallbacks(h, A);
    cbs.stopMirror();
    cbs.stopMirror();
    expect(h.invoke).toHaveBeenCalledTimes(1);
    expect(h.invoke).toHaveBeenCalledWith('cancel_remote_task', { agentId: A, taskId: 't9' });
    expect((h.map().get(A)!.mirror as { status: string }).status).toBe(STOPPING);
    view(h.map().get(A)!);
    expect(screen.getByTestId('mirror-turn')).toBeTruthy();
    expect(screen.queryByRole('button', { name: "Stop Ada's reply" })).toBeNull();
    expect(screen.getByText('Pausing…')).toBeTruthy();
  });
});

describe('chat voice', () => {
  it('places the voice button beside Send, disabled without a computer', () => {
    view(baseRecord());
    expect((screen.getByRole('button', { name: 'Talk to Ada' }) as HTMLButtonElement).disabled).toBe(false);
    cleanup();
    render(<ChatView drafts={drafts} record={baseRecord()} name="Ada" hasComputer={false} report={report} callbacks={callbacks()} invoke={invoke} />);
    expect((screen.getByRole('button', { name: 'Talk to Ada' }) as HTMLButtonElement).disabled).toBe(true);
  });
  it.each([
    ['available', false],
    ['working', false],
    ['unavailable', true],
    [undefined, true],
  ])('places dictation and the recorder; with availability %s the recorder is disabled: %s', (kind, disabled) => {
    render(<ChatView drafts={drafts} record={baseRecord()} name="Ada" hasComputer availabilityKind={kind} report={report} callbacks={callbacks()} invoke={invoke} />);
    // Both sit in the composer's options group, shown when it opens.
    expect(screen.queryByRole('button', { name: 'Dictate a message' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Message options' }));
    const options = screen.getByRole('group', { name: 'Message options' });
    expect(within(options).getByRole('button', { name: 'Dictate a message' })).toBeTruthy();
    expect((within(options).getByRole('button', { name: 'Record a conversation' }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('keeps the options group open for dictation, closes it for other items, on Escape and on a click outside', async () => {
    render(<ChatView drafts={drafts} record={baseRecord()} name="Ada" hasComputer availabilityKind="available" report={report} callbacks={callbacks()} invoke={invoke} />);
    const trigger = screen.getByRole('button', { name: 'Message options' });
    const isOpen = () => !!screen.queryByRole('group', { name: 'Message options' });
    fireEvent.click(trigger);
    const dictate = () => screen.getByRole('button', { name: 'Dictate a message' }) as HTMLButtonElement;
    await waitFor(() => expect(dictate().disabled).toBe(false));
    // An item of the menu with its words in view, not an icon alone.
    expect(dictate().querySelector('.sr-only')).toBeNull();
    expect(dictate().textContent).toBe('Dictate a message');
    fireEvent.click(dictate());
    expect(isOpen()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Store a secret' }));
    expect(isOpen()).toBe(false);
    fireEvent.click(trigger);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(isOpen()).toBe(false);
    expect(document.activeElement).toBe(trigger);
    fireEvent.click(trigger);
    fireEvent.pointerDown(document.body);
    expect(isOpen()).toBe(false);
  });
});
