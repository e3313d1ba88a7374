import { describe, expect, it } from 'vitest';

import {
  approval,
  deckCards,
  deckReducer,
  initialDeck,
  isLocked,
  keyCommand,
  legendText,
  KEY_GUARD_MS,
  LOCK_MS,
  secondsLeft,
  subtitleText,
  swipeResult,
  SWIPE_PX,
  UNDO_MS,
  type DeckKey,
  type DeckState,
} from './deckState';
import { normalizeNeedsYou } from '../model/needsYou';

const items = normalizeNeedsYou({
  items: [
    { id: 'commit', kind: 'run_approval', risk_class: 'external_write', can_decide: true, title: 'Post it', created_at: 1 },
    { id: 'money', kind: 'run_approval', spend_limit_usd: 40, can_decide: true, title: 'Buy ads', created_at: 2 },
    { id: 'low', kind: 'teamwork_decision', can_decide: true, title: 'Pick plan', created_at: 3 },
  ],
});
const byId = (id: string) => items.find((i) => i.id === id)!;
const T = 1_000_000;
const run = (...actions: Parameters<typeof deckReducer>[1][]) => actions.reduce(deckReducer, initialDeck(T));

describe('the deck state', () => {
  it('an approval on hold waits five seconds, hides its card and clears the toast; undo brings the card back', () => {
    const held = run({ type: 'toast', text: 'Declined' }, { type: 'handled', id: 'commit' }, { type: 'hold', item: byId('commit'), now: T + 5 });
    expect(held.pending).toEqual({ item: byId('commit'), at: T + 5 + UNDO_MS });
    expect(held.toast).toBeNull();
    expect(deckCards(items, held, null).cards.map((c) => c.id)).toEqual(['money', 'low']);
    const undone = deckReducer(held, { type: 'undo' });
    expect([undone.pending, undone.handled.has('commit')]).toEqual([null, false]);
    expect(deckCards(items, undone, null).cards.map((c) => c.id)).toEqual(['commit', 'money', 'low']);
  });

  it.each([
    ['undo with nothing pending', { type: 'undo' }],
    ['a flush with nothing pending', { type: 'flushed' }],
    ['a card handled twice', { type: 'handled', id: 'low' }],
    ['the same toast again', { type: 'toast', text: 'Declined' }],
    ['a new first card with no step taken', { type: 'first-changed' }],
  ] as const)('%s changes nothing', (_name, action) => {
    const state = run({ type: 'handled', id: 'low' }, { type: 'toast', text: 'Declined' });
    expect(deckReducer(state, action)).toBe(state);
  });

  it('a send takes the pending approval and locks the deck until it ends', () => {
    const sending = run({ type: 'hold', item: byId('commit'), now: T }, { type: 'send-started' });
    expect([sending.pending, sending.sending, isLocked(sending, T + 10 * LOCK_MS)]).toEqual([null, true, true]);
    expect(isLocked(deckReducer(sending, { type: 'send-ended' }), T + 10 * LOCK_MS)).toBe(false);
  });

  it.each([
    ['fresh', [], T, false],
    ['just locked', [{ type: 'lock', now: T }], T + LOCK_MS - 1, true],
    ['when the lock runs out', [{ type: 'lock', now: T }], T + LOCK_MS, false],
    ['while an approval waits', [{ type: 'hold', item: byId('commit'), now: T }], T + 60_000, true],
  ] as const)('is locked %s: %s', (_name, actions, now, locked) => {
    expect(isLocked(run(...actions), now)).toBe(locked);
  });

  it('shows the card stepped to first, else the one it was opened on, and forgets the step when opened on another', () => {
    expect(deckCards(items, initialDeck(T), 'low').cards.map((c) => c.id)).toEqual(['low', 'commit', 'money']);
    const stepped = run({ type: 'step', id: 'money', now: T });
    expect(deckCards(items, stepped, 'low').cards[0].id).toBe('money');
    expect(deckCards(items, deckReducer(stepped, { type: 'first-changed' }), 'low').cards[0].id).toBe('low');
    expect(deckCards(items, initialDeck(T), 'gone').cards[0].id).toBe('commit');
  });

  it.each([
    ['money', 'confirm'],
    ['commit', 'hold'],
    ['low', 'send'],
  ] as const)('approving a %s card: %s', (id, how) => expect(approval(byId(id))).toBe(how));

  it.each([
    [-SWIPE_PX - 1, 'low', 'snooze'],
    [-SWIPE_PX, 'low', null],
    [SWIPE_PX, 'low', null],
    [SWIPE_PX + 1, 'low', 'approve'],
    [SWIPE_PX + 1, 'commit', 'commit-hint'],
    [SWIPE_PX + 1, 'money', 'money-hint'],
  ] as const)('a swipe of %s px on a %s card: %s', (dx, id, result) => expect(swipeResult(dx, byId(id))).toBe(result));

  it('a swipe never approves a card the user may not decide', () => expect(swipeResult(SWIPE_PX + 1, { ...byId('low'), canDecide: false })).toBeNull());

  it.each([
    [[byId('low')], 'All clear', true, []],
    [[byId('commit'), byId('low')], '2 of 2', true, ['low', 'commit']],
    [[byId('commit'), byId('low')], '2 decisions', false, ['low', 'commit']],
    [[byId('low')], '1 decision', false, ['low']],
  ] as const)('the count of %j', (base, text, panel, shown) => {
    const cards = shown.map(byId);
    expect(subtitleText(cards, base, panel)).toBe(text);
  });

  it.each([
    [UNDO_MS, 5],
    [4_001, 5],
    [4_000, 4],
    [10, 1],
    [-500, 1],
  ])('%s ms before it goes reads %s seconds', (left, seconds) => expect(secondsLeft({ item: byId('commit'), at: T + left }, T)).toBe(seconds));
});

