import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { findStatus, helpView } from './capabilityHelp';
import { historyVerdict, invitations, type SetupMessage } from './invitations';
import { IDLE_WAIT_MS, rootPause, TASK_ID_WAIT_MS, type PauseHost } from './pause';
import { readSetupPresence, resetSetupPresence, sendFlowPresence, lastPresenceFailure, setSetupPresence, SETUP_PRESENCE_EVENT } from './presence';
import { accountProblem, readWorkspaceStatus, setupStatusPath } from './status';
import { appendHistory, isSetupInProgress, readHistory, readStoredSetup, setupKey, writeStoredSetup } from './storage';
import { fake, invoke } from '../test/fakeBridge';

beforeEach(() => {
  fake.reset();
  fake.otherwise(undefined);
  sessionStorage.clear();
  resetSetupPresence();
});

describe('the stored setup', () => {
  const key = setupKey('scope', 'bot', 'ctx');
  it.each([
    [
      { provider: 'google', kind: 'account', mode: 'guide', started: true },
      { provider: 'google', kind: 'account', mode: 'guide', started: true },
    ],
    [
      { provider: 'stripe', kind: 'workspace', mode: 'ask', started: 'yes' },
      { provider: 'stripe', kind: 'workspace', mode: 'ask', started: false },
    ],
    [{ provider: 'x'.repeat(51), kind: 'account', mode: 'assist' }, null],
    [{ provider: 'google', kind: 'account', mode: 'auto' }, null],
    [{ provider: 'stripe', kind: 'account', mode: 'assist' }, null],
    [{ provider: 'zoom', kind: 'workspace', mode: 'assist' }, null],
    [['google'], null],
  ])('reads %j as %j', (value, expected) => {
    sessionStorage.setItem(key, JSON.stringify(value));
    expect(readStoredSetup(key)).toEqual(expected);
  });

  it('is keyed by scope, agent and context, and found for the agent whatever the context', () => {
    expect(setupKey(null, 'bot', null)).toBe('corvane:setup:["signed-out","bot",""]');
    writeStoredSetup(setupKey('s', 'bot', 'c2'), { provider: 'zoom', kind: 'account', mode: 'assist', started: false });
    expect(isSetupInProgress('s', 'bot')).toBe(true);
    expect(isSetupInProgress('s', 'bo')).toBe(false);
    expect(isSetupInProgress('other', 'bot')).toBe(false);
  });
});

describe('the setup history', () => {
  const key = setupKey('s', 'bot', 'c');
  it('keeps the sixteen newest entries', () => {
    for (let i = 0; i < 17; i++) appendHistory(key, { target: { provider: 'slack', kind: 'account' }, outcome: 'finished', invitations: [`i${i}`] });
    const list = readHistory(key);
    expect(list).toHaveLength(16);
    expect(list[0].invitations).toEqual(['i1']);
    expect(list[15].invitations).toEqual(['i16']);
  });

  it('drops entries that break the limits or name no account provider', () => {
    sessionStorage.setItem(
      `${key}:history`,
      JSON.stringify([
        { target: { provider: 'stripe', kind: 'workspace' }, outcome: 'finished', invitations: [] },
        { target: { provider: 'slack', kind: 'workspace' }, outcome: 'done', invitations: [] },
        { target: { provider: 'slack', kind: 'workspace' }, outcome: 'cancelled', invitations: Array(201).fill('x') },
        { target: { provider: 'slack', kind: 'workspace' }, outcome: 'cancelled', invitations: ['x'.repeat(1001)] },
        { target: { provider: 'slack', kind: 'workspace' }, outcome: 'cancelled', invitations: Array(200).fill('x'.repeat(1000)) },
      ]),
    );
    const list = readHistory(key);
    expect(list).toHaveLength(1);
    expect(list[0].invitations).toHaveLength(200);
  });
});

