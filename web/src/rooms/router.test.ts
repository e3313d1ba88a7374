import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ChatMessage } from '../model/conversation';
import { agentNameOfUrl, bumpCount, dropCounts, InviteSlot, ROUTES, routeFrame, totalCount, zeroCount, type RouterHost, type RouterState } from './router';

type Call = [string, ...unknown[]];

/** A host that records what each handler asked for, with counts kept as the page keeps them. */
function fakeHost(over: Partial<RouterHost> = {}) {
  const calls: Call[] = [];
  const counts = { rooms: {} as Record<string, number>, agents: {} as Record<string, number> };
  const rec =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
    };
  const host: RouterHost = {
    now: () => 1_000_000,
    desktopClient: () => true,
    openRoom: () => 'open-room',
    selectedConversation: () => null,
    conversationKeyFor: (name) => (name === 'ada' ? 'https://c.example/a/ada/' : undefined),
    rosterUrlFor: (name) => (name === 'ada' ? 'https://c.example/a/ada/' : undefined),
    setDesktopJump: rec('jump'),
    reloadNeedsYou: rec('needs'),
    reloadJobs: rec('jobs'),
    bumpRoomUnread: (id) => {
      counts.rooms = bumpCount(counts.rooms, id);
    },
    bumpAgentUnread: (key) => {
      counts.agents = bumpCount(counts.agents, key);
    },
    clearRoomUnread: (id) => {
      counts.rooms = { ...zeroCount(counts.rooms, id) };
    },
    clearAgentUnread: (keys) => {
      counts.agents = { ...dropCounts(counts.agents, keys) };
    },
    notify: rec('notify'),
    refreshConversation: rec('refresh'),
    markInboxRead: rec('read'),
    reachOut: rec('reachOut'),
    setInvite: rec('invite'),
    setAgentPresence: rec('presence'),
    openSetupDesktop: rec('setupDesktop'),
    historyErased: rec('erased'),
    chatEvent: rec('chat'),
    reconcileLiveChatTurns: rec('reconcile'),
    loadOpenRoom: rec('loadOpenRoom'),
    roomEvent: rec('room'),
    ...over,
  };
  const state: RouterState = { setupAttemptKey: '' };
  return { host, calls, counts, state, route: (f: unknown) => routeFrame(f, host, state) };
}

describe('frame routing', () => {
  it('takes the first handler in table order', () => {
    const cases: Array<[string, string | null]> = [
      ['desktop.jump', 'desktop-jump'],
      ['agent.message', 'agent-message'],
      ['ui.invite', 'invite'],
      ['agent.google', 'setup-notice'],
      ['agent.connection', 'setup-notice'],
      ['agent.zoom', 'setup-notice'],
      ['agent.presence', 'presence'],
      // The specific chat types come before the catch-all of "chat.".
      ['chat.read', 'read'],
      ['chat.history.erased', 'history-erased'],
      ['chat.turn.delta', 'mirror'],
      ['chat.anything', 'mirror'],
      ['coord.reconnected', 'reconnected'],
      ['job.event', 'jobs'],
      ['room.message', 'room'],
      ['room.whatever', 'room'],
      ['agent.other', null],
      ['rooms.message', null],
      ['', null],
    ];
    for (const [type, name] of cases) expect(fakeHost().route({ type }), type).toBe(name);
    expect(ROUTES.map((r) => r.name)).toEqual(['desktop-jump', 'agent-message', 'invite', 'setup-notice', 'presence', 'read', 'history-erased', 'mirror', 'reconnected', 'jobs', 'room']);
  });

  it('ignores frames without a type and values that are not frames', () => {
    for (const frame of [null, 3, 'room.message', [], {}, { type: 7 }, { kind: 'x' }]) {
      const f = fakeHost();
      expect(f.route(frame)).toBeNull();
      expect(f.calls).toEqual([]);
    }
  });

  it('jumps to a desktop only with an agent and in the desktop client', () => {
    const f = fakeHost();
    f.route({ type: 'desktop.jump', agent: 'ada' });
    f.route({ type: 'desktop.jump', agent: '' });
    f.route({ type: 'desktop.jump' });
    expect(f.calls).toEqual([['jump', { agent: 'ada', at: 1_000_000 }]]);
    const mobile = fakeHost({ desktopClient: () => false });
    mobile.route({ type: 'desktop.jump', agent: 'ada' });
    expect(mobile.calls).toEqual([]);
  });
});

