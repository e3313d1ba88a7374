import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { draftStore } from './drafts';
import { emptyLive, newRecord, withLive, type ConversationRecord, type Conversations, type LiveTurn } from '../model/conversation';
import { chipView, HeldMessages, MID_TASK_EXTENSION, queueOf, type HeldHost } from './held';
import { applyDelta, fetchLiveTurns, newMirror, onChatEvent, reconcileMirrors, STOPPING, type ChatEventHost, type ReconcileHost } from './mirror';

const A = 'https://c.example/a/ada';

beforeEach(() => fake.reset());

function record(fields: Partial<Omit<ConversationRecord, 'live'>> & { live?: Partial<LiveTurn> } = {}, mid = true): ConversationRecord {
  const card = { name: 'Ada', capabilities: { streaming: true, ...(mid ? { extensions: [{ uri: MID_TASK_EXTENSION }] } : {}) } };
  return { ...newRecord(A, card), contextId: 'ctx', ...fields, live: { ...emptyLive(), ...fields.live } };
}

function heldHost(initial: ConversationRecord, answer: () => Promise<unknown>, draft = '') {
  fake.answer('send_message_during_task', answer);
  const drafts = draftStore();
  drafts.set(A, draft);
  let map: Conversations = new Map([[A, initial]]);
  const sends: string[] = [];
  let finishSend: (() => void) | null = null;
  const host: HeldHost & { map(): Conversations; sends: string[]; finish(): void } = {
    invoke,
    records: () => map,
    update: (fn) => void (map = fn(map)),
    drafts,
    scope: () => 's',
    resetTime: () => 0,
    deviceId: () => 'dev',
    locale: () => 'en',
    toast: vi.fn(),
    normalSend: vi.fn(async (_id: string, text: string) => {
      sends.push(text);
      map = new Map(map).set(A, withLive(map.get(A)!, { streaming: true }));
      await new Promise<void>((resolve) => (finishSend = resolve));
      map = new Map(map).set(A, withLive(map.get(A)!, { streaming: false }));
      held.drain(A);
    }),
    registerTurn: vi.fn(),
    unregisterTurn: vi.fn(),
    forgetCurrent: vi.fn(),
    setCurrent: vi.fn(),
    registeredStart: () => undefined,
    turnExtras: () => ({ steps: ['read'], engine: null, providerError: null }),
    forgetProviderError: vi.fn(),
    dropPacedText: vi.fn(),
    noteOwnTask: vi.fn(),
    reportFailure: vi.fn(),
    paused: () => false,
    uuid: (() => {
      let n = 0;
      return () => `m${++n}`;
    })(),
    map: () => map,
    sends,
    finish: () => finishSend?.(),
  };
  const held = new HeldMessages(host);
  return { host, held };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('held messages', () => {
  afterEach(() => vi.useRealTimers());

  it('an agent without the extension holds locally, invokes nothing, and sends after the turn', async () => {
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' } }, false), async () => null);
    held.send(A, '  later  ');
    expect(queueOf(host.map().get(A))).toMatchObject([{ text: 'later', status: 'queued', reason: 'held locally (agent has no mid-task support)' }]);
    expect(chipView(queueOf(host.map().get(A))[0])).toMatchObject({ label: 'Waiting to send', title: 'held locally (agent has no mid-task support)\nlater' });
    expect(invoke).not.toHaveBeenCalled();
    host.update((m) => new Map(m).set(A, withLive(m.get(A)!, { streaming: false })));
    held.drainAll(host.map());
    await flush();
    expect(host.sends).toEqual(['later']);
  });

  it('without a task id the entry is held locally', () => {
    const { host, held } = heldHost(record({ live: { streaming: true } }), async () => null);
    held.send(A, 'x');
    expect(queueOf(host.map().get(A))[0]).toMatchObject({ status: 'queued', reason: 'held locally' });
  });

  it.each([
    [{ outcome: 'queued', reason: 'busy' }, 'queued', 'busy', 'Waiting to send'],
    [{ outcome: 'queued_timeout' }, 'unconfirmed', 'no acknowledgement from agent', 'Delivery not confirmed. Your Agent may already be working.'],
  ])('outcome %j leaves the chip %s', async (outcome, status, reason, label) => {
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' } }), async () => outcome);
    const pending = held.midTask(A, 'hi', undefined);
    expect(chipView(queueOf(host.map().get(A))[0]).label).toBe('Checking delivery');
    await pending;
    const entry = queueOf(host.map().get(A))[0];
    expect(entry).toMatchObject({ status, reason });
    expect(chipView(entry).label).toBe(label);
    expect(invoke).toHaveBeenCalledWith('send_message_during_task', expect.objectContaining({ activeTaskId: 't1', clientMsgId: 'm1', contextId: 'ctx', deviceId: 'dev' }));
    expect(host.unregisterTurn).toHaveBeenCalledWith('m1');
  });

  it('a rejection turns unconfirmed with its text; a spoken one is never re-sent', async () => {
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' } }), async () => {
      throw new Error('agent does not advertise');
    });
    await held.midTask(A, 'spoken', { mode: 'conversation' });
    expect(queueOf(host.map().get(A))[0]).toMatchObject({ status: 'unconfirmed', reason: 'agent does not advertise' });
    host.update((m) => new Map(m).set(A, withLive(m.get(A)!, { streaming: false })));
    held.drainAll(host.map());
    await flush();
    expect(host.sends).toEqual([]);
  });

  it('accepted adds the user message and reply even after the chip was removed, and ends the live turn', async () => {
    let settle: (v: unknown) => void = () => undefined;
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1', text: 'old' } }), () => new Promise((r) => (settle = r)));
    const pending = held.midTask(A, 'q', undefined);
    held.remove(A, 'm1');
    expect(queueOf(host.map().get(A))).toEqual([]);
    settle({ outcome: 'accepted', state: 'completed', text: 'answer', files: [] });
    await pending;
    const r = host.map().get(A)!;
    expect(r.messages.map((m) => [m.role, m.text, m.originMessageId])).toEqual([
      ['user', 'q', 'm1'],
      ['agent', 'answer', 'm1'],
    ]);
    expect([r.live.streaming, r.live.text, r.live.taskId]).toEqual([false, '', null]);
  });

  it('an accepted reply ends every part of the live turn, stopping and consultations included', async () => {
    const consult = { conversationId: 'c1', from: 'Ada', to: 'Bo', question: 'q', reply: 'r', voice: '', done: false, startedAt: 1, endedAt: null };
    const live = { streaming: true, stopping: true, taskId: 't1', text: 'old', voice: 'Looking', consults: [consult], steps: ['read'], originMessageId: 'o1' };
    const { host, held } = heldHost(record({ live }), async () => ({ outcome: 'accepted', state: 'completed', text: 'answer', files: [] }));
    await held.midTask(A, 'q', undefined);
    expect(host.map().get(A)!.live).toEqual(emptyLive());
  });

  it('a failed accepted reply without text reads "Task failed." and files a report', async () => {
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' } }), async () => ({ outcome: 'accepted', state: 'failed', text: '' }));
    await held.midTask(A, 'q', undefined);
    expect(host.map().get(A)!.messages[1]).toMatchObject({ text: 'Task failed.', error: true });
    expect(host.reportFailure).toHaveBeenCalled();
  });

  it('two held messages drain one at a time, the second after the first send ends', async () => {
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' } }, false), async () => null);
    held.send(A, 'one');
    held.send(A, 'two');
    host.update((m) => new Map(m).set(A, withLive(m.get(A)!, { streaming: false })));
    held.drainAll(host.map());
    held.drainAll(host.map());
    await flush();
    expect(host.sends).toEqual(['one']);
    held.drainAll(host.map());
    await flush();
    expect(host.sends).toEqual(['one']);
    host.finish();
    await flush();
    expect(host.sends).toEqual(['one', 'two']);
  });

  it('files sent alone while busy are held with their files, never as an empty mid-task text', async () => {
    const atts = ['/home/u/a.txt'];
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' }, attachments: atts }), async () => null, '  ');
    held.composerSend(A, '  ', atts, 'ctx');
    expect(host.toast).not.toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();
    expect(queueOf(host.map().get(A))[0]).toMatchObject({ text: '', status: 'queued', attachments: atts });
    host.update((m) => new Map(m).set(A, withLive(m.get(A)!, { streaming: false })));
    held.drainAll(host.map());
    await flush();
    expect(host.normalSend).toHaveBeenCalledWith(A, '', atts, 'ctx', undefined);
  });

  it('text with files while busy drops the files with a toast and sends the text mid-task', () => {
    const atts = ['/home/u/a.txt'];
    const { host, held } = heldHost(record({ live: { streaming: true, taskId: 't1' }, attachments: atts }), async () => null, 'look');
    held.composerSend(A, 'look', atts, 'ctx');
    expect(host.toast).toHaveBeenCalledWith("Files can't be attached to a mid-task message — dropping them.");
    expect(queueOf(host.map().get(A))[0]).toMatchObject({ text: 'look', status: 'pending_disposition' });
    expect(host.map().get(A)!.attachments).toEqual([]);
  });

  it('a disposition "queue" updates the chip; any other decision removes it', () => {
    const { host, held } = heldHost(record({ live: { streaming: true }, queue: [{ id: 'm9', text: 'x', submittedAt: 1, status: 'pending_disposition' }] }), async () => null);
    const evt = (decision: string) => ({
      agentId: A,
      originMessageId: 'm9',
      msg: { type: 'disposition' as const, info: { client_msg_id: 'm9', decision, reason: 'busy', interrupted_task_id: null, resume_hint: null } },
    });
    held.onDisposition(evt('queue'));
    expect(chipView(queueOf(host.map().get(A))[0])).toMatchObject({ label: 'Waiting to send', title: 'busy\nx' });
    held.onDisposition({ ...evt('interrupt'), taskId: 't2' });
    const r = host.map().get(A)!;
    expect([queueOf(r).length, r.live.taskId, r.live.streaming, r.live.originMessageId]).toEqual([0, 't2', true, 'm9']);
    expect(host.noteOwnTask).toHaveBeenCalledWith('t2');
  });
});

