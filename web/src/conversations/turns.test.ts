import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StreamEvt } from '../a2a/streamMsg';
import { updateConversations } from './budget';
import { draftStore } from './drafts';
import { emptyLive, newRecord, type Conversations } from '../model/conversation';
import { TurnEngine, type SendResult, type TurnHost } from './turns';

const AGENT = 'https://c.example/a/ada/';

function result(over: Partial<SendResult> = {}): SendResult {
  return {
    recovery_context_id: null,
    task_id: 't1',
    context_id: 'ctx-1',
    state: 'completed',
    text: 'Hello there',
    files: [],
    error: null,
    delivery_interrupted: false,
    provider_error: null,
    receipt: null,
    ...over,
  };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(streaming = true) {
  let map: Conversations = new Map([[AGENT, { ...newRecord(AGENT, { name: 'Ada', capabilities: { streaming } }) }]]);
  const calls: Array<[string, Record<string, unknown>]> = [];
  const answers = new Map<string, (args: Record<string, unknown>) => Promise<unknown>>();
  let scope: string | null = 'scope-1';
  const resetTimes = new Map<string, number>();
  let uuid = 0;
  const host: TurnHost & { stored: Array<[string, string | null]>; unread: string[]; notes: string[]; liveness: string[] } = {
    stored: [],
    unread: [],
    notes: [],
    liveness: [],
    invoke: (async (cmd: string, args?: object) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>]);
      const answer = answers.get(cmd);
      if (!answer) return null;
      return answer((args ?? {}) as Record<string, unknown>);
    }) as TurnHost['invoke'],
    scope: () => scope,
    resetTime: (id) => resetTimes.get(id) ?? 0,
    records: () => map,
    update: (change) => {
      map = updateConversations(map, change, { resetTimes, selected: AGENT });
    },
    drafts: draftStore(),
    selected: () => AGENT,
    deviceId: () => 'device-1',
    touchMru: () => undefined,
    storeContext(id, ctx) {
      this.stored.push([id, ctx]);
    },
    bumpUnread(id) {
      this.unread.push(id);
    },
    notifyReply(title, body) {
      this.notes.push(`${title}: ${body}`);
    },
    fleetName: () => 'ada',
    checkLiveness(id) {
      this.liveness.push(id);
    },
    drainHeld: () => undefined,
    clientVersion: () => '1.0.0+gabc',
    platform: () => 'linux',
    uuid: () => `uuid-${++uuid}`,
  };
  const engine = new TurnEngine(host);
  return {
    host,
    engine,
    calls,
    answers,
    record: () => map.get(AGENT)!,
    setScope: (s: string | null) => (scope = s),
    resetTimes,
    evt: (origin: string, msg: StreamEvt['msg'], taskId?: string): StreamEvt => ({ agentId: AGENT, originMessageId: origin, taskId, msg }),
  };
}

