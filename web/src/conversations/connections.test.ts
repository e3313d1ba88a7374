import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MyAgent } from '../model/account';
import type { AgentItem } from '../roster/merge';
import { autoOpenOrder, Connections, type ConnectHost } from './connections';
import { newRecord, type Conversations } from '../model/conversation';
import { eventually } from '../test/eventually';

const FLEET_URL = 'https://c.example/a/ada/';
const fleetItem: AgentItem = { id: FLEET_URL, name: 'Ada', fleetName: 'ada', online: true, kind: 'fleet' };
const savedItem: AgentItem = { id: 'https://x.example/', name: 'Xen', online: null, kind: 'saved' };
const roster = [{ name: 'ada', displayName: 'Ada', url: FLEET_URL, online: true, lastSeen: null, version: null, lifecycle: null }] as MyAgent[];

function setup() {
  let map: Conversations = new Map();
  let open: string[] = [];
  let selected: string | null = null;
  const toasts: string[] = [];
  const calls: Array<[string, unknown]> = [];
  const answers = new Map<string, (args: Record<string, unknown>) => Promise<unknown>>();
  let signedIn = true;
  let refresh = async () => true;
  const host: ConnectHost = {
    invoke: (async (cmd: string, args?: object) => {
      calls.push([cmd, args]);
      const a = answers.get(cmd);
      if (!a) return null;
      return a((args ?? {}) as Record<string, unknown>);
    }) as ConnectHost['invoke'],
    signedIn: () => signedIn,
    roster: () => roster,
    records: () => map,
    update: (change) => (map = change(map)),
    selected: () => selected,
    select: (id) => (selected = id),
    openIds: () => open,
    setOpenIds: (ids) => (open = ids),
    setConnecting: () => undefined,
    touchMru: () => undefined,
    toast: (t) => toasts.push(t),
    resetUnread: () => undefined,
    storeContext: () => undefined,
    openHistory: () => undefined,
    refreshRoster: () => refresh(),
  };
  return {
    connections: new Connections(host),
    calls,
    answers,
    toasts,
    map: () => map,
    open: () => open,
    selected: () => selected,
    setSignedIn: (v: boolean) => (signedIn = v),
    setRefresh: (f: () => Promise<boolean>) => (refresh = f),
  };
}

describe('connections', () => {
  it('connects one agent at a time; a second open during a slow connect does nothing', async () => {
    const t = setup();
    let finish!: (v: unknown) => void;
    t.answers.set('connect_my_agent', () => new Promise((r) => (finish = r)));
    const first = t.connections.open(fleetItem);
    expect(await t.connections.open(savedItem)).toBe(false);
    expect(t.calls.filter(([c]) => c === 'load_saved_credentials')).toEqual([]);
    finish({ card: { name: 'Ada card' } });
    expect(await first).toBe(true);
    expect(t.calls.find(([c]) => c === 'connect_my_agent')![1]).toEqual({ url: FLEET_URL, agentName: 'ada' });
    expect(t.map().get(FLEET_URL)!.card.name).toBe('Ada card');
    expect(t.open()).toEqual([FLEET_URL]);
    expect(t.selected()).toBe(FLEET_URL);
    expect(t.connections.connectingId()).toBeNull();
  });

  it('opens a saved agent by its credentials, or as a workspace agent when it has none and the user is signed in', async () => {
    const t = setup();
    t.answers.set('load_saved_credentials', async () => ({ bearerToken: null, clientId: null, clientSecret: null }));
    t.answers.set('connect_my_agent', async () => ({ card: {} }));
    t.answers.set('connect', async () => ({ card: {} }));
    await t.connections.open(savedItem);
    expect(t.calls.find(([c]) => c === 'connect_my_agent')![1]).toEqual({ url: savedItem.id, agentName: 'Xen' });
    t.connections.close(savedItem.id);
    t.setSignedIn(false);
    await t.connections.open(savedItem);
    expect(t.calls.find(([c]) => c === 'connect')![1]).toEqual({
      url: savedItem.id,
      creds: { bearerToken: '', clientId: '', clientSecret: '' },
      remember: true,
    });
  });

  it('a saved agent that needs no credentials and is no workspace agent opens by its URL when signed in', async () => {
    const t = setup();
    t.answers.set('load_saved_credentials', async () => null);
    t.answers.set('connect_my_agent', async () => {
      throw 'This agent is not in your workspace.';
    });
    t.answers.set('connect', async () => ({ card: { name: 'Xen' } }));
    expect(await t.connections.open(savedItem)).toBe(true);
    expect(t.calls.filter(([c]) => c === 'connect_my_agent' || c === 'connect').map(([c]) => c)).toEqual(['connect_my_agent', 'connect']);
    expect(t.calls.find(([c]) => c === 'connect')![1]).toEqual({
      url: savedItem.id,
      creds: { bearerToken: '', clientId: '', clientSecret: '' },
      remember: true,
    });
    expect(t.selected()).toBe(savedItem.id);
    expect(t.toasts).toEqual([]);

    // When neither road works, the workspace road's words are the ones shown.
    t.connections.close(savedItem.id);
    t.answers.set('connect', async () => {
      throw 'GET https://x.example/.well-known/agent-card.json: HTTP 404 Not Found';
    });
    expect(await t.connections.open(savedItem)).toBe(false);
    expect(t.toasts).toEqual(["Couldn't connect to Xen: This agent is not in your workspace."]);
  });

  it('reopens an agent with a conversation by set_context alone, and toasts a failed connect', async () => {
    const t = setup();
    t.answers.set('connect_my_agent', async () => ({ card: {} }));
    t.answers.set('set_context', async () => 'ctx-new');
    await t.connections.open(fleetItem);
    t.calls.length = 0;
    await t.connections.open(fleetItem);
    await Promise.resolve();
    expect(t.calls.map(([c]) => c)).toEqual(['mark_inbox_read', 'set_context']);
    expect(t.calls[1][1]).toEqual({ agentId: FLEET_URL, contextId: null, reason: 'reopen' });
    await eventually(() => expect(t.map().get(FLEET_URL)!.contextId).toBe('ctx-new'));

    t.answers.set('load_saved_credentials', async () => {
      throw 'keyring locked';
    });
    expect(await t.connections.open(savedItem)).toBe(false);
    expect(t.toasts).toEqual(["Couldn't connect to Xen: keyring locked"]);
  });

  it('forgetting the selected saved agent closes it and selects the last other open agent', async () => {
    const t = setup();
    t.answers.set('connect_my_agent', async () => ({ card: {} }));
    t.answers.set('load_saved_credentials', async () => ({ bearerToken: 'b' }));
    t.answers.set('connect', async () => ({ card: {} }));
    t.answers.set('forget_agent', async () => []);
    await t.connections.open(fleetItem);
    await t.connections.open(savedItem);
    expect(await t.connections.forget(savedItem)).toEqual([]);
    expect(t.calls.some(([c, a]) => c === 'disconnect' && (a as { agentId: string }).agentId === savedItem.id)).toBe(true);
    expect(t.selected()).toBe(FLEET_URL);
    expect(t.map().has(savedItem.id)).toBe(false);
  });
});