describe('the key legend', () => {
  it.each([
    ['a quick decision, sent at once', 'low', false, 'J K next · previous · A accept · D decline · N not now · esc close'],
    ['a quick decision while another approval waits', 'low', true, 'J K next · previous · A accept · D decline · N not now · Z undo · esc close'],
    ['a commitment, which waits before it is sent', 'commit', false, 'J K next · previous · A approve · D decline · N not now · Z undo · esc close'],
    ['money, approved only by its hold button', 'money', false, 'J K next · previous · D decline · N not now · esc close'],
  ])('offers only what the keys do, in the buttons’ words: %s', (_what, id, pending, legend) => {
    expect(legendText(byId(id), false, pending)).toBe(legend);
  });
});

describe('the deck keys', () => {
  const press = (key: string, more: Partial<DeckKey> = {}): DeckKey => ({
    key,
    repeat: false,
    isComposing: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    target: document.body,
    ...more,
  });
  const seen = (): DeckState => ({ ...initialDeck(T), shownAt: T - KEY_GUARD_MS });
  const context = (over: Partial<Parameters<typeof keyCommand>[1]> = {}) => ({ state: seen(), current: byId('low'), now: T, driving: false, ...over });
  const input = () => Object.assign(document.createElement('input'), { type: 'text' });
  const checkbox = () => Object.assign(document.createElement('input'), { type: 'checkbox' });

  it.each([
    ['a', press('a'), context(), 'approve'],
    ['A', press('A'), context(), 'approve'],
    ['d', press('d'), context(), 'decline'],
    ['n', press('n'), context(), 'not-now'],
    ['j', press('j'), context(), 'next'],
    ['ArrowDown', press('ArrowDown'), context(), 'next'],
    ['k', press('k'), context(), 'previous'],
    ['ArrowUp', press('ArrowUp'), context(), 'previous'],
    ['Escape', press('Escape'), context(), 'close'],
    ['z with nothing pending', press('z'), context(), 'swallow'],
    ['z while an approval waits', press('z'), context({ state: { ...seen(), pending: { item: byId('commit'), at: T } } }), 'undo'],
    ['Escape while an approval waits', press('Escape'), context({ state: { ...seen(), pending: { item: byId('commit'), at: T } } }), 'swallow'],
    ['a just after the card was shown', press('a'), context({ state: initialDeck(T - KEY_GUARD_MS + 1) }), 'swallow'],
    ['a on a money card', press('a'), context({ current: byId('money') }), 'swallow'],
    ['d on a card the user may not decide', press('d'), context({ current: { ...byId('low'), canDecide: false } }), 'swallow'],
    ['n with no card', press('n'), context({ current: null }), 'swallow'],
    ['a held Enter', press('Enter', { repeat: true }), context(), 'prevent'],
    ['a held a', press('a', { repeat: true }), context(), 'ignore'],
    ['a with a modifier', press('a', { ctrlKey: true }), context(), 'ignore'],
    ['a while composing', press('a', { isComposing: true }), context(), 'ignore'],
    ['a typed into a text field', press('a', { target: input() }), context(), 'ignore'],
    ['a on a checkbox', press('a', { target: checkbox() }), context(), 'approve'],
    ['a while driving a computer', press('a'), context({ driving: true }), 'ignore'],
    ['a while the money confirmation is open', press('a'), context({ state: { ...seen(), confirm: byId('money') } }), 'ignore'],
    ['another key', press('x'), context(), 'ignore'],
  ] as const)('%s', (_name, e, c, command) => expect(keyCommand(e, c)).toBe(command));
});
