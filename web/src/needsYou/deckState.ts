// What the deck remembers while it is shown, and every rule that slows a
// hasty hand down, without React: the cards left, the lock after each act,
// the approval that waits to be undone, the toast, the money confirmation
// and which key does what. The deck view dispatches what happened and runs
// what this decides.
import type { NeedsYouItem } from '../model/needsYou';
import { approveLabel } from './labels';

export const LOCK_MS = 700;
export const UNDO_MS = 5_000;
export const HOLD_MS = 900;
export const KEY_GUARD_MS = 300;
export const TOAST_MS = 3_200;
export const SWIPE_PX = 110;

export const FAILED_TEXT = 'That didn’t go through. Try again.';

export type DeckMode = 'panel' | 'dialog';

/** An approval that waits to be undone until `at` (ms since the epoch). */
export interface Pending {
  item: NeedsYouItem;
  at: number;
}

export interface DeckState {
  /** Cards decided or put off while the deck is shown. */
  handled: ReadonlySet<string>;
  pending: Pending | null;
  /** Acts are refused until then (ms since the epoch). */
  lockUntil: number;
  /** A decision is on its way. */
  sending: boolean;
  toast: string | null;
  /** The money card whose confirmation is open. */
  confirm: NeedsYouItem | null;
  /** The card the user stepped to, over the one the deck was opened on. */
  override: string | null;
  /** When the top card was shown; keys wait a moment after that. */
  shownAt: number;
  /**
   * The time the deck was last drawn for: each act and each tick moves it,
   * so the countdown, the lock and the time left redraw.
   */
  now: number;
}

export type DeckAction =
  /** The top card changed. */
  | { type: 'shown'; now: number }
  /** The deck was opened on another card. */
  | { type: 'first-changed' }
  | { type: 'step'; id: string; now: number }
  | { type: 'tick'; now: number }
  /** An act was taken: nothing else is taken until the lock runs out. */
  | { type: 'lock'; now: number }
  | { type: 'handled'; id: string }
  /** An approval that waits `UNDO_MS` before it is sent. */
  | { type: 'hold'; item: NeedsYouItem; now: number }
  | { type: 'undo' }
  /** The pending approval left (sent now, or at close). */
  | { type: 'flushed' }
  | { type: 'send-started' }
  | { type: 'send-ended' }
  | { type: 'toast'; text: string | null }
  | { type: 'confirm'; item: NeedsYouItem | null };

export function initialDeck(now: number): DeckState {
  return { handled: new Set(), pending: null, lockUntil: 0, sending: false, toast: null, confirm: null, override: null, shownAt: now, now };
}

const lockedAt = (now: number) => now + LOCK_MS;

export function deckReducer(state: DeckState, action: DeckAction): DeckState {
  switch (action.type) {
    case 'shown':
      return { ...state, shownAt: action.now, now: action.now };
    case 'first-changed':
      return state.override === null ? state : { ...state, override: null };
    case 'step':
      return { ...state, override: action.id, now: action.now };
    case 'tick':
      return { ...state, now: action.now };
    case 'lock':
      return { ...state, lockUntil: lockedAt(action.now), now: action.now };
    case 'handled':
      return state.handled.has(action.id) ? state : { ...state, handled: new Set(state.handled).add(action.id) };
    case 'hold':
      return { ...state, pending: { item: action.item, at: action.now + UNDO_MS }, toast: null, now: action.now };
    case 'undo': {
      if (!state.pending) return state;
      const handled = new Set(state.handled);
      handled.delete(state.pending.item.id);
      return { ...state, pending: null, handled };
    }
    case 'flushed':
      return state.pending ? { ...state, pending: null } : state;
    case 'send-started':
      return { ...state, pending: null, sending: true };
    case 'send-ended':
      return { ...state, sending: false };
    case 'toast':
      return state.toast === action.text ? state : { ...state, toast: action.text };
    case 'confirm':
      return { ...state, confirm: action.item };
  }
}

export function isLocked(state: DeckState, now: number): boolean {
  return now < state.lockUntil || state.sending || state.pending !== null;
}

function rotate(cards: NeedsYouItem[], id: string | null): NeedsYouItem[] {
  if (!id) return cards;
  const at = cards.findIndex((c) => c.id === id);
  return at > 0 ? [...cards.slice(at), ...cards.slice(0, at)] : cards;
}

/** The cards still to decide, in queue order, and in shown order (the chosen card first). */
export function deckCards(items: readonly NeedsYouItem[], state: DeckState, firstId: string | null): { base: NeedsYouItem[]; cards: NeedsYouItem[] } {
  const base = items.filter((i) => !state.handled.has(i.id) && i.id !== state.pending?.item.id);
  return { base, cards: rotate(base, state.override ?? firstId) };
}

/** What approving a card does: money asks for a confirmation, a commitment waits to be undone. */
export function approval(item: NeedsYouItem): 'confirm' | 'hold' | 'send' {
  if (item.tier === 'money') return 'confirm';
  return item.tier === 'commit' ? 'hold' : 'send';
}