describe('live turns', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('streams paced chunks into the record and ends with the reply', async () => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', ['/home/u/a.txt'], null);
    const [[cmd, args]] = t.calls;
    expect(cmd).toBe('send_message_stream');
    expect(args).toMatchObject({ agentId: AGENT, text: 'Hi', attachments: ['/home/u/a.txt'], contextId: 'uuid-2', deviceId: 'device-1', originMessageId: 'uuid-1' });
    expect(t.record().live.streaming).toBe(true);
    expect(t.record().messages[0]).toMatchObject({ role: 'user', text: 'Hi', attachments: ['a.txt'], originMessageId: 'uuid-1' });

    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'chunk', text: 'Hel' }, 't1'));
    vi.advanceTimersByTime(10);
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'chunk', text: 'lo' }, 't1'));
    expect(t.record().live.text).toBe('');
    vi.advanceTimersByTime(40);
    expect(t.record().live.text).toBe('Hello');
    expect(t.record().live.taskId).toBe('t1');
    expect(t.engine.ownTaskIds.has('t1')).toBe(true);

    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'status', text: 'Reading' }, 't1'));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'status', text: 'Reading' }, 't1'));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'voice', text: 'Looking' }, 't1'));
    expect(t.record().live.steps).toEqual(['Reading', '💬 Looking']);

    pending.resolve(result({ recovery_context_id: 'ctx-r' }));
    await turn;
    const r = t.record();
    expect(r.live.streaming).toBe(false);
    expect(r.live.text).toBe('');
    expect(r.contextId).toBe('ctx-r');
    expect(t.host.stored).toEqual([[AGENT, 'ctx-r']]);
    expect(r.messages[1]).toMatchObject({ role: 'agent', text: 'Hello there', originMessageId: 'uuid-1', steps: ['Reading', '💬 Looking'] });
    expect(r.messages[1].error).toBeUndefined();
    expect(t.host.notes).toEqual(['Ada replied: Hello there']);
    expect(t.engine.registry.entries.size).toBe(0);
  });

  it('ignores events of unknown turns, other agents, other scopes and ended turns', async () => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    const before = t.record();
    t.engine.onStreamEvent(t.evt('someone-else', { type: 'status', text: 'x' }));
    t.engine.onStreamEvent({ agentId: 'https://other/', originMessageId: 'uuid-1', msg: { type: 'status', text: 'x' } });
    t.setScope('scope-2');
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'status', text: 'x' }));
    expect(t.record()).toBe(before);
    t.setScope('scope-1');
    pending.resolve(result());
    await turn;
    const after = t.record();
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'status', text: 'late' }));
    expect(t.record()).toBe(after);
  });

  it('drops waiting chunk text when the reply text is replaced', async () => {
    const t = setup();
    t.answers.set('send_message_stream', () => new Promise(() => undefined));
    void t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'chunk', text: 'draft' }));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'replace_text', text: 'Final' }));
    vi.advanceTimersByTime(200);
    expect(t.record().live.text).toBe('Final');
  });

  it.each([
    ['input-required with empty text', result({ state: 'input-required', text: '' }), { text: '', state: 'input-required' }, false],
    ['failed without text', result({ state: 'failed', text: '' }), { text: 'Task failed.', error: true }, true],
    [
      'interrupted delivery',
      result({ state: 'failed', error: 'Connection interrupted before the agent reported a final result.', delivery_interrupted: true }),
      { error: true, errorCode: 'delivery_interrupted' },
      true,
    ],
  ])('%s', async (_w, answer, expected, reported) => {
    const t = setup();
    t.answers.set('send_message_stream', async () => answer);
    await t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    const reply = t.record().messages[t.record().messages.length - 1];
    expect(reply).toMatchObject(expected);
    if (!('error' in expected)) expect(reply.error).toBeUndefined();
    expect(t.calls.some(([c]) => c === 'submit_report')).toBe(reported);
  });

  it('keeps the text that arrived before a turn was cut short, above the notice', async () => {
    const t = setup();
    const cut = { state: 'failed', error: 'Connection interrupted before the agent reported a final result.', delivery_interrupted: true };
    t.answers.set('send_message_stream', async () => result({ ...cut, text: 'Once upon ', files: [{ name: 'a.txt', uri: 'https://c.example/a.txt', mime_type: null }] }));
    await t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    const [, received, notice] = t.record().messages;
    expect(received).toMatchObject({ role: 'agent', text: 'Once upon ', files: [{ name: 'a.txt' }] });
    expect(received.error).toBeUndefined();
    expect(notice).toMatchObject({ role: 'agent', error: true, errorCode: 'delivery_interrupted' });
    // Nothing arrived: the notice alone.
    t.answers.set('send_message_stream', async () => result({ ...cut, text: '' }));
    await t.engine.sendTurn(AGENT, 'Again', [], 'ctx');
    expect(
      t
        .record()
        .messages.slice(3)
        .map((m) => [m.role, m.error ?? false]),
    ).toEqual([
      ['user', false],
      ['agent', true],
    ]);
  });

  it.each([
    ['the agent answered no recovery', true, { errorCode: 'agent_unreachable' }, 'unreachable', [AGENT]],
    ['the agent answered a recovery', false, { errorCode: 'delivery_interrupted' }, 'connected', []],
  ])('a reply that broke off keeps its text; when %s the agent is no longer shown reachable', async (_w, unreachable, expected, route, probed) => {
    const t = setup();
    const interrupted = 'Connection interrupted before the agent reported a final result.';
    const answer = deferred<SendResult>();
    t.answers.set('send_message_stream', () => answer.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'chunk', text: 'tick 0 tick 1 ' }));
    vi.advanceTimersByTime(200);
    expect(t.record().lastTurnSuccessAt).not.toBeNull();
    answer.resolve(result({ state: 'failed', text: 'tick 0 tick 1 ', error: interrupted, delivery_interrupted: true, ...(unreachable ? { agent_unreachable: true } : {}) }));
    await turn;
    const [, kept, reply] = t.record().messages;
    expect(kept).toMatchObject({ role: 'agent', text: 'tick 0 tick 1 ' });
    expect(kept.error).toBeUndefined();
    expect(reply).toMatchObject({ error: true, text: interrupted, ...expected });
    expect(t.record().live.streaming).toBe(false);
    expect(t.record().routeState).toBe(route);
    expect(t.record().lastTurnSuccessAt === null).toBe(unreachable);
    expect(t.host.liveness).toEqual(probed);
  });

  it('shows a rejected send as an agent error, reports it once per prompt and checks liveness', async () => {
    const t = setup();
    t.answers.set('send_message_stream', async () => {
      throw `Not connected to ${AGENT}.`;
    });
    await t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    await t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    const errors = t.record().messages.filter((m) => m.role === 'agent');
    expect(errors.map((m) => [m.text, m.error])).toEqual([
      [`Not connected to ${AGENT}.`, true],
      [`Not connected to ${AGENT}.`, true],
    ]);
    const reports = t.calls.filter(([c]) => c === 'submit_report');
    expect(reports).toHaveLength(1);
    expect(reports[0][1]).toMatchObject({
      payload: { source: 'client_auto', agent: 'ada', agent_url: AGENT, context_id: 'ctx', client: { prompt: 'Hi', ui_error: `Not connected to ${AGENT}.` } },
    });
    expect(t.host.liveness).toEqual([AGENT, AGENT]);
    expect(t.record().live.streaming).toBe(false);
  });

  it.each([
    ['an empty composer stays empty', '', ''],
    ['a new draft is kept', 'something else', 'something else'],
  ])('a failed send shows its text once, in the transcript: %s', async (_name, draftMeanwhile, expected) => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    t.host.drafts.set(AGENT, draftMeanwhile);
    pending.reject('Not connected.');
    await turn;
    expect(t.host.drafts.get(AGENT)).toBe(expected);
    expect(t.record().messages.map((m) => [m.role, m.text, !!m.error])).toEqual([
      ['user', 'Hi', false],
      ['agent', 'Not connected.', true],
    ]);
  });

  it.each([
    ['answered', (p: ReturnType<typeof deferred<SendResult>>) => p.resolve(result())],
    ['rejected', (p: ReturnType<typeof deferred<SendResult>>) => p.reject('Not connected.')],
  ])('a turn that ends %s leaves none of its live parts behind, consultations included', async (_name, end) => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    t.engine.onStreamEvent(
      t.evt('uuid-1', { type: 'consult', text: '', info: { kind: 'consult.request', conversation_id: 'c1', from_agent: 'ada', to_agent: 'bo', text: 'q' } } as never, 't1'),
    );
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'voice', text: 'Asking Bo' }, 't1'));
    expect(t.record().live.consults).toHaveLength(1);
    end(pending);
    await turn;
    expect(t.record().live).toEqual(emptyLive());
  });

  it('uses the blocking send for an agent without streaming', async () => {
    const t = setup(false);
    t.answers.set('send_message', async () => result());
    await t.engine.sendTurn(AGENT, 'Hi', [], null);
    expect(t.calls[0][0]).toBe('send_message');
  });

  it('drops the result of a turn cut off by a reset time', async () => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    t.resetTimes.set(AGENT, Date.now() / 1000 + 10);
    pending.resolve(result());
    await turn;
    expect(t.record().messages.some((m) => m.text === 'Hello there')).toBe(false);
  });

  it('buffers cards until the turn ends and keeps only valid app cards and proposals', async () => {
    const t = setup();
    const pending = deferred<SendResult>();
    t.answers.set('send_message_stream', () => pending.promise);
    const turn = t.engine.sendTurn(AGENT, 'Hi', [], 'ctx');
    const before = t.record();
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'app_card', card: { slug: 'Bad Slug', title: 'x', agent: null } }));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'app_card', card: { slug: 'notes', title: '  Notes ', agent: '  ' } }));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'model_action', card: { proposal_id: 'mpr_123', agent: null } }));
    t.engine.onStreamEvent(t.evt('uuid-1', { type: 'model_action', card: { proposal_id: `mpr_${'a'.repeat(24)}`, agent: null } }));
    expect(t.record()).toBe(before);
    pending.resolve(result());
    await turn;
    const reply = t.record().messages[1];
    expect(reply.appCards).toEqual([{ slug: 'notes', title: 'Notes', agent: null }]);
    expect(reply.modelActions).toEqual([{ proposal_id: `mpr_${'a'.repeat(24)}`, agent: null }]);
  });
});

