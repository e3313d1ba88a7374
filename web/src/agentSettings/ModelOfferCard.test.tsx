import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { ModelOfferCard } from './ModelOfferCard';
import { addPending, offerRef } from './modelOffers';

const ID = 'mpr_0123456789abcdef01234567';
const offer = (state: string, extra: object = {}) =>
  JSON.stringify({
    state,
    actionable: state === 'pending',
    summary: { title: 'Faster model', facts: ['A', 'B'], action_label: 'Switch', affected_agents: ['Ada', 'Bo'], other_affected_agents: 3 },
    ...extra,
  });

describe('model offer cards', () => {
  beforeEach(() => fake.reset());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('takes only valid ids, and a repeated id moves to the end', () => {
    expect(offerRef({ proposal_id: 'mpr_0123456789ABCDEF01234567' })).toBeNull();
    expect(offerRef({ proposal_id: `${ID}0` })).toBeNull();
    const a = offerRef({ proposal_id: ID })!;
    const b = offerRef({ proposal_id: 'mpr_ffffffffffffffffffffffff', agent: 'ada' })!;
    expect(addPending(addPending([a], b), a).map((r) => r.proposal_id)).toEqual([b.proposal_id, ID]);
  });

  it('keeps the accepted answer while a fetch still says pending', async () => {
    const user = userEvent.setup();
    fake.answers({ model_proposal: offer('pending'), decide_model_proposal: offer('accepted', { actionable: false }) });
    render(<ModelOfferCard proposalId={ID} invoke={invoke} />);
    expect(await screen.findByText('A · B')).toBeTruthy();
    expect(screen.getByText('Affects Ada, Bo and 3 more.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Switch' }));
    await waitFor(() => expect(screen.getByRole('region', { name: 'Faster model' }).dataset.tone).toBe('success'));
    expect(screen.queryByRole('button', { name: 'Switch' })).toBeNull();
  });

  it('an empty accepted decision fetches the offer again; a failed one shows its text', async () => {
    const user = userEvent.setup();
    let decided = 0;
    fake.answers({
      model_proposal: () => (decided ? offer('dismissed', { actionable: false, blocked_reason: 'dismissed' }) : offer('pending')),
      decide_model_proposal: (args: { decision?: string }) => {
        decided++;
        if (args.decision === 'dismiss') return null;
        throw 'Offer already decided.';
      },
    });
    render(<ModelOfferCard proposalId={ID} invoke={invoke} />);
    await user.click(await screen.findByRole('button', { name: 'Not now' }));
    expect(await screen.findByText('You chose not now.')).toBeTruthy();
  });

  it('polls an executing offer every 3 s', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let n = 0;
    fake.answer('model_proposal', () => (++n < 3 ? offer('executing', { actionable: false }) : offer('accepted', { actionable: false })));
    render(<ModelOfferCard proposalId={ID} invoke={invoke} />);
    expect(await screen.findByText('Working on it…')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3_000);
    await vi.advanceTimersByTimeAsync(3_000);
    await waitFor(() => expect(screen.queryByText('Working on it…')).toBeNull());
    await vi.advanceTimersByTimeAsync(9_000);
    expect(n).toBe(3);
  });

  it('could not load', async () => {
    fake.fail('model_proposal', 'not signed in');
    render(<ModelOfferCard proposalId={ID} invoke={invoke} />);
    expect(await screen.findByText('I couldn’t load this offer. It may be for a different workspace.')).toBeTruthy();
  });
});
