import { beforeEach, describe, expect, it } from 'vitest';
import type { MyAgent } from '../model/account';
import { fake, invoke } from '../test/fakeBridge';
import { agentStatus, availability, shortenTask, type AvailabilityInput } from './availability';
import { castIdOf, mergeAgents, isAgentWithoutComputer, rosterRowFor } from './merge';
import { applyPresenceEvent, presenceOf } from './presence';
import { askToWarm, WarmTracker } from './warm';

function agent(name: string, extra: Partial<MyAgent> = {}): MyAgent {
  return { name, displayName: null, url: `https://c.example/a/${name}/`, online: true, lastSeen: null, version: null, lifecycle: null, ...extra };
}

function lifecycle(over: Record<string, unknown> = {}, readiness: Record<string, unknown> = {}, evidence: Record<string, unknown> = {}) {
  return {
    version: 1,
    phase: 'running',
    readiness: { online: true, authReady: true, transportReady: false, turnAdmitted: null, connectionState: null, durability: 'unknown', ...readiness },
    evidence: { runtimeAdmissionReasonCodes: [], featureDegradationCodes: [], observedAt: null, runtimeBootId: 'boot', placementGeneration: null, ...evidence },
    placement: { desiredKind: 'cloud', generation: 1 },
    authStatus: null,
    ...over,
  } as MyAgent['lifecycle'];
}

describe('merged agent list', () => {
  it('lists fleet before saved, each by name then id, and a saved copy of a roster URL once', () => {
    const roster = [agent('zed'), agent('amy', { displayName: 'Bea' }), agent('ann', { displayName: 'Bea', url: 'https://c.example/a/ann' })];
    const saved = [
      { url: 'https://c.example/a/zed', name: 'Zed copy' },
      { url: 'https://x.example/', name: 'Alpha' },
      { url: 'https://w.example/', name: 'Alpha' },
    ];
    const items = mergeAgents(roster, saved);
    expect(items.map((i) => [i.kind, i.name, i.id])).toEqual([
      ['fleet', 'Bea', 'https://c.example/a/amy/'],
      ['fleet', 'Bea', 'https://c.example/a/ann'],
      ['fleet', 'zed', 'https://c.example/a/zed/'],
      ['saved', 'Alpha', 'https://w.example/'],
      ['saved', 'Alpha', 'https://x.example/'],
    ]);
    expect(items[0].fleetName).toBe('amy');
    expect(items[3].online).toBeNull();
  });

  it('seeds a display-named fleet agent’s figure by its fleet name, a saved agent by its name', () => {
    // The sidebar, a drag and the agent's desktop window all draw from this seed.
    const items = mergeAgents([agent('amy', { displayName: 'Bea' })], [{ url: 'https://x.example/', name: 'Alpha' }]);
    expect(items.map((i) => [i.name, castIdOf(i)])).toEqual([
      ['Bea', 'amy'],
      ['Alpha', 'Alpha'],
    ]);
  });

  it('takes the online flag from the transport readiness when there is one', () => {
    const [item] = mergeAgents([agent('a', { online: true, lifecycle: lifecycle({}, { transportReady: false }) })], []);
    expect(item.online).toBe(false);
  });

  it('needs a computer only when parked with no runtime and no placement', () => {
    const parked = lifecycle({ phase: 'parked', placement: { desiredKind: null, generation: 0 } }, {}, { runtimeBootId: '' });
    expect(isAgentWithoutComputer(agent('a', { lifecycle: parked }))).toBe(true);
    expect(isAgentWithoutComputer(agent('a', { lifecycle: { ...parked!, placement: { desiredKind: null, generation: 2 } } }))).toBe(false);
    expect(isAgentWithoutComputer(agent('a', { lifecycle: { ...parked!, evidence: { ...parked!.evidence, runtimeBootId: 'b' } } }))).toBe(false);
    expect(isAgentWithoutComputer(agent('a', { lifecycle: { ...parked!, placement: null } }))).toBe(false);
    expect(isAgentWithoutComputer(agent('a'))).toBe(false);
  });
});

describe('presence', () => {
  it('wins over the row: the online flag always, the last-seen time when given', () => {
    let map = applyPresenceEvent(new Map(), { type: 'agent.presence', agent: 'a', online: false, last_seen: null });
    map = applyPresenceEvent(map, { type: 'agent.presence', agent: '', online: true });
    map = applyPresenceEvent(map, { type: 'chat.message', agent: 'b' });
    expect([...map.keys()]).toEqual(['a']);
    expect(presenceOf(agent('a', { online: true, lastSeen: 7 }), map)).toEqual({ online: false, lastSeen: 7 });
  });
});