describe('a task that waits for the user', () => {
  it.each(['input-required', 'auth-required'])('the next message of the conversation answers a task left %s', async (state) => {
    const t = setup();
    t.answers.set('send_message_stream', async () => result({ task_id: 't-wait', context_id: 'ctx-1', state, text: 'Which city?' }));
    await t.engine.sendTurn(AGENT, 'weather', [], null);
    expect(t.calls[0][1]).not.toHaveProperty('taskId');
    const asked = t.record().messages[1];
    expect(asked).toMatchObject({ role: 'agent', text: 'Which city?', state });
    expect(asked.error).toBeUndefined();
    expect(t.calls.some(([c]) => c === 'submit_report')).toBe(false);

    t.answers.set('send_message_stream', async () => result({ task_id: 't-wait', context_id: 'ctx-1', text: 'Sunny in Paris.' }));
    await t.engine.sendTurn(AGENT, 'Paris', [], 'ctx-1');
    expect(t.calls[1][1]).toMatchObject({ text: 'Paris', contextId: 'ctx-1', taskId: 't-wait' });
    // Once the task completed, the conversation's next message starts anew.
    await t.engine.sendTurn(AGENT, 'thanks', [], 'ctx-1');
    expect(t.calls[2][1]).not.toHaveProperty('taskId');
  });

  it('only within its own conversation, and on the blocking road too', async () => {
    const t = setup(false);
    t.answers.set('send_message', async () => result({ task_id: 't-wait', context_id: 'ctx-1', state: 'input-required', text: 'Which city?' }));
    await t.engine.sendTurn(AGENT, 'weather', [], null);
    await t.engine.sendTurn(AGENT, 'Paris', [], 'ctx-other');
    expect(t.calls[1][0]).toBe('send_message');
    expect(t.calls[1][1]).not.toHaveProperty('taskId');
    await t.engine.sendTurn(AGENT, 'Paris', [], 'ctx-1');
    expect(t.calls[2][1]).toMatchObject({ taskId: 't-wait', contextId: 'ctx-1' });
  });
});
