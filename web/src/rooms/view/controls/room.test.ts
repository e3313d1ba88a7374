import { describe, expect, it } from 'vitest';

import type { MyAgent } from '../../../model/account';
import { addableAgents, initials, memberRole, moreMenu, roomFacts } from './room';

const labels = (room: object | null, mode: 'timeline' | 'field' = 'timeline', history = false, pausing = false) =>
  moreMenu(roomFacts(room as never), mode, history, pausing).map((e) => (e.disabled ? `${e.label} (off)` : e.label || '—'));

describe('More menu', () => {
  it.each([
    ['an open room', {}, 'timeline', false, false, ['Members', 'Pause Agents', 'Team overview', 'Show decisions', 'Archive Room', 'Close Room', '—', 'Delete Room']],
    [
      'a paused room while a pause runs',
      { paused: true },
      'timeline',
      true,
      true,
      ['Members', 'Resume Agents (off)', 'Team overview', 'Hide decisions', 'Archive Room', 'Close Room', '—', 'Delete Room'],
    ],
    ['the field view', {}, 'field', false, false, ['Members', 'Pause Agents', 'Back to chat', 'Archive Room', 'Close Room', '—', 'Delete Room']],
    ['an archived room', { archived: true }, 'timeline', false, false, ['Members', 'Team overview', 'Show decisions', 'Unarchive Room', 'Close Room', '—', 'Delete Room']],
    ['a closed room', { status: 'closed' }, 'timeline', false, false, ['Members', 'Team overview', 'Show decisions', 'Archive Room', '—', 'Delete Room']],
    ['a hosted room', { external: true }, 'timeline', false, false, []],
  ] as const)('%s', (_name, room, mode, history, pausing, expected) => {
    expect(labels(room, mode, history, pausing)).toEqual(expected);
  });

  it('is empty before the room has loaded', () => {
    expect(labels(null)).toEqual([]);
  });
});

const agent = (name: string, over: Partial<MyAgent> = {}): MyAgent => ({
  name,
  displayName: null,
  url: `https://x/a/${name}`,
  online: true,
  lastSeen: null,
  version: null,
  lifecycle: null,
  ...over,
});

const parked = {
  version: 1,
  phase: 'parked',
  readiness: { online: false, authReady: false, transportReady: false, turnAdmitted: null, connectionState: null, durability: '' },
  evidence: { runtimeAdmissionReasonCodes: [], featureDegradationCodes: [], observedAt: null, runtimeBootId: null, placementGeneration: null },
  placement: { desiredKind: null, generation: 0 },
  authStatus: null,
};

describe('members', () => {
  it('offers roster agents that are not members, marking those without a computer', () => {
    const room = {
      members: [
        { id: 'ada', kind: 'agent' },
        { id: 'bob', kind: 'human' },
      ],
    };
    const roster = [agent('ada'), agent('bob', { displayName: 'Bobby' }), agent('cy', { lifecycle: parked })];
    expect(addableAgents(roster, room).map((a) => [a.agent.name, a.label, a.noComputer])).toEqual([
      ['bob', 'Bobby', false],
      ['cy', 'cy', true],
    ]);
  });

  it.each([
    [{ id: 'a', kind: 'agent' as const, display: 'A', org: '' }, 'Agent'],
    [{ id: 'p', kind: 'human' as const, display: 'P', org: 'Acme' }, 'Person · Acme'],
  ])('role of %j', (m, expected) => {
    expect(memberRole(m)).toBe(expected);
  });

  it.each([
    ['Ada Lovelace King', 'AL'],
    ['  élan ', 'É'],
    ['', '·'],
  ])('initials of %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});