describe('agent messages', () => {
  it('count a room message unless it is the open room, and reload needs-you for needs_input', () => {
    const f = fakeHost();
    f.route({ type: 'agent.message', room_id: 'open-room', from_agent: 'ada', body: 'x' });
    expect(f.counts.rooms).toEqual({});
    f.route({ type: 'agent.message', room_id: 'r2', from_agent: 'ada', body: 'x' });
    f.route({ type: 'agent.message', room_id: 'r2', kind: 'needs_input' });
    expect(f.counts.rooms).toEqual({ r2: 2 });
    expect(f.calls).toEqual([['needs']]);
    expect(f.counts.agents).toEqual({});
  });

  it('in a thread refresh the conversation and count it unless it is selected', () => {
    const f = fakeHost();
    f.route({ type: 'agent.message', from_agent: 'ada', text: 'hello', in_thread: true, push_held: true });
    expect(f.calls).toEqual([['refresh', 'https://c.example/a/ada/']]);
    expect(f.counts.agents).toEqual({ ada: 1 });
    const sel = fakeHost({ selectedConversation: () => 'https://c.example/a/ada/' });
    sel.route({ type: 'agent.message', from_agent: 'ada', body: 'hi', in_thread: true });
    expect(sel.calls).toEqual([
      ['notify', 'ada messaged you', 'hi'],
      ['refresh', 'https://c.example/a/ada/'],
      ['read', 'ada'],
    ]);
    expect(sel.counts.agents).toEqual({});
  });

  it('outside a thread reach out with the event id and time, and notify with 140 characters', () => {
    const f = fakeHost();
    const long = 'x'.repeat(200);
    f.route({ type: 'agent.message', from_agent: 'bob', body: long, id: 'e1', created_at: 50, ts: 60 });
    f.route({ type: 'agent.message', from_agent: 'bob', body: 'b', ts: 60 });
    f.route({ type: 'agent.message', from_agent: 'bob', body: 'c' });
    const reach = f.calls.filter((c) => c[0] === 'reachOut');
    expect(reach).toEqual([
      ['reachOut', 'bob', 'e1', { role: 'agent', text: long, ts: 50, id: 'reachout-e1' } satisfies ChatMessage],
      ['reachOut', 'bob', null, { role: 'agent', text: 'b', ts: 60 }],
      ['reachOut', 'bob', null, { role: 'agent', text: 'c', ts: 1000 }],
    ]);
    expect(f.calls[0]).toEqual(['notify', 'bob messaged you', 'x'.repeat(140)]);
    expect(f.counts.agents).toEqual({ bob: 3 });
  });

  it.each([
    ['an emoji straddling the cut stays whole', `${'x'.repeat(139)}😀 and more`, `${'x'.repeat(139)}😀`],
    ['140 emoji are 140 characters', '🎉'.repeat(150), '🎉'.repeat(140)],
    ['a short body is kept as it is', 'hi 👋', 'hi 👋'],
  ])('the notification counts characters, not UTF-16 units: %s', (_name, body, shown) => {
    const f = fakeHost();
    f.route({ type: 'agent.message', from_agent: 'bob', body });
    expect(f.calls[0]).toEqual(['notify', 'bob messaged you', shown]);
  });

  it('with an empty sender or text change nothing', () => {
    const f = fakeHost();
    f.route({ type: 'agent.message', from_agent: '', body: 'x' });
    f.route({ type: 'agent.message', from_agent: 'ada', body: '' });
    // `body` wins over `text` even when empty.
    f.route({ type: 'agent.message', from_agent: 'ada', body: '', text: 'x' });
    expect(f.calls).toEqual([]);
    expect(f.counts.agents).toEqual({});
  });
});

describe('read marks', () => {
  it('clear a room count, or every key of an agent', () => {
    const f = fakeHost();
    f.counts.rooms = { r1: 3, r2: 1 };
    f.counts.agents = { ada: 2, 'https://c.example/a/ada/': 1, 'https://c.example/a/ada': 4, bob: 1 };
    f.route({ type: 'chat.read', room_id: 'r1' });
    expect(f.counts.rooms).toEqual({ r1: 0, r2: 1 });
    f.route({ type: 'chat.read', agent: 'https://c.example/a/ada' });
    expect(f.counts.agents).toEqual({ bob: 1 });
    // Nothing counted: the same map.
    const before = f.counts.agents;
    f.route({ type: 'chat.read', agent: 'carol' });
    expect(f.counts.agents).toEqual(before);
  });
});