describe('the shared setup record', () => {
  const record = {
    provider: 'google',
    kind: 'account' as const,
    mode: 'assist' as const,
    paused: true,
    window_id: 3,
    screen_connected: true,
    human_controlling: false,
    interaction_seq: 2,
  };
  it('belongs to one agent and context, and every change raises the window event', () => {
    const seen = vi.fn();
    window.addEventListener(SETUP_PRESENCE_EVENT, seen);
    setSetupPresence('bot', 'c', { ...record, extra: 1 } as typeof record);
    expect(readSetupPresence('bot', 'c')).toEqual(record);
    expect(readSetupPresence('bot', 'other')).toBeNull();
    setSetupPresence('bot', 'other', null);
    expect(readSetupPresence('bot', 'c')).toEqual(record);
    setSetupPresence('bot', 'c', null);
    expect(readSetupPresence('bot', 'c')).toBeNull();
    expect(seen).toHaveBeenCalledTimes(3);
    window.removeEventListener(SETUP_PRESENCE_EVENT, seen);
  });

  it('sends the flow presence with the record and keeps a refusal text', async () => {
    setSetupPresence('bot', 'c', record);
    fake.answer('me_presence', null);
    expect(await sendFlowPresence({ agent: 'bot', contextId: 'c', view: 'desktop', platform: 'linux' })).toBe(true);
    expect(invoke).toHaveBeenCalledWith('me_presence', expect.objectContaining({ focused: true, agent: 'bot', view: 'desktop', contextId: 'c', platform: 'linux', setup: record }));
    fake.fail('me_presence', 'Invalid connection setup presence');
    expect(await sendFlowPresence({ agent: 'bot', contextId: 'c', view: 'chat', platform: 'linux' })).toBe(false);
    expect(lastPresenceFailure()).toBe('Invalid connection setup presence');
  });
});

describe('the root pause procedure', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function host(over: Partial<PauseHost> = {}): PauseHost {
    return {
      scope: 's',
      context: 'c',
      agentName: 'my bot',
      unchanged: () => true,
      hold: vi.fn(),
      taskId: () => null,
      streamingWithoutId: () => false,
      ...over,
    };
  }

  it('stops the task, then polls until the agent is idle', async () => {
    let polls = 0;
    fake.answer('cancel_connection_task', null);
    fake.answer('connection_request', () => ({ active_tasks: ++polls < 3 ? 1 : 0 }));
    const h = host({ taskId: () => 't-1' });
    const done = rootPause(h);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await done).toBe(true);
    expect(h.hold).toHaveBeenCalled();
    expect(invoke.mock.calls[0]).toEqual(['cancel_connection_task', { agentName: 'my bot', taskId: 't-1' }]);
    expect(invoke.mock.calls[1]).toEqual(['connection_request', { path: '/fleet/agents/my%20bot/introspect/activity', method: 'GET', body: null }]);
  });

  it('gives up when the streaming reply names its task only after 12 s', async () => {
    let id: string | null = null;
    setTimeout(() => (id = 'late'), TASK_ID_WAIT_MS + 50);
    fake.answer('connection_request', { active_tasks: 0 });
    const done = rootPause(host({ taskId: () => id, streamingWithoutId: () => id === null }));
    await vi.advanceTimersByTimeAsync(TASK_ID_WAIT_MS + 500);
    expect(await done).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('gives false when the agent still reports an active task after 12 s', async () => {
    fake.answer('connection_request', { active_tasks: 1 });
    const done = rootPause(host());
    await vi.advanceTimersByTimeAsync(IDLE_WAIT_MS + 1000);
    expect(await done).toBe(false);
    const polls = invoke.mock.calls.length;
    expect(polls).toBeGreaterThan(30);
    expect(polls).toBeLessThanOrEqual(41);
  });

  it('rejects when the stop is refused, and gives false without a context', async () => {
    fake.fail('cancel_connection_task', 'The Agent has not confirmed a pause');
    await expect(rootPause(host({ taskId: () => 't' }))).rejects.toBe('The Agent has not confirmed a pause');
    expect(await rootPause(host({ context: null }))).toBe(false);
  });
});

