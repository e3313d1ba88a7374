import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake, invoke } from '../test/fakeBridge';
import { updateConversations } from './budget';
import {
  HistoryEngine,
  loadTimeline,
  PAGE_FAILED,
  parseTimeline,
  PREPARING_OLDER,
  REFRESH_RETRY_MS,
  RESTORE_FAILED,
  TIMELINE_RETRY_MS,
  timelineMessage,
  type HistoryHost,
  type OpeningTurn,
} from './history';
import { emptyLive, newRecord, type ChatMessage, type ConversationRecord, type Conversations } from '../model/conversation';
import { TurnRegistry } from './turns';

const AGENT = 'https://c.example/a/ada';

function page(messages: unknown[], over: Record<string, unknown> = {}): string {
  return JSON.stringify({ messages, has_more: true, next_before: 100, older_cursor: 'o1', newer_cursor: 'n1', has_newer: false, version: 2, ...over });
}

function entry(id: string, ts: number, over: Record<string, unknown> = {}) {
  return { role: 'agent', text: `m-${id}`, ts, id, cursor: `c-${id}`, ...over };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function setup(record: Partial<ConversationRecord> | null = {}) {
  let map: Conversations = record ? new Map([[AGENT, { ...newRecord(AGENT, { name: 'Ada' }), ...record }]]) : new Map();
  const resetTimes = new Map<string, number>();
  let scope: string | null = 's1';
  const stored = new Map<string, string | null>();
  const notices: string[] = [];
  const loads: string[] = [];
  const registry = new TurnRegistry();
  const current = new Map<string, { origin: string; startedAt: number }>();
  const ended: string[] = [];
  let reachOuts: ChatMessage[] = [];
  let opening: OpeningTurn | null = null;
  const host: HistoryHost = {
    invoke,
    scope: () => scope,
    records: () => map,
    update: (change) => {
      map = updateConversations(map, change, { resetTimes, selected: AGENT });
    },
    resetTimes,
    turns: {
      registry,
      currentTurn: (id) => current.get(id),
      endLiveTurn: (id) => {
        current.delete(id);
        ended.push(id);
      },
    } as HistoryHost['turns'],
    readStoredContext: (id) => stored.get(id) ?? null,
    storeContext: (id, ctx) => stored.set(id, ctx),
    openingTurn: async () => opening,
    takeReachOuts: () => {
      const out = reachOuts;
      reachOuts = [];
      return out;
    },
    recordIdFor: (name) => (name === 'ada-roster' ? AGENT : undefined),
    loadFiles: (id) => loads.push(`files:${id}`),
    loadThreads: (id) => loads.push(`threads:${id}`),
    notice: (t) => notices.push(t),
    nowMs: () => 5_000_000,
    sleep: async () => undefined,
  };
  const engine = new HistoryEngine(host);
  return {
    engine,
    resetTimes,
    stored,
    notices,
    loads,
    registry,
    current,
    ended,
    rec: () => map.get(AGENT)!,
    setScope: (s: string | null) => (scope = s),
    setReachOuts: (r: ChatMessage[]) => (reachOuts = r),
    setOpening: (t: OpeningTurn | null) => (opening = t),
  };
}

beforeEach(() => {
  fake.reset();
  // A command a test leaves unanswered gives null, so each test answers only what it reads.
  fake.otherwise(null);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('reading the timeline', () => {
  it.each([
    ['latest page', undefined, {}, { agentId: AGENT, limit: 40, version: 2 }],
    ['before a time, version 1', 99.5, {}, { agentId: AGENT, limit: 40, before: 99.5, version: 1 }],
    ['a cursor keeps version 2 even with a time', 99, { cursor: 'c', direction: 'older' as const }, { agentId: AGENT, limit: 40, before: 99, cursor: 'c', direction: 'older', version: 2 }],
    ['around an anchor', undefined, { anchorId: 'o-1', direction: 'newer' as const }, { agentId: AGENT, limit: 40, anchorId: 'o-1', direction: 'newer', version: 2 }],
  ])('%s', async (_name, before, options, expected) => {
    fake.answer('agent_timeline', page([]));
    await loadTimeline(invoke, AGENT, before, options);
    expect(invoke).toHaveBeenCalledWith('agent_timeline', expected);
  });

  it('tries once more 800 ms after a failure, and a second failure yields nothing', async () => {
    vi.useFakeTimers();
    fake.answerInTurn('agent_timeline', () => Promise.reject('boom'), 'not json');
    const result = loadTimeline(invoke, AGENT, undefined);
    await vi.advanceTimersByTimeAsync(TIMELINE_RETRY_MS - 1);
    expect(invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(await result).toBeNull();
  });

  it('a retry that succeeds gives the page', async () => {
    vi.useFakeTimers();
    fake.answerInTurn('agent_timeline', () => Promise.reject('boom'), page([entry('a', 1)]));
    const result = loadTimeline(invoke, AGENT, undefined);
    await vi.advanceTimersByTimeAsync(TIMELINE_RETRY_MS);
    expect((await result)?.messages.map((m) => m.id)).toEqual(['a']);
  });

  it.each([
    ['agent', 'agent'],
    ['assistant', 'agent'],
    ['user', 'user'],
    ['system', 'user'],
  ])('role %s reads as %s', (role, expected) => {
    expect(timelineMessage({ role, text: 'x', ts: 1 })?.role).toBe(expected);
  });

  it('reads the fields, a failed state as an error, the artifacts and the engine', () => {
    const m = timelineMessage({
      role: 'agent',
      text: 'hi',
      ts: 12,
      id: 'i',
      turn_id: 't',
      cursor: 'c',
      origin_message_id: 'o',
      files: [],
      state: 'failed',
      artifacts: [
        { kind: 'recall', refs: [{ passage_id: 'km:1', episode_id: 'e1' }, { nothing: true }] },
        { kind: 'app_card', card: { slug: 'Bad Slug' } },
        { kind: 'app_card', card: { slug: 'notes', title: ' Notes ' } },
        { kind: 'capability_help', card: {} },
        { kind: 'model_action', card: { proposal_id: 'mpr_0123456789abcdef01234567' } },
        { kind: 'model_action', card: { proposal_id: 'mpr_short' } },
      ],
      engine: { framework: 'fw', model: 'm', trust_class: '  ' },
    })!;
    expect(m).toMatchObject({ role: 'agent', text: 'hi', ts: 12, id: 'i', turnId: 't', cursor: 'c', originMessageId: 'o', state: 'failed', error: true });
    expect(m.files).toBeUndefined();
    expect(m.refs).toEqual([{ passage_id: 'km:1', episode_id: 'e1' }]);
    expect(m.appCards).toEqual([{ slug: 'notes', title: 'Notes', agent: null }]);
    expect(m.capabilityHelp).toBeUndefined();
    expect(m.modelActions).toEqual([{ proposal_id: 'mpr_0123456789abcdef01234567' }]);
    expect(m.engine).toMatchObject({ framework: 'fw', model: 'm' });
    expect((m.engine as Record<string, unknown>).trust_class).toBeUndefined();
    expect(timelineMessage({ role: 'agent', text: '', ts: 1, engine: { model: 'm' } })?.engine).toBeUndefined();
  });

  it('takes the latest context from the context id, else the session id; garbage is no page', () => {
    expect(parseTimeline(page([], { latest_context_id: 'ctx', latest_session_id: 'sess' }))?.latestContext).toBe('ctx');
    expect(parseTimeline(page([], { latest_session_id: 'sess' }))?.latestContext).toBe('sess');
    expect(parseTimeline('[1]')).toBeNull();
    expect(parseTimeline('{')).toBeNull();
  });
});

describe('opening a conversation', () => {
  it('a new record receives the page, its paging fields and the stored context, sent as "restore"', async () => {
    const t = setup();
    t.stored.set(AGENT, 'ctx-stored');
    fake.answer('agent_timeline', () => page([entry('a', 10), entry('b', 20)], { latest_session_id: 'sess', latest_context_id: 'ctx-page' }));
    fake.answer('set_context', () => 'ctx-stored');
    await t.engine.openConversationHistory(AGENT);
    const r = t.rec();
    expect(r.messages.map((m) => m.id)).toEqual(['a', 'b']);
    expect(r).toMatchObject({
      contextId: 'ctx-stored',
      originArchiveId: 'sess',
      timelineCursor: 100,
      timelineHasMore: true,
      historyOlderCursor: 'o1',
      historyNewerCursor: 'n1',
      historyVersion: 2,
      historyDirection: 'newer',
      historyTouched: 5_000_000,
    });
    expect(fake.callsOf('set_context')[0]).toEqual({ agentId: AGENT, contextId: 'ctx-stored', reason: 'restore' });
    expect(t.loads).toEqual([`files:${AGENT}`]);
  });

  it('without any context it sends null with "open", and a fresh reservation is stored and used', async () => {
    const t = setup();
    fake.answer('agent_timeline', () => page([]));
    fake.answer('set_context', () => 'ctx-new');
    await t.engine.openConversationHistory(AGENT);
    expect(fake.callsOf('set_context')[0]).toEqual({ agentId: AGENT, contextId: null, reason: 'open' });
    expect(t.stored.get(AGENT)).toBe('ctx-new');
    expect(t.rec().contextId).toBe('ctx-new');
  });

  it('no history and a new record: the stored context is used with "restore", nothing is shown', async () => {
    const t = setup();
    t.stored.set(AGENT, 'ctx-stored');
    fake.answer('agent_timeline', () => {
      throw 'down';
    });
    await t.engine.openConversationHistory(AGENT);
    expect(t.rec().contextId).toBe('ctx-stored');
    expect(t.rec().messages).toEqual([]);
    expect(t.rec().historyError).toBe('');
    expect(fake.callsOf('set_context').map((a) => a.reason)).toEqual(['restore']);
  });

  it('an evicted record with a context that cannot be reloaded shows the restore error', async () => {
    const t = setup({ historyEvicted: true, contextId: 'ctx' });
    fake.answer('agent_timeline', () => 'garbage');
    await t.engine.openConversationHistory(AGENT);
    expect(t.rec()).toMatchObject({ historyError: RESTORE_FAILED, historyRetryDirection: 'latest' });
  });

  it('restoring keeps the context and sends no set_context', async () => {
    const t = setup({ historyEvicted: true, contextId: 'ctx-own' });
    t.stored.set(AGENT, 'ctx-other');
    fake.answer('agent_timeline', () => page([entry('a', 10)], { latest_context_id: 'ctx-page' }));
    await t.engine.openConversationHistory(AGENT);
    expect(t.rec()).toMatchObject({ contextId: 'ctx-own', historyEvicted: false });
    expect(fake.calls.some((c) => c.cmd === 'set_context')).toBe(false);
  });

  it('keeps own live messages not older than the history, the running turn elsewhere, and reach-outs by time', async () => {
    const live: ChatMessage = { role: 'user', text: 'just sent', ts: 30, originMessageId: 'o-live' };
    const old: ChatMessage = { role: 'user', text: 'stale', ts: 5 };
    const t = setup({ historyEvicted: true, messages: [old, live] });
    fake.answer('agent_timeline', () => page([entry('a', 10), entry('b', 20)]));
    t.setReachOuts([{ role: 'agent', text: 'hello from ada', ts: 15, id: 'reachout-1' }]);
    t.setOpening({ user: { role: 'user', text: 'from phone', ts: 40, originMessageId: 'o-phone' }, mirror: { text: 'typing', lastTextSeq: 3 }, mirrorTaskId: 'task-9', seq: 3 });
    await t.engine.openConversationHistory(AGENT);
    expect(t.rec().messages.map((m) => m.text)).toEqual(['m-a', 'hello from ada', 'm-b', 'just sent', 'from phone']);
    expect(t.rec().mirror).toEqual({ text: 'typing', lastTextSeq: 3 });
    expect(t.rec().mirrorTaskId).toBe('task-9');
  });

  it('a record that already holds messages only receives the reach-outs', async () => {
    const t = setup({ messages: [{ role: 'user', text: 'mine', ts: 50 }] });
    fake.answer('agent_timeline', () => page([entry('a', 10)]));
    t.setReachOuts([{ role: 'agent', text: 'r', ts: 60, id: 'reachout-2' }]);
    await t.engine.openConversationHistory(AGENT);
    expect(t.rec().messages.map((m) => m.text)).toEqual(['mine', 'r']);
    expect(fake.calls.some((c) => c.cmd === 'set_context')).toBe(false);
  });

  it('raises the reset time to the page cutoff, so older messages disappear', async () => {
    const t = setup();
    fake.answer('agent_timeline', () => page([entry('a', 10), entry('b', 20)], { retention_cutoff: 15 }));
    await t.engine.openConversationHistory(AGENT);
    expect(t.resetTimes.get(AGENT)).toBe(15);
    expect(t.rec().messages.map((m) => m.id)).toEqual(['b']);
  });

  it('a history load that completes after a new topic was started is discarded', async () => {
    const t = setup();
    const slow = deferred<string>();
    fake.answer('agent_timeline', () => slow.promise);
    fake.answer('set_context', () => 'ctx-topic');
    const open = t.engine.openConversationHistory(AGENT);
    await t.engine.startNewTopic(AGENT);
    slow.resolve(page([entry('a', 10)]));
    await open;
    expect(t.rec().messages).toEqual([]);
    expect(t.rec().contextId).toBe('ctx-topic');
  });

  it('a load that completes under another scope is discarded', async () => {
    const t = setup();
    const slow = deferred<string>();
    fake.answer('agent_timeline', () => slow.promise);
    const open = t.engine.openConversationHistory(AGENT);
    t.setScope('s2');
    slow.resolve(page([entry('a', 10)]));
    await open;
    expect(t.rec().messages).toEqual([]);
  });
});

describe('paging', () => {
  const base: Partial<ConversationRecord> = {
    messages: [
      { role: 'user', text: 'q', ts: 50, id: 'x', cursor: 'cx', originMessageId: 'o-x' },
      { role: 'agent', text: 'a', ts: 51, id: 'y', cursor: 'cy' },
    ],
    timelineHasMore: true,
    timelineCursor: 49,
    historyVersion: 2,
    historyOlderCursor: 'old-c',
    historyNewerCursor: 'new-c',
    historyTouched: 1,
  };

  it.each<[string, Partial<ConversationRecord>, 'older' | 'newer' | 'latest', Record<string, unknown>]>([
    ["older from the first message's cursor", {}, 'older', { cursor: 'cx', direction: 'older', version: 2 }],
    ["newer from the last message's cursor", {}, 'newer', { cursor: 'cy', direction: 'newer', version: 2 }],
    ['latest', {}, 'latest', { version: 2 }],
    ['while indexing, the latest page', { historyIndexing: true }, 'older', { version: 2 }],
    [
      'an edge without a cursor anchors on its origin',
      { messages: [{ role: 'user', text: 'live', ts: 60, originMessageId: 'o-live' }] },
      'older',
      { anchorId: 'o-live', direction: 'older', version: 2 },
    ],
    [
      'an edge without a cursor falls back to the record cursor (version 1 has no anchors)',
      { historyVersion: 1, messages: [{ role: 'user', text: 'live', ts: 60 }] },
      'older',
      { cursor: 'old-c', direction: 'older', version: 2 },
    ],
    [
      'older without cursor or anchor pages before the time stamp, version 1',
      { historyVersion: 1, historyOlderCursor: null, messages: [{ role: 'user', text: 'live', ts: 60 }] },
      'older',
      { before: 49, version: 1 },
    ],
    ['newer without cursor or anchor reloads the latest page', { historyVersion: 1, historyNewerCursor: null, messages: [{ role: 'user', text: 'live', ts: 60 }] }, 'newer', { version: 2 }],
  ])('%s', async (_name, over, direction, expected) => {
    const t = setup({ ...base, ...over });
    fake.answer('agent_timeline', () => page([]));
    await t.engine.loadHistoryPage(AGENT, direction);
    expect(fake.callsOf('agent_timeline')).toEqual([{ agentId: AGENT, limit: 40, ...expected }]);
  });

  it.each<[string, Partial<ConversationRecord>]>([
    ['while a page is loading', { loadingOlder: true }],
    ['older with no more history and not indexing', { timelineHasMore: false }],
  ])('asks nothing %s', async (_name, over) => {
    const t = setup({ ...base, ...over });
    await t.engine.loadHistoryPage(AGENT, 'older');
    expect(fake.callsOf('agent_timeline')).toEqual([]);
  });

  it('an older page goes in front; a record message with the same origin and role as a page message is dropped', async () => {
    const t = setup({ ...base, messages: [{ role: 'user', text: 'q', ts: 50, originMessageId: 'o-x' }, ...base.messages!.slice(1)] });
    fake.answer('agent_timeline', () =>
      page([entry('p', 40), { role: 'user', text: 'q', ts: 50.2, id: 'x', cursor: 'cx', origin_message_id: 'o-x' }], { has_more: false, next_before: 39, older_cursor: 'o0' }),
    );
    await t.engine.loadHistoryPage(AGENT, 'older');
    const r = t.rec();
    expect(r.messages.map((m) => m.text)).toEqual(['m-p', 'q', 'a']);
    expect(r).toMatchObject({
      timelineHasMore: false,
      timelineCursor: 39,
      historyOlderCursor: 'o0',
      historyNewerCursor: 'new-c',
      historyDirection: 'older',
      loadingOlder: false,
      historyRetryDirection: 'older',
    });
  });

  it('a newer page goes after the messages, followed by the tail once no newer pages exist', async () => {
    const tail: ChatMessage = { role: 'agent', text: 'tail', ts: 90 };
    const t = setup({ ...base, historyTail: [tail], historyDirection: 'older', historyHasNewer: true });
    fake.answer('agent_timeline', () => page([entry('n', 60)], { has_newer: false, newer_cursor: 'n9' }));
    await t.engine.loadHistoryPage(AGENT, 'newer');
    const r = t.rec();
    expect(r.messages.map((m) => m.text)).toEqual(['q', 'a', 'm-n', 'tail']);
    expect(r).toMatchObject({ historyTail: [], historyHasNewer: false, historyNewerCursor: 'n9', historyDirection: 'newer', timelineCursor: 49 });
  });

  it('a newer page with more newer pages keeps the tail apart', async () => {
    const tail: ChatMessage = { role: 'agent', text: 'tail', ts: 90 };
    const t = setup({ ...base, historyTail: [tail], historyDirection: 'older', historyHasNewer: true });
    fake.answer('agent_timeline', () => page([entry('n', 60)], { has_newer: true }));
    await t.engine.loadHistoryPage(AGENT, 'newer');
    expect(t.rec().historyTail.map((m) => m.text)).toEqual(['tail']);
  });

  it.each([
    ['a failed page', () => 'garbage', PAGE_FAILED],
    ['an indexing page', () => page([], { indexing: true }), PREPARING_OLDER],
    ['a normal page', () => page([]), ''],
  ])('%s leaves the right error', async (_name, answer, error) => {
    const t = setup({ ...base, historyError: 'old' });
    fake.answer('agent_timeline', answer);
    await t.engine.loadHistoryPage(AGENT, 'older');
    expect(t.rec().historyError).toBe(error);
    expect(t.rec().loadingOlder).toBe(false);
    expect(t.rec().messages.length).toBeGreaterThanOrEqual(2);
  });

  it('shows the load in progress and clears the old error while it runs', async () => {
    const t = setup({ ...base, historyError: PAGE_FAILED });
    const slow = deferred<string>();
    fake.answer('agent_timeline', () => slow.promise);
    const load = t.engine.loadHistoryPage(AGENT, 'older');
    expect(t.rec()).toMatchObject({ loadingOlder: true, historyError: '' });
    slow.resolve(page([]));
    await load;
    expect(t.rec().loadingOlder).toBe(false);
  });
});

describe('refreshing', () => {
  it('adds what is new, sorted by time, and leaves the pending set', async () => {
    const t = setup({ messages: [{ role: 'agent', text: 'm-a', ts: 10, id: 'a' }], historyTouched: 1 });
    fake.answer('agent_timeline', () => page([entry('a', 10), entry('z', 5), entry('b', 20)]));
    await t.engine.refreshConversationHistory(AGENT);
    expect(t.rec().messages.map((m) => m.text)).toEqual(['m-z', 'm-a', 'm-b']);
    expect(t.engine.pendingRefreshes.size).toBe(0);
    t.engine.dispose();
  });

  it('while newer pages exist under version 2 the page goes into the tail', async () => {
    const t = setup({ messages: [entry('a', 10) as ChatMessage], historyHasNewer: true, historyVersion: 2, historyDirection: 'older' });
    fake.answer('agent_timeline', () => page([entry('b', 20)]));
    await t.engine.refreshConversationHistory(AGENT);
    expect(t.rec().historyTail.map((m) => m.id)).toEqual(['b']);
    expect(t.rec().messages.map((m) => m.id)).toEqual(['a']);
    t.engine.dispose();
  });

  it('a failed refresh is retried every 5 s until it succeeds', async () => {
    vi.useFakeTimers();
    const t = setup();
    let fail = 3;
    fake.answer('agent_timeline', () => {
      if (fail-- > 0) throw 'down';
      return page([entry('a', 10)]);
    });
    await t.engine.refreshConversationHistory(AGENT); // two attempts
    expect(t.engine.pendingRefreshes.has(AGENT)).toBe(true);
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS);
    expect(t.rec().messages.map((m) => m.id)).toEqual(['a']);
    expect(t.engine.pendingRefreshes.size).toBe(0);
    const asked = fake.callsOf('agent_timeline').length;
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS * 3);
    expect(fake.callsOf('agent_timeline').length).toBe(asked);
  });

  it('an agent without a record leaves the pending set at the next retry', async () => {
    vi.useFakeTimers();
    const t = setup(null);
    fake.answer('agent_timeline', () => 'garbage');
    await t.engine.refreshConversationHistory(AGENT);
    expect(t.engine.pendingRefreshes.has(AGENT)).toBe(true);
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS);
    expect(t.engine.pendingRefreshes.size).toBe(0);
    expect(fake.callsOf('agent_timeline').length).toBe(2);
  });
});

describe('a new topic', () => {
  it('resets the record, stores the answer, reloads threads and files and says so', async () => {
    const t = setup({
      messages: [{ role: 'user', text: 'q', ts: 1 }],
      historyTail: [{ role: 'agent', text: 't', ts: 2 }],
      attachments: ['/tmp/a'],
      contextId: 'ctx-old',
      originArchiveId: 'sess',
      historyOlderCursor: 'c',
      historyDirection: 'older',
      historyHasNewer: true,
      historyError: PAGE_FAILED,
      live: { ...emptyLive(), streaming: true, taskId: 'task', text: 'partial' },
      mirror: { text: 'x' },
    });
    fake.answer('set_context', () => 'ctx-new');
    await t.engine.startNewTopic(AGENT);
    expect(fake.calls).toEqual([{ cmd: 'set_context', args: { agentId: AGENT, contextId: null, reason: 'new_chat' } }]);
    expect(t.rec()).toMatchObject({
      messages: [],
      historyTail: [],
      attachments: [],
      contextId: 'ctx-new',
      originArchiveId: null,
      historyOlderCursor: null,
      historyDirection: 'newer',
      historyHasNewer: false,
      historyError: '',
      timelineHasMore: true,
      live: { text: '', streaming: true, taskId: 'task' },
      mirror: null,
    });
    expect(t.stored.get(AGENT)).toBe('ctx-new');
    expect(t.loads).toEqual([`threads:${AGENT}`, `files:${AGENT}`]);
    expect(t.notices).toEqual(['Started a new topic']);
  });

  it('an agent without coordinator contexts answers null: the stored context is removed', async () => {
    const t = setup({ contextId: 'ctx-old' });
    t.stored.set(AGENT, 'ctx-old');
    fake.answer('set_context', () => null);
    await t.engine.startNewTopic(AGENT);
    expect(t.rec().contextId).toBeNull();
    expect(t.stored.get(AGENT)).toBeNull();
  });

  it('a failure says so and changes nothing', async () => {
    const t = setup({ messages: [{ role: 'user', text: 'q', ts: 1 }], contextId: 'ctx-old' });
    fake.answer('set_context', () => {
      throw 'HTTP 503';
    });
    await t.engine.startNewTopic(AGENT);
    expect(t.notices).toEqual(["Couldn't start a new topic: HTTP 503"]);
    expect(t.rec().messages.length).toBe(1);
    expect(t.rec().contextId).toBe('ctx-old');
  });
});

describe('retention cutoffs', () => {
  it.each<[string, string, number, boolean, number, boolean]>([
    ['by roster name', 'ada-roster', 100, false, 0, true],
    ['by the gateway URL', 'ada', 100, false, 0, true],
    ['unknown agent', 'bob', 100, false, 0, false],
    ['cutoff not positive', 'ada', 0, true, 0, false],
    ['not later than the reset time', 'ada', 100, false, 100, false],
    ['forced at the reset time', 'ada', 100, true, 100, true],
  ])('%s', (_name, agentName, cutoff, forced, reset, applies) => {
    const t = setup({ messages: [{ role: 'user', text: 'q', ts: 150 }] });
    if (reset) t.resetTimes.set(AGENT, reset);
    const before = t.engine.generation(AGENT);
    t.engine.applyRetentionCutoff(agentName, cutoff, forced);
    expect(t.rec().historyEvicted).toBe(applies);
    expect(t.engine.generation(AGENT)).toBe(applies ? before + 1 : before);
  });

  it('erases what started before, ends the live turn, drops held messages and clears the paging', () => {
    const t = setup({
      messages: [
        { role: 'user', text: 'old', ts: 50, originMessageId: 'o-old' },
        { role: 'agent', text: 'old reply', ts: 120, turnStartedAt: 50, originMessageId: 'o-old' },
        { role: 'user', text: 'new', ts: 150, originMessageId: 'o-new' },
      ],
      queue: [{ submittedAt: 90 }, { submittedAt: 110 }],
      live: { ...emptyLive(), streaming: true, taskId: 'task', originMessageId: 'o-turn', text: 'partial' },
      mirror: { text: 'x' },
      historyOlderCursor: 'c',
      historyHasNewer: true,
    });
    t.registry.register('o-turn', { agentId: AGENT, startedAt: 80, scope: 's1' });
    t.registry.register('o-later', { agentId: AGENT, startedAt: 130, scope: 's1' });
    t.current.set(AGENT, { origin: 'o-turn', startedAt: 80 });
    t.engine.applyRetentionCutoff('ada', 100, false);
    const r = t.rec();
    expect(r.messages.map((m) => m.text)).toEqual(['new']);
    expect(r.queue).toEqual([{ submittedAt: 110 }]);
    expect(r).toMatchObject({
      live: { streaming: false, taskId: null, originMessageId: '', text: '' },
      mirror: null,
      historyOlderCursor: null,
      historyHasNewer: false,
      historyEvicted: true,
    });
    expect([...t.engine.erasedOrigins].sort()).toEqual(['o-old', 'o-turn']);
    expect([...t.registry.entries.keys()]).toEqual(['o-later']);
    expect(t.ended).toEqual([AGENT]);
    expect(t.resetTimes.get(AGENT)).toBe(100);
  });

  it('a live turn that started after the cutoff keeps running', () => {
    const t = setup({ live: { ...emptyLive(), streaming: true, text: 'partial' } });
    t.current.set(AGENT, { origin: 'o-turn', startedAt: 130 });
    t.registry.register('o-turn', { agentId: AGENT, startedAt: 130, scope: 's1' });
    t.engine.applyRetentionCutoff('ada', 100, false);
    expect(t.rec()).toMatchObject({ live: { streaming: true, text: 'partial' } });
    expect(t.ended).toEqual([]);
  });

  it('a scope change forgets reset times, erased origins and pending refreshes', async () => {
    const t = setup();
    t.engine.applyRetentionCutoff('ada', 100, false);
    fake.answer('agent_timeline', () => 'garbage');
    await t.engine.refreshConversationHistory(AGENT);
    t.engine.erasedOrigins.add('o');
    t.engine.resetScope();
    expect(t.resetTimes.size).toBe(0);
    expect(t.engine.erasedOrigins.size).toBe(0);
    expect(t.engine.pendingRefreshes.size).toBe(0);
  });
});