describe('invitations', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('take desktop, app and file invitations, with defaults', () => {
    const f = fakeHost();
    f.route({ type: 'ui.invite', agent: 'ada', action: 'terminal' });
    f.route({ type: 'ui.invite', agent: '', action: 'desktop' });
    f.route({ type: 'ui.invite', agent: 'ada', action: 'app', slug: 's' });
    expect(f.calls).toEqual([['invite', { agent: 'ada', action: 'app', windowId: 0, windowTitle: null, slug: 's', path: null, note: null, ts: 1000 }]]);
  });

  it('clear 120 s after the latest one was set', () => {
    const seen: unknown[] = [];
    const slot = new InviteSlot((i) => seen.push(i?.agent ?? null));
    const invite = { agent: 'a', action: 'desktop' as const, windowId: 0, windowTitle: null, slug: null, path: null, note: null, ts: 1 };
    slot.set(invite);
    vi.advanceTimersByTime(100_000);
    slot.set({ ...invite, agent: 'b' });
    vi.advanceTimersByTime(100_000);
    expect(slot.value?.agent).toBe('b');
    vi.advanceTimersByTime(20_000);
    expect(slot.value).toBeNull();
    expect(seen).toEqual(['a', 'b', null]);
  });
});

describe('connection-setup notices', () => {
  it('name the provider and count for an agent that is not selected', () => {
    const f = fakeHost();
    f.route({ type: 'agent.zoom', agent: 'ada', state: 'connecting' });
    f.route({ type: 'agent.connection', agent: 'bob', action: 'connect', provider: 'fax' });
    f.route({ type: 'agent.google', agent: 'bob', state: 'connected' });
    f.route({ type: 'agent.google', state: 'connecting' });
    expect(f.calls).toEqual([
      ['notify', 'ada is setting up Zoom', 'Your Agent will guide you through sign-in on its Desktop.'],
      ['notify', 'bob is setting up an account', 'Your Agent will guide you through sign-in on its Desktop.'],
    ]);
    expect(f.counts.agents).toEqual({ 'https://c.example/a/ada/': 1, bob: 1 });
  });

  it('open the desktop tool of the selected agent, a new attempt only once', () => {
    const f = fakeHost({ selectedConversation: () => 'https://c.example/a/ada/' });
    const e = { type: 'agent.google', agent: 'ada', state: 'connecting', attempt_id: 'a1' };
    f.route(e);
    f.route(e);
    f.route({ ...e, attempt_id: 'a2' });
    expect(f.calls.filter((c) => c[0] === 'setupDesktop')).toEqual([
      ['setupDesktop', true],
      ['setupDesktop', false],
      ['setupDesktop', true],
    ]);
    expect(f.state.setupAttemptKey).toBe('ada:Google Workspace:a2');
    expect(f.counts.agents).toEqual({});
  });
});

describe('other frames', () => {
  it('hand on presence, history cutoffs, chat events, jobs and room events', () => {
    const f = fakeHost();
    f.route({ type: 'agent.presence', agent: 'ada', online: 1, last_seen: 5 });
    f.route({ type: 'agent.presence', agent: '', online: true });
    f.route({ type: 'chat.history.erased', agent: 'ada', cutoff: 9 });
    f.route({ type: 'chat.turn.final', agent: 'ada' });
    f.route({ type: 'job.event', job: {} });
    f.route({ type: 'room.typing', room_id: 'r' });
    expect(f.calls).toEqual([
      ['presence', 'ada', true, 5],
      ['erased', 'ada', 9],
      ['chat', { type: 'chat.turn.final', agent: 'ada' }],
      ['jobs'],
      ['room', { type: 'room.typing', room_id: 'r' }, 'open-room'],
    ]);
  });

  it('reconcile after a reconnection, and reload the open room when there is one', () => {
    const open = fakeHost();
    open.route({ type: 'coord.reconnected' });
    expect(open.calls).toEqual([['reconcile'], ['loadOpenRoom', 'open-room', true]]);
    const none = fakeHost({ openRoom: () => null });
    none.route({ type: 'coord.reconnected' });
    expect(none.calls).toEqual([['reconcile']]);
  });
});

describe('counts', () => {
  it('grow, zero, drop and total', () => {
    let m = bumpCount({}, 'a');
    m = bumpCount(m, 'a');
    m = bumpCount(m, 'b');
    expect(m).toEqual({ a: 2, b: 1 });
    expect(totalCount(m)).toBe(3);
    expect(zeroCount(m, 'a')).toEqual({ a: 0, b: 1 });
    const zeroed = zeroCount(m, 'c');
    expect(zeroed).toBe(m);
    expect(dropCounts(m, ['a', 'x'])).toEqual({ b: 1 });
    expect(dropCounts({ a: 0 }, ['a'])).toEqual({ a: 0 });
  });

  it('read agent names from their URLs', () => {
    expect(agentNameOfUrl('https://c.example/a/ada/')).toBe('ada');
    expect(agentNameOfUrl('https://c.example/a/J%C3%B6rg')).toBe('Jörg');
    expect(agentNameOfUrl('ada')).toBe('ada');
    expect(agentNameOfUrl('https://c.example/b/ada')).toBe('https://c.example/b/ada');
  });
});