describe('warm-ups', () => {
  beforeEach(() => fake.reset());

  it('asks each agent at most once a minute, whatever the reason', async () => {
    const tracker = new WarmTracker();
    fake.answer('warm_agents', null);
    expect(askToWarm(tracker, invoke, ['a'], 'hover', 1_000)).toEqual(['a']);
    expect(askToWarm(tracker, invoke, ['a'], 'hover', 30_000)).toEqual([]);
    expect(askToWarm(tracker, invoke, ['a', 'b'], 'roster', 60_000)).toEqual(['b']);
    expect(askToWarm(tracker, invoke, ['a'], 'roster', 61_001)).toEqual(['a']);
    expect(fake.calls).toEqual([
      { cmd: 'warm_agents', args: { agents: ['a'], reason: 'hover' } },
      { cmd: 'warm_agents', args: { agents: ['b'], reason: 'roster' } },
      { cmd: 'warm_agents', args: { agents: ['a'], reason: 'roster' } },
    ]);
  });

  it('ignores a failing command', async () => {
    fake.fail('warm_agents', 'not signed in');
    expect(askToWarm(new WarmTracker(), invoke, ['a'], 'hover', 0)).toEqual(['a']);
    await fake.settled('warm_agents');
  });
});

describe('availability', () => {
  const now = Math.floor(Date.now() / 1000);
  const fleet = (row: MyAgent, more: Partial<AvailabilityInput> = {}): AvailabilityInput => ({ name: 'Ada', kind: 'fleet', row, nowSeconds: now, ...more });
  const cases: Array<[string, AvailabilityInput, string, string, string | null]> = [
    ['working wins', fleet(agent('a', { lifecycle: lifecycle({}, { connectionState: 'reconnecting' }) }), { working: true }), 'working', 'Working…', null],
    [
      'lifecycle reconnecting beats a recent turn',
      fleet(agent('a', { lifecycle: lifecycle({}, { connectionState: 'reconnecting' }) }), { lastTurnSuccessAt: (now + 10) * 1000 }),
      'reconnecting',
      'Reconnecting…',
      'Getting back in touch with this Agent.',
    ],
    [
      'stale generation',
      fleet(agent('a', { lifecycle: lifecycle({}, { connectionState: 'stale_generation' }) })),
      'stale_generation',
      'Updating route…',
      'Ada is moving to their computer. Messages will send when they’re settled.',
    ],
    [
      'a recent turn beats an offline presence',
      fleet(agent('a', { online: false, lastSeen: now - 100 }), { presence: { online: false, lastSeen: now - 50 }, lastTurnSuccessAt: (now - 10) * 1000 }),
      'active',
      'Active now',
      null,
    ],
    [
      'no computer',
      fleet(agent('a', { lifecycle: lifecycle({ phase: 'parked', placement: { desiredKind: 'parked', generation: 0 } }, {}, { runtimeBootId: null }) })),
      'no_computer',
      'No computer yet',
      null,
    ],
    ['parked', fleet(agent('a', { online: false, lifecycle: lifecycle({ phase: 'parked' }, { online: false }) })), 'parked', 'Parked', 'Ada is asleep. Send a message to wake them.'],
    ['offline seen 30 s ago', fleet(agent('a', { online: false, lastSeen: now - 30 })), 'offline', 'Active just now', 'Ada is offline. Check their computer in Corvane Host.'],
    ['offline, never seen', fleet(agent('a', { online: false })), 'offline', 'Offline', 'Ada is offline. Check their computer in Corvane Host.'],
    [
      'provisioning',
      fleet(agent('a', { lifecycle: lifecycle({ phase: 'provisioning' }, { turnAdmitted: false }) })),
      'provisioning',
      'Setting up…',
      'Ada is getting a computer ready. Chat unlocks when it’s done.',
    ],
    [
      'allowance used',
      fleet(agent('a', { lifecycle: lifecycle({ authStatus: 'budget_exhausted' }, { turnAdmitted: false }, { runtimeAdmissionReasonCodes: ['runtime_auth_ready_failed'] }) })),
      'admission_allowance',
      'Daily allowance used',
      'skip',
    ],
    [
      'allowance with a placement code: the auth code goes, placement applies',
      fleet(
        agent('a', {
          lifecycle: lifecycle(
            { authStatus: 'budget_exhausted' },
            { turnAdmitted: false },
            { runtimeAdmissionReasonCodes: ['runtime_placement_settled_failed', 'runtime_auth_ready_failed'] },
          ),
        }),
      ),
      'admission_placement',
      'Updating computer…',
      'Ada is waiting for their computer to be ready.',
    ],
    [
      'auth not ready',
      fleet(agent('a', { lifecycle: lifecycle({}, { turnAdmitted: false }, { runtimeAdmissionReasonCodes: ['runtime_auth_ready_failed'] }) })),
      'admission_auth',
      'AI not connected',
      "Ada can't reply until their AI is connected.",
    ],
    [
      'failed phase, no codes',
      fleet(agent('a', { lifecycle: lifecycle({ phase: 'failed', authStatus: 'budget_exhausted' }) })),
      'admission_not_ready',
      'Not ready for messages',
      'Ada isn’t ready for messages yet.',
    ],
    ['route reconnecting', fleet(agent('a', { lifecycle: lifecycle() }), { routeState: 'reconnecting' }), 'route_reconnecting', 'Reconnecting…', 'The connection dropped. Reconnecting.'],
    [
      'transport ready, memory limited',
      fleet(agent('a', { lifecycle: lifecycle({}, { transportReady: true }, { featureDegradationCodes: ['memory_models_unavailable'] }) })),
      'active',
      'Active now',
      'Ada can chat, but their memory search is limited. Check their memory settings.',
    ],
    ['restoring', fleet(agent('a', { lifecycle: lifecycle({ phase: 'restoring' }) })), 'restoring', 'Restoring…', 'Ada is starting up. Messages will send when they’re ready.'],
    ['starting', fleet(agent('a', { lifecycle: lifecycle() })), 'starting', 'Starting…', 'Ada is starting up. Messages will send when they’re ready.'],
    ['online, no readiness reported', fleet(agent('a')), 'active', 'Active now', null],
    [
      'coordinator out of reach',
      fleet(agent('a', { lifecycle: lifecycle({}, { transportReady: true }) }), { coordinatorReachable: false }),
      'coordinator_unreachable',
      'Status unknown',
      null,
    ],
    ['saved, unreachable', { name: 'Ada', kind: 'saved', routeState: 'unreachable' }, 'unreachable', 'Unreachable', 'Can’t reach Ada. Messages may not get through.'],
    ['saved, reconnecting', { name: 'Ada', kind: 'saved', routeState: 'reconnecting' }, 'route_reconnecting', 'Reconnecting…', 'Connection interrupted — reconnecting…'],
    ['saved, connected', { name: 'Ada', kind: 'saved', routeState: 'connected' }, 'reachable', 'Reachable', null],
    ['saved, never probed', { name: 'Ada', kind: 'saved' }, 'saved', 'Saved Agent', null],
  ];
  it.each(cases)('%s', (_what, input, reason, label, banner) => {
    const a = availability(input);
    expect([a.reason, a.label]).toEqual([reason, label]);
    if (banner !== 'skip') expect(a.banner).toBe(banner);
  });

  it('says how long ago an offline agent was seen', () => {
    const a = availability({ name: 'Ada', kind: 'fleet', row: agent('a', { online: false, lastSeen: Date.now() / 1000 - 3 * 3600 }) });
    expect(a.label).toMatch(/^Active .*3/);
  });
});