describe('an interrupting message', () => {
  it('starts a live turn of its own: nothing of the interrupted one stays shown', () => {
    const old = { streaming: true, stopping: true, taskId: 't1', text: 'old', voice: 'Looking', progress: { done: 1 }, steps: ['read'], originMessageId: 'o1' };
    const { host, held } = heldHost(record({ live: old, queue: [{ id: 'm9', text: 'x', submittedAt: 1, status: 'pending_disposition' }] }), async () => null);
    held.onDisposition({
      agentId: A,
      originMessageId: 'm9',
      taskId: 't2',
      msg: { type: 'disposition', info: { client_msg_id: 'm9', decision: 'interrupt', reason: null, interrupted_task_id: 't1', resume_hint: null } },
    });
    expect(host.map().get(A)!.live).toEqual({ ...emptyLive(), streaming: true, taskId: 't2', originMessageId: 'm9' });
  });
});

function chatHost(initial: ConversationRecord): ChatEventHost & { map(): Conversations } {
  let map: Conversations = new Map([[A, initial]]);
  return {
    deviceId: () => 'me',
    ownTaskIds: new Set(['own']),
    erasedOrigins: () => new Set(['gone']),
    resetTime: () => 100,
    recordIdFor: (name) => (name === 'ada' ? A : undefined),
    applyRetentionCutoff: vi.fn(),
    update: (fn) => void (map = fn(map)),
    map: () => map,
  };
}

