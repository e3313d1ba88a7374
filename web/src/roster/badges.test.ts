import { describe, expect, it } from 'vitest';
import { agentBadges } from './badges';
import type { AgentItem } from './merge';

const fleet: AgentItem = { id: 'https://c.example/a/amy/', name: 'Amy', fleetName: 'amy', online: true, kind: 'fleet' };
const saved: AgentItem = { id: 'https://x.example/', name: 'Saved', online: null, kind: 'saved' };

describe('agent row badges', () => {
  it.each([
    ['nothing unread', {}, {}, {}, { [fleet.id]: 0, [saved.id]: 0 }],
    ['the conversation alone', { [fleet.id]: 2 }, {}, {}, { [fleet.id]: 2, [saved.id]: 0 }],
    ['the stream alone', {}, { amy: 3 }, {}, { [fleet.id]: 3, [saved.id]: 0 }],
    ['the inbox by URL and by roster name', {}, {}, { [fleet.id]: 1, amy: 4 }, { [fleet.id]: 5, [saved.id]: 0 }],
    ['every source at once', { [fleet.id]: 1, [saved.id]: 2 }, { amy: 1 }, { amy: 1, [saved.id]: 1 }, { [fleet.id]: 3, [saved.id]: 3 }],
  ])('%s', (_name, conversation, stream, inbox, expected) => {
    const badge = (_key: string, agentName: string | null | undefined) => (agentName ? ((stream as Record<string, number>)[agentName] ?? 0) : 0);
    expect(agentBadges([fleet, saved], conversation, badge, inbox)).toEqual(expected);
  });

  it('asks the stream with the row id and roster name, none for a saved agent', () => {
    const asked: Array<[string, string | null | undefined]> = [];
    agentBadges([fleet, saved], {}, (key, agentName) => (asked.push([key, agentName]), 0), {});
    expect(asked).toEqual([
      [fleet.id, 'amy'],
      [saved.id, undefined],
    ]);
  });

  it('does not read a roster-name count for an agent without one', () => {
    // A saved agent's name must not pick up a count keyed by that text.
    expect(agentBadges([saved], {}, () => 0, { Saved: 7 })).toEqual({ [saved.id]: 0 });
  });
});