describe('liveness', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function tick(ms: number) {
    await vi.advanceTimersByTimeAsync(ms);
  }

  it('probes 4 s after selection, then every 20 s, or 5 s after a failure; two failures mark a saved agent unreachable', async () => {
    const t = setup();
    const record = newRecord(savedItem.id, { name: 'Xen' });
    const pings: number[] = [];
    let up = true;
    t.answers.set('ping_agent', async () => {
      pings.push(Date.now());
      if (!up) throw 'down';
      return null;
    });
    // A record without a connect: the probe only needs one to exist.
    (t.map() as Map<string, typeof record>).set(savedItem.id, record);
    const start = Date.now();
    t.connections.watch(savedItem.id);
    await tick(3_999);
    expect(pings).toEqual([]);
    await tick(1);
    expect(pings.map((p) => p - start)).toEqual([4_000]);
    expect(t.map().get(savedItem.id)!.routeState).toBe('connected');
    up = false;
    await tick(20_000);
    expect(t.map().get(savedItem.id)!.routeState).toBe('connected');
    await tick(5_000);
    expect(t.map().get(savedItem.id)!.routeState).toBe('unreachable');
    up = true;
    await tick(5_000);
    expect(pings.map((p) => p - start)).toEqual([4_000, 24_000, 29_000, 34_000]);
    expect(t.map().get(savedItem.id)!.routeState).toBe('connected');
    expect(t.toasts).toEqual(['Reconnected to Xen']);
    t.connections.watch(null);
    await tick(60_000);
    expect(pings).toHaveLength(4);
  });

  it('probes a workspace agent by refreshing the roster and calls two failures reconnecting', async () => {
    const t = setup();
    (t.map() as Map<string, ReturnType<typeof newRecord>>).set(FLEET_URL, newRecord(FLEET_URL, { name: 'Ada' }));
    t.setRefresh(async () => false);
    t.connections.watch(FLEET_URL);
    await tick(4_000 + 5_000);
    expect(t.calls.filter(([c]) => c === 'ping_agent')).toEqual([]);
    expect(t.map().get(FLEET_URL)!.routeState).toBe('reconnecting');
    t.connections.dispose();
  });
});

describe('auto-open order', () => {
  const a: AgentItem = { id: 'a', name: 'A', online: false, kind: 'fleet' };
  const b: AgentItem = { id: 'b', name: 'B', online: null, kind: 'saved' };
  const c: AgentItem = { id: 'c', name: 'C', online: true, kind: 'saved' };
  it('takes the most recently used, ties to the earlier item, then the first other not offline', () => {
    expect(autoOpenOrder([a, b, c], {})).toEqual([a, b]);
    expect(autoOpenOrder([a, b, c], { c: 5, b: 5 })).toEqual([b, c]);
    expect(autoOpenOrder([a, b, c], { c: 9 })).toEqual([c, b]);
    expect(autoOpenOrder([], {})).toEqual([]);
  });
});