describe('status', () => {
  const saved = availability({ name: 'Ada', kind: 'saved' });
  it.each([
    ['connecting', saved, { connecting: true }, 'starting', 'Connecting', 'calm'],
    ['streaming with a task line', saved, { streaming: true, task: '⚙  Reading   the files…' }, 'working', 'Reading the files', 'think'],
    ['streaming without one', saved, { streaming: true, task: '💬 ...' }, 'working', 'On it', 'think'],
    ['needs you', saved, { needsYou: 2 }, 'needs-you', 'Needs you · 2', 'alert'],
    ['saved, never probed', saved, {}, 'free', 'Connected by URL', 'calm'],
    ['unreachable', availability({ name: 'A', kind: 'saved', routeState: 'unreachable' }), {}, 'offline', 'Offline', 'away'],
    ['reachable', availability({ name: 'A', kind: 'saved', routeState: 'connected' }), {}, 'free', 'Free', 'calm'],
    ['admission', { kind: 'unavailable', reason: 'admission_auth', label: '', banner: null }, {}, 'offline', 'AI not connected', 'calm'],
    ['no computer', { kind: 'unavailable', reason: 'no_computer', label: '', banner: null }, {}, 'asleep', 'No computer yet', 'asleep'],
    ['parked', { kind: 'parked', reason: 'parked', label: '', banner: null }, {}, 'asleep', 'Asleep until you message them', 'asleep'],
    ['restoring', { kind: 'reconnecting', reason: 'restoring', label: '', banner: null }, {}, 'starting', 'Waking up', 'calm'],
    ['unknown', { kind: 'unknown', reason: 'status_unavailable', label: '', banner: null }, {}, 'free', 'Status unknown', 'calm'],
  ] as const)('%s', (_w, a, input, state, sentence, mood) => {
    expect(agentStatus(a, input)).toEqual({ state, sentence, mood });
  });

  it('shortens a long task line to 61 characters and an ellipsis', () => {
    const out = shortenTask(`${'word '.repeat(14)}end`);
    expect(Array.from(out)).toHaveLength(62);
    expect(out.endsWith('…')).toBe(true);
    expect(out.slice(0, -1)).toBe(out.slice(0, -1).trimEnd());
  });
});

describe('rosterRowFor', () => {
  const row = (name: string, url: string) => ({ name, displayName: null, url, online: true, lastSeen: null, version: null, lifecycle: null });
  it('finds the first row of a URL, closing slashes aside, and sees a new roster afresh', () => {
    const roster = [row('a', 'https://x/a/'), row('b', 'https://x/b'), row('b2', 'https://x/b/')];
    expect(rosterRowFor(roster, 'https://x/a')?.name).toBe('a');
    expect(rosterRowFor(roster, 'https://x/b//')?.name).toBe('b');
    expect(rosterRowFor(roster, 'https://x/c')).toBeUndefined();
    const next = [row('c', 'https://x/c'), ...roster];
    expect(rosterRowFor(next, 'https://x/c')?.name).toBe('c');
    expect(rosterRowFor(roster, 'https://x/c')).toBeUndefined();
  });
});