/** What a released swipe does with the top card. */
export function swipeResult(dx: number, item: NeedsYouItem): 'snooze' | 'approve' | 'money-hint' | 'commit-hint' | null {
  if (dx < -SWIPE_PX) return 'snooze';
  if (dx <= SWIPE_PX) return null;
  if (item.tier === 'money') return 'money-hint';
  if (item.tier === 'low' && item.canDecide) return 'approve';
  return item.tier === 'commit' ? 'commit-hint' : null;
}

const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image']);

export function editable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(((target as HTMLInputElement).type || 'text').toLowerCase());
  return false;
}

export type DeckCommand = 'close' | 'next' | 'previous' | 'undo' | 'approve' | 'decline' | 'not-now';

export interface DeckKey {
  key: string;
  repeat: boolean;
  isComposing: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

export interface KeyContext {
  state: DeckState;
  current: NeedsYouItem | null;
  now: number;
  /** The user is driving an agent's computer: keys belong to it. */
  driving: boolean;
}

/**
 * The panel's keys. `ignore` leaves the key alone; `prevent` only keeps a
 * held Enter or Space from pressing a button again; `swallow` takes a key
 * that does nothing now, so it reaches nothing else; a command is run (and
 * the key taken too).
 */
export function keyCommand(e: DeckKey, c: KeyContext): DeckCommand | 'swallow' | 'prevent' | 'ignore' {
  if (c.state.confirm || e.isComposing || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return 'ignore';
  if (editable(e.target) || c.driving) return 'ignore';
  if (e.repeat) return e.key === 'Enter' || e.key === ' ' ? 'prevent' : 'ignore';
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const guardPassed = c.now - c.state.shownAt >= KEY_GUARD_MS;
  const noPending = c.state.pending === null;
  const current = c.current;
  const when = (ok: unknown, command: DeckCommand) => (ok ? command : 'swallow');
  switch (key) {
    case 'Escape':
      return when(noPending, 'close');
    case 'j':
    case 'ArrowDown':
      return 'next';
    case 'k':
    case 'ArrowUp':
      return 'previous';
    case 'z':
      return when(!noPending, 'undo');
    case 'a':
      return when(current && current.canDecide && current.tier !== 'money' && noPending && guardPassed, 'approve');
    case 'd':
      return when(current && current.canDecide && noPending && guardPassed, 'decline');
    case 'n':
      return when(current && noPending && guardPassed, 'not-now');
    default:
      return 'ignore';
  }
}

/** The line under the card: how deciding works here, if anything needs saying. */
export function hintText(current: NeedsYouItem | null, panel: boolean): string | null {
  if (!current) return null;
  if (!current.canDecide) return 'Only an Owner or Admin can decide this';
  if (panel) return { commit: 'Approving sends after 5 seconds, so you can undo', money: 'Money never moves on one click · hold to pay, then confirm', low: null }[current.tier];
  return {
    low: 'Swipe right to approve · left for not now',
    commit: 'Tap after reading · 5 seconds to undo',
    money: 'Money never moves on a swipe · hold to pay',
  }[current.tier];
}

/**
 * The keys the panel offers for this card, each named as its button is.
 * Z is offered only where it undoes something: while an approval waits, or
 * on a card whose approval waits before it is sent; a quick one goes at once.
 */
export function legendText(current: NeedsYouItem, driving: boolean, pending = false): string {
  if (driving) return 'Keys go to the computer you’re driving · give it back to use J, K, A, D, N and Z here';
  const decidable = current.canDecide && current.tier !== 'money';
  const undoable = pending || (current.canDecide && approval(current) === 'hold');
  return ['J K next · previous', decidable ? `A ${approveLabel(current).toLowerCase()}` : null, current.canDecide ? 'D decline' : null, 'N not now', undoable ? 'Z undo' : null, 'esc close']
    .filter(Boolean)
    .join(' · ');
}

/** "All clear", "2 of 5" in the panel, else "3 decisions". */
export function subtitleText(cards: readonly NeedsYouItem[], base: readonly NeedsYouItem[], panel: boolean): string {
  if (cards.length === 0) return 'All clear';
  if (panel && cards.length > 1) return `${base.findIndex((c) => c.id === cards[0].id) + 1} of ${cards.length}`;
  return `${cards.length} ${cards.length === 1 ? 'decision' : 'decisions'}`;
}

/** Whole seconds until the pending approval goes, never below one. */
export function secondsLeft(pending: Pending, now: number): number {
  return Math.max(1, Math.ceil((pending.at - now) / 1000));
}

/** What a swipe that does nothing says instead. */
export function swipeHint(result: 'money-hint' | 'commit-hint', item: NeedsYouItem): string {
  return result === 'money-hint' ? 'Money never moves on a swipe. Hold the button to pay.' : `Read it, then tap ${approveLabel(item)}.`;
}