describe('mirrored turns', () => {
  it.each([
    [
      'text with a lower seq is ignored',
      [
        { kind: 'text', seq: 5, delta: 'a' },
        { kind: 'text', seq: 3, delta: 'b' },
      ],
      { text: 'a' },
    ],
    [
      'text with an equal seq is ignored',
      [
        { kind: 'text', seq: 5, delta: 'a' },
        { kind: 'text', seq: 5, delta: 'b' },
      ],
      { text: 'a' },
    ],
    [
      'replace replaces',
      [
        { kind: 'text', seq: 1, delta: 'a' },
        { kind: 'text', seq: 2, delta: 'b', replace: true },
      ],
      { text: 'b' },
    ],
    [
      'status takes an equal seq',
      [
        { kind: 'status', seq: 2, text: 'x' },
        { kind: 'status', seq: 2, text: 'y' },
      ],
      { status: 'y', steps: ['x', 'y'] },
    ],
    [
      'status skips a lower seq',
      [
        { kind: 'status', seq: 2, text: 'x' },
        { kind: 'status', seq: 1, text: 'y' },
      ],
      { status: 'x' },
    ],
    ['voice steps are marked', [{ kind: 'voice', seq: 0, text: 'hi' }], { voice: 'hi', steps: ['💬 hi'] }],
    ['progress without a record is ignored', [{ kind: 'progress', seq: 1 }], { progress: null }],
    ['an empty delta is ignored', [{ kind: 'text', seq: 1, delta: '' }], { text: '', lastTextSeq: -1 }],
  ])('%s', (_name, deltas, expected) => {
    let r = record();
    for (const d of deltas) r = applyDelta(r, d);
    expect(r.mirror ?? newMirror()).toMatchObject(expected);
  });

  it('events of this device for its own task are ignored; for another task they mirror', () => {
    const host = chatHost(record());
    onChatEvent(host, { type: 'chat.turn.delta', agent: 'ada', kind: 'text', seq: 1, delta: 'x', ts: 200, origin_device: 'me', task_id: 'own' });
    expect(host.map().get(A)!.mirror).toBeNull();
    onChatEvent(host, { type: 'chat.turn.delta', agent: 'ada', kind: 'text', seq: 1, delta: 'x', ts: 200, origin_device: 'me', task_id: 'other' });
    expect(host.map().get(A)!).toMatchObject({ mirror: { text: 'x' }, mirrorTaskId: 'other' });
  });

  it('ignores events while streaming, before the reset time, or of erased origins', () => {
    for (const [fields, evt] of [
      [{ live: { streaming: true } }, { ts: 200 }],
      [{}, { ts: 50 }],
      [{}, { ts: 200, origin_message_id: 'gone' }],
    ] as const) {
      const host = chatHost(record(fields));
      onChatEvent(host, { type: 'chat.message', agent: 'ada', body: 'hey', ...evt });
      expect(host.map().get(A)!.messages).toEqual([]);
    }
  });

  it('a final without text only removes the mirror; with text it appends the reply', () => {
    const host = chatHost(record({ mirror: newMirror(), mirrorTaskId: 't' }));
    onChatEvent(host, { type: 'chat.turn.final', agent: 'ada', ts: 200 });
    expect(host.map().get(A)!).toMatchObject({ mirror: null, mirrorTaskId: null, messages: [] });
    onChatEvent(host, { type: 'chat.turn.cancel', agent: 'ada', ts: 200 });
    expect(host.map().get(A)!.mirror).toMatchObject({ status: STOPPING });
    onChatEvent(host, { type: 'chat.turn.final', agent: 'ada', ts: 201, text: 'done', state: 'failed', origin_message_id: 'o' });
    expect(host.map().get(A)!.messages).toEqual([{ role: 'agent', text: 'done', ts: 201, state: 'failed', originMessageId: 'o', error: true }]);
  });

  it('history erased is forced even at the current reset time', () => {
    const host = chatHost(record());
    onChatEvent(host, { type: 'chat.history.erased', agent: 'ada', cutoff: 100 });
    expect(host.applyRetentionCutoff).toHaveBeenCalledWith('ada', 100, true);
  });

  function reconcileHost(initial: ConversationRecord, answer: () => Promise<unknown>): ReconcileHost & { map(): Conversations } {
    fake.answer('chat_live_turns', answer);
    let map: Conversations = new Map([[A, initial]]);
    return {
      invoke,
      scope: () => 's',
      resetTime: () => 0,
      recordIdFor: () => A,
      applyRetentionCutoff: vi.fn(),
      records: () => map,
      historyGeneration: () => 1,
      refreshHistory: async () => undefined,
      agentNameOf: () => 'ada',
      update: (fn) => void (map = fn(map)),
      map: () => map,
    };
  }

  it.each([
    [
      'a finished turn becomes a reply',
      { turns: [{ agent: 'ada', done: true, state: 'completed', text: 'final', updated_ts: 9, origin_message_id: 'o' }] },
      { mirror: null, texts: ['final'] },
    ],
    ['a gone turn only removes the mirror', { turns: [] }, { mirror: null, texts: [] }],
    ['a failed read removes the mirror', null, { mirror: null, texts: [] }],
    ['a running turn refreshes the mirror', { turns: [{ agent: 'ada', state: 'working', text: 'now', seq: 8, task_id: 't8' }] }, { mirror: { text: 'now', lastTextSeq: 8 }, texts: [] }],
    ['a running turn with an older seq keeps the mirror', { turns: [{ agent: 'ada', state: 'working', text: 'old', seq: 1 }] }, { mirror: { text: 'mine', lastTextSeq: 4 }, texts: [] }],
  ])('reconcile: %s', async (_name, answer, expected) => {
    const host = reconcileHost(record({ mirror: { ...newMirror(), text: 'mine', lastTextSeq: 4 }, mirrorTaskId: 't' }), async () => {
      if (!answer) throw new Error('down');
      return answer;
    });
    await reconcileMirrors(host);
    const r = host.map().get(A)!;
    if (expected.mirror === null) expect(r.mirror).toBeNull();
    else expect(r.mirror).toMatchObject(expected.mirror);
    expect(r.messages.map((m) => m.text)).toEqual(expected.texts);
  });

  it('fetchLiveTurns applies retention policies and drops turns before the reset time', async () => {
    const host = {
      ...reconcileHost(record(), async () => ({
        turns: [
          { agent: 'ada', user_ts: 5 },
          { agent: 'ada', user_ts: 50 },
        ],
        retention_policies: [{ agent: 'ada', cutoff: 10 }],
      })),
      resetTime: () => 10,
    };
    const turns = await fetchLiveTurns(host, 'ada');
    expect(turns.map((t) => t.user_ts)).toEqual([50]);
    expect(host.applyRetentionCutoff).toHaveBeenCalledWith('ada', 10, false);
  });
});