describe('connection status', () => {
  it.each([
    [{ last_error: 'KEYCHAIN locked' }, /credential storage/],
    [{ error_code: 'browser_unavailable' }, /couldn’t open its browser/],
    [{ last_error: 'still provisioning_desktop' }, /preparing its browser/],
    [{ last_error: 'boom' }, /could not be completed/],
    [{ stalled: true }, /taking longer/],
    [{}, null],
  ])('names the problem of %j', (status, expected) => {
    const got = accountProblem(status);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatch(expected);
  });

  it('fails a provider-keys answer without its list', async () => {
    fake.answer('connection_request', {});
    await expect(readWorkspaceStatus('openai')).rejects.toThrow('Connection status is unavailable.');
    fake.answer('connection_request', { providers: [{ provider: 'meta', source: 'byo' }] });
    await expect(readWorkspaceStatus('meta_ai')).resolves.toMatchObject({ state: 'configured' });
    await expect(readWorkspaceStatus('openai')).rejects.toThrow('Provider account status is unavailable.');
  });

  it('encodes the agent and context of the status check', () => {
    expect(setupStatusPath('a b', 'c/d')).toBe('/me/agents/a%20b/setup-status?context_id=c%2Fd');
  });
});

describe('invitations and history verdicts', () => {
  const help = (id: string, origin?: string) => ({ capabilityHelp: [{ capability_id: id, origin_message_id: origin }] });
  const messages: SetupMessage[] = [
    { ts: 1, originMessageId: 'm1', ...help('slack') },
    { ts: 2, ...help('weather') },
    { ts: 3, ...help('collaboration', 'm3') },
    { ts: 4, originMessageId: 'm4', ...help('slack') },
  ];
  it('keeps only items with a target, or for collaboration', () => {
    expect(invitations(messages).map((i) => i.id)).toEqual([JSON.stringify(['m1', 'slack']), JSON.stringify(['m3', 'collaboration']), JSON.stringify(['m4', 'slack'])]);
  });
  it('marks an older invitation superseded and the newest one restartable', () => {
    const history = [
      { target: { provider: 'slack', kind: 'account' as const }, outcome: 'cancelled' as const, invitations: [JSON.stringify(['m1', 'slack']), JSON.stringify(['m4', 'slack'])] },
    ];
    expect(historyVerdict(messages, history, messages[3], (messages[3].capabilityHelp as never[])[0])).toEqual({
      outcome: 'cancelled',
      target: { provider: 'slack', kind: 'account' },
      restart: true,
    });
    expect(historyVerdict(messages, history, messages[0], (messages[0].capabilityHelp as never[])[0])).toEqual({ outcome: 'superseded', restart: false });
    expect(historyVerdict(messages, [], messages[0], (messages[0].capabilityHelp as never[])[0])).toEqual({ outcome: 'superseded', restart: false });
    expect(historyVerdict(messages, [], messages[3], (messages[3].capabilityHelp as never[])[0])).toBeNull();
  });
});

describe('capability help cards', () => {
  const ref = { capability_id: 'slack' };
  const base = { ref, loading: false, readFailed: false, loaded: true, openSetup: null, verdict: null };
  const helpable = { id: 'slack', action: { kind: 'open_settings', surface: 'communication_accounts', caller_can_act: true } };
  it('counts a degraded capability as ready', () => {
    const status = findStatus({ capabilities: [{ id: 'slack', effective: false, primary_state: 'degraded' }] }, 'slack');
    expect(helpView({ ...base, status })).toMatchObject({ kind: 'card', success: true, title: 'Slack is ready' });
  });
  it('draws nothing while a setup for its target is open', () => {
    expect(helpView({ ...base, status: helpable, openSetup: { provider: 'slack', kind: 'account' } })).toEqual({ kind: 'hidden' });
    expect(helpView({ ...base, status: helpable, openSetup: { provider: 'slack', kind: 'workspace' } }).kind).toBe('card');
  });
  it('turns back to the could-not-check line after a failed read', () => {
    expect(helpView({ ...base, status: null, readFailed: true })).toMatchObject({ status: 'I couldn’t check the current status. Try checking again.' });
    expect(helpView({ ...base, status: null })).toEqual({ kind: 'missing' });
  });
});
