import { describe, expect, it } from 'vitest';

import { decisionLines, readRounds, roundAgentIds, roundHeadline } from './decisions';

describe('agents of a round', () => {
  it('takes bidders, then the floor, then deliveries, each once', () => {
    const round = {
      bids: { b: { want: true }, a: { want: false } },
      floor: ['c', 'a'],
      delivery: [{ id: 'd' }, { id: 'b' }, { id: 'c' }],
    };
    expect(roundAgentIds(round)).toEqual(['b', 'a', 'c', 'd']);
  });

  it('reads an answer without decisions as no rounds', () => {
    expect(readRounds({})).toEqual([]);
    expect(readRounds(null)).toEqual([]);
    expect(readRounds({ decisions: [{ id: 1 }, 'x'] })).toEqual([{ id: 1 }]);
  });
});

describe('outcome lines', () => {
  const one = (round: object) => decisionLines({ bids: { x: { want: true } }, ...round })[0];
  it.each([
    ['stopped by the agent', { delivery: [{ id: 'x', completed: false, reason: 'agent_canceled' }] }, 'Response stopped · draft kept', 'warning'],
    ['unfinished', { delivery: [{ id: 'x', completed: false, delivered: true }] }, 'Response did not finish · draft kept', 'warning'],
    ['posted', { delivery: [{ id: 'x', delivered: true, completed: true }] }, 'Posted a reply', 'done'],
    ['not admitted', { delivery: [{ id: 'x', reason: 'runtime_not_admitted' }] }, 'Could not start · check the Agent’s AI setup', 'warning'],
    ['nothing to add', { delivery: [{ id: 'x', reason: 'nothing_to_add' }] }, 'Finished without another reply', 'warning'],
    ['no reply', { delivery: [{ id: 'x', reason: 'completed_without_reply' }] }, 'Finished without another reply', 'warning'],
    ['over budget', { delivery: [{ id: 'x', reason: 'over_budget' }] }, 'Could not reply · spending limit reached', 'warning'],
    ['share duplicate', { delivery: [{ id: 'x', reason: 'redundant_after_share' }] }, 'Repeated message left out', 'warning'],
    ['autonomous duplicate', { delivery: [{ id: 'x', reason: 'duplicate_without_human_turn' }] }, 'Repeated message left out', 'warning'],
    ['unknown reason', { delivery: [{ id: 'x', reason: 'weird' }] }, 'Reply not confirmed · check progress before retrying', 'warning'],
    ['deduped', { trace: [{ id: 'x', outcome: 'deduped', agreed_with: 'Ada' }] }, 'Left room for Ada', 'muted'],
    ['deduped, nobody named', { trace: [{ id: 'x', outcome: 'deduped' }] }, 'Left room for another teammate', 'muted'],
    ['errored', { trace: [{ id: 'x', outcome: 'errored' }] }, 'Participation check unavailable', 'muted'],
    ['speak', { trace: [{ id: 'x', outcome: 'speak' }] }, 'Asked to reply · delivery not yet confirmed', 'muted'],
    ['promoted', { trace: [{ id: 'x', outcome: 'promoted_min1' }] }, 'Asked to reply · delivery not yet confirmed', 'muted'],
    ['required', { trace: [{ id: 'x', outcome: 'required_all' }] }, 'Asked to reply · delivery not yet confirmed', 'muted'],
    ['defer', { trace: [{ id: 'x', outcome: 'defer' }] }, 'Chose to leave room for others', 'muted'],
    ['held over', { trace: [{ id: 'x', outcome: 'held_over' }] }, 'Chose to leave room for others', 'muted'],
    ['bid without want', { bids: { x: { want: false } } }, 'Chose to leave room for others', 'muted'],
    ['speak wins over a bid without want', { bids: { x: { want: false } }, trace: [{ id: 'x', outcome: 'speak' }] }, 'Asked to reply · delivery not yet confirmed', 'muted'],
    ['nothing known', {}, 'No participation decision received', 'muted'],
  ])('%s', (_name, round, text, tone) => {
    expect(one(round)).toEqual({ agentId: 'x', text, tone });
  });

  it('reads the delivery before the trace', () => {
    expect(one({ delivery: [{ id: 'x', delivered: true }], trace: [{ id: 'x', outcome: 'errored' }] }).text).toBe('Posted a reply');
  });
});

describe('round headline', () => {
  const time = (ts: number) => `T${ts}`;
  it.each([
    [
      'two posted and one not',
      {
        ts: 5,
        by_human: true,
        delivery: [
          { id: 'a', delivered: true },
          { id: 'b', delivered: true },
          { id: 'c', delivered: false },
        ],
      },
      true,
      'Latest · T5 · Your message · 2 posted · 1 not posted',
    ],
    ['a team follow-up with everyone asked', { ts: 7, required_participation: true, delivery: [] }, false, 'T7 · Team follow-up · Everyone asked to reply · 0 posted'],
    ['all posted', { ts: 1, by_human: false, delivery: [{ id: 'a', delivered: true }] }, false, 'T1 · Team follow-up · 1 posted'],
  ])('%s', (_name, round, first, expected) => {
    expect(roundHeadline(round, first, time)).toBe(expected);
  });
});
