import { describe, expect, it } from 'vitest';

import { contractBand, obligationArgs } from './contract';

const contract = {
  mode: 'lead_and_review',
  state: 'active',
  objective: 'Ship the launch plan',
  lead_agent_id: 'ada',
  phase: 'final_review',
  version: 7,
  obligations: [
    { id: 'o1', phase: 'final_review', kind: 'review', state: 'satisfied', assignee_id: 'bob' },
    { id: 'o2', phase: 'final_review', kind: 'sign_off', state: 'blocked', assignee_id: 'cy', blocked_reason: 'No evidence' },
    { id: 'o3', phase: 'final_review', kind: 'check', state: 'blocked', assignee_id: 'dee' },
    { id: 'o4', phase: 'draft', kind: 'draft', state: 'blocked', assignee_id: 'eve' },
    { id: 'o5', phase: 'final_review', kind: 'vote', state: 'open', assignee_id: 'fay' },
  ],
  config: { tally: { yes: 3, no: 1 }, winner_labels: ['yes'] },
};

describe('contract band', () => {
  it('shows the current phase only, with blocked steps and the tally', () => {
    expect(contractBand(contract)).toEqual({
      heading: 'lead and review · active',
      objective: 'Ship the launch plan',
      lead: 'Lead: ada',
      phase: 'Phase: final review',
      chips: [
        { id: 'o1', text: 'bob · review · satisfied', title: 'review', tone: 'satisfied' },
        { id: 'o2', text: 'cy · sign_off · blocked', title: 'No evidence', tone: 'blocked' },
        { id: 'o3', text: 'dee · check · blocked', title: 'check', tone: 'blocked' },
        { id: 'o5', text: 'fay · vote · open', title: 'vote', tone: 'other' },
      ],
      blocked: [
        { id: 'o2', text: 'cy: No evidence' },
        { id: 'o3', text: 'dee: This required step could not be verified.' },
      ],
      tally: 'Tally: yes 3 · no 1 · Winner: yes',
    });
  });

  it.each([
    ['no config', { config: undefined }, null],
    ['a tally without winners', { config: { tally: { a: 1 }, winner_labels: [] } }, 'Tally: a 1'],
    ['winners without a tally', { config: { winner_labels: ['a'] } }, null],
  ])('tally: %s', (_name, over, tally) => {
    expect(contractBand({ ...contract, ...over }).tally).toBe(tally);
  });

  it('reads an unassigned lead', () => {
    expect(contractBand({ phase: 'p' }).lead).toBe('Lead: unassigned');
  });
});

describe('obligation update', () => {
  it.each([
    ['waive', { version: 7 }, undefined, { expectedVersion: 7, reason: 'Waived by the Room controller', assigneeId: '' }],
    ['retry', { version: 0 }, undefined, { expectedVersion: 0, reason: '', assigneeId: '' }],
    ['reassign', null, 'ada', { expectedVersion: null, reason: '', assigneeId: 'ada' }],
    ['retry', { version: 'x' }, undefined, { expectedVersion: null, reason: '', assigneeId: '' }],
  ])('%s with %j', (action, c, assignee, expected) => {
    expect(obligationArgs('r1', c, action, 'o2', assignee)).toEqual({ roomId: 'r1', obligationId: 'o2', action, ...expected });
  });
});
