import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Deck, type DeckProps } from './Deck';
import { normalizeNeedsYou, type NeedsYouItem } from '../model/needsYou';

const items = normalizeNeedsYou({
  items: [
    { id: 'commit', kind: 'run_approval', risk_class: 'external_write', can_decide: true, title: 'Post it', created_at: 1 },
    { id: 'money', kind: 'run_approval', spend_limit_usd: 40, can_decide: true, title: 'Buy ads', created_at: 2 },
    { id: 'low', kind: 'teamwork_decision', can_decide: true, title: 'Pick plan', created_at: 3 },
  ],
});
const byId = (id: string) => items.find((i) => i.id === id)!;

function show(over: Partial<DeckProps> = {}, list: NeedsYouItem[] = items) {
  const props: DeckProps = {
    items: list,
    firstId: null,
    mode: 'panel',
    lookup: () => null,
    decide: vi.fn(async () => undefined),
    snooze: vi.fn(),
    onAsk: vi.fn(),
    onClose: vi.fn(),
    ownerCheck: vi.fn(async () => true),
    ...over,
  };
  const view = render(<Deck {...props} />);
  return { props, view };
}

const key = (k: string) => act(() => void fireEvent.keyDown(window, { key: k }));
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const toast = () => screen.queryByTestId('deck-toast')?.textContent ?? null;
const currentId = () => screen.queryByTestId('deck-card')?.getAttribute('data-item-id') ?? null;

describe('deck', () => {
  beforeEach(() => vi.useFakeTimers({ now: 5_000_000 }));
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('ignores A within 300 ms of a card being shown; J moves at once', async () => {
    const { props } = show({}, [byId('commit'), byId('low')]);
    expect(currentId()).toBe('commit');
    key('j');
    expect(currentId()).toBe('low');
    key('a');
    expect(props.decide).not.toHaveBeenCalled();
    await wait(300);
    key('a');
    expect(props.decide).toHaveBeenCalledWith(byId('low'), true);
  });

  it('waits 5 s before sending a commit approval; Z undoes it and nothing is sent', async () => {
    const { props } = show({}, [byId('commit')]);
    await wait(300);
    key('a');
    expect(toast()).toContain('Sending in 5 seconds');
    await wait(1_000);
    expect(toast()).toContain('Sending in 4 seconds');
    key('Escape');
    expect(props.onClose).not.toHaveBeenCalled();
    key('z');
    expect(toast()).toBe('Undone · nothing was sent');
    expect(currentId()).toBe('commit');
    await wait(10_000);
    expect(props.decide).not.toHaveBeenCalled();
  });

  it('sends the commit approval once when its time comes, and at once on close', async () => {
    const first = show({}, [byId('commit')]);
    await wait(300);
    key('a');
    await wait(4_999);
    expect(first.props.decide).not.toHaveBeenCalled();
    await wait(1);
    await act(async () => undefined);
    expect(toast()).toBe('Approved');
    await wait(10_000);
    expect(first.props.decide).toHaveBeenCalledTimes(1);
    cleanup();
    const second = show({}, [byId('commit')]);
    await wait(300);
    key('a');
    second.view.unmount();
    expect(second.props.decide).toHaveBeenCalledTimes(1);
  });

  it('ignores a second act within the 700 ms lock', async () => {
    const { props } = show({}, [byId('low'), { ...byId('low'), id: 'low2' }]);
    await wait(300);
    key('d');
    await act(async () => undefined);
    key('d');
    expect(props.decide).toHaveBeenCalledTimes(1);
    await wait(700);
    key('d');
    expect(props.decide).toHaveBeenCalledTimes(2);
  });

  it('never pays on A; the hold opens the confirmation and the owner check decides', async () => {
    const ownerCheck = vi.fn(async () => false);
    const { props } = show({ ownerCheck }, [byId('money')]);
    await wait(300);
    key('a');
    expect(screen.queryByTestId('money-confirm')).toBeNull();
    const hold = screen.getByTestId('deck-hold');
    expect(hold.textContent).toContain('Hold to pay $40');
    fireEvent.pointerDown(hold);
    await wait(899);
    expect(screen.queryByTestId('money-confirm')).toBeNull();
    await wait(1);
    expect(screen.getByTestId('money-confirm')).toBeTruthy();
    // The click that ends the hold is not a second tap.
    fireEvent.pointerUp(hold);
    fireEvent.click(hold);
    await act(async () => void fireEvent.click(screen.getByText('Confirm and pay')));
    expect(ownerCheck).toHaveBeenCalledWith('Approve: Buy ads');
    expect(toast()).toBe('Not approved · nothing was paid');
    expect(props.decide).not.toHaveBeenCalled();
    await wait(800);
    ownerCheck.mockResolvedValue(true);
    fireEvent.click(screen.getByTestId('deck-hold'));
    await act(async () => void fireEvent.click(screen.getByText('Confirm and pay')));
    expect(props.decide).toHaveBeenCalledWith(byId('money'), true);
  });

  it('shows a failed decision in its toast and keeps the card out of this deck', async () => {
    const decide = vi.fn(async () => {
      throw 'decide returned 409 Conflict';
    });
    show({ decide }, [byId('low')]);
    await wait(300);
    await act(async () => void fireEvent.click(screen.getByTestId('deck-decline')));
    expect(toast()).toBe('decide returned 409 Conflict');
    expect(currentId()).toBeNull();
    await wait(3_200);
    expect(toast()).toBeNull();
  });

  it('puts a card off with N and offers no decision on a card the user may not decide', async () => {
    const blocked = { ...byId('low'), canDecide: false };
    const { props } = show({}, [blocked]);
    expect(screen.queryByTestId('deck-approve')).toBeNull();
    expect(screen.getByText('Only an Owner or Admin can decide this')).toBeTruthy();
    await wait(300);
    key('n');
    expect(props.snooze).toHaveBeenCalledWith(blocked);
    expect(toast()).toBe('Not now · The Agent will ask again later');
  });

  it('leaves no timer running once it is gone', async () => {
    const { view } = show({}, [byId('low'), byId('commit'), byId('money')]);
    await wait(300);
    key('d');
    await act(async () => undefined);
    expect(toast()).toBe('Declined');
    await wait(700);
    key('n');
    expect(toast()).toBe('Not now · The Agent will ask again later');
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('leaves keys to the computer being driven', async () => {
    const { props } = show({ driving: true }, [byId('low')]);
    await wait(300);
    key('d');
    expect(props.decide).not.toHaveBeenCalled();
    expect(screen.getByTestId('deck-legend').textContent).toContain('Keys go to the computer you’re driving');
  });
});
