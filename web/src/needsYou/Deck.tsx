// The deck: the needs-you queue one card at a time. Everything here slows a
// hasty hand down: each act locks the deck for a moment, keys wait until a
// card has been seen, an approval that acts for the user waits five seconds
// to be undone, and money moves only through a hold or tap, a confirmation
// and the owner check. The rules live in `deckState`; this view runs them.
import { useCallback, useEffect, useEffectEvent, useRef } from 'react';

import { Button } from '../components/ui/button';
import { cn } from '../lib/cn';
import { useStoreReducer } from '../lib/snapshotStore';
import { useTimers } from '../lib/timers';
import { useLatest } from '../lib/useLatest';
import { HoldButton, MoneyConfirm, PanelCard, SwipeCard, TouchCard, type AgentInfo } from './DeckCards';
import { DeckHeader, DeckToast, EmptyDeck, PanelActions, TouchActions, type CardActions } from './DeckParts';
import {
  approval,
  deckCards,
  deckReducer,
  FAILED_TEXT,
  hintText,
  initialDeck,
  isLocked,
  keyCommand,
  legendText,
  LOCK_MS,
  secondsLeft,
  subtitleText,
  swipeHint,
  swipeResult,
  TOAST_MS,
  UNDO_MS,
  type DeckCommand,
  type DeckMode,
} from './deckState';
import { approveLabel, successText } from './labels';
import { errorText } from '../bridge';
import type { NeedsYouItem } from '../model/needsYou';

export type { AgentInfo } from './DeckCards';
export type { DeckMode } from './deckState';
export type Haptic = 'success' | 'selection' | 'warning';

export interface DeckProps {
  items: readonly NeedsYouItem[];
  firstId: string | null;
  mode: DeckMode;
  lookup(item: NeedsYouItem): AgentInfo | null;
  decide(item: NeedsYouItem, approve: boolean): Promise<void>;
  snooze(item: NeedsYouItem): void;
  onAsk(item: NeedsYouItem): void;
  onClose(): void;
  ownerCheck(reason: string): Promise<boolean>;
  haptic?(kind: Haptic): void;
  /** The user is driving an agent's computer: keys belong to it. */
  driving?: boolean;
}

export function Deck({ items, firstId, mode, lookup, decide, snooze, onAsk, onClose, ownerCheck, haptic, driving = false }: DeckProps) {
  const panel = mode === 'panel';
  const [state, dispatch, latest] = useStoreReducer(deckReducer, () => initialDeck(Date.now()));
  const timers = useTimers();
  const rootRef = useRef<HTMLDivElement>(null);
  // An approval sent after its wait, or as the deck goes, uses the decide of that moment.
  const decideRef = useLatest(decide);

  useEffect(() => dispatch({ type: 'first-changed' }), [firstId, dispatch]);

  const { base, cards } = deckCards(items, state, firstId);
  const current = cards[0] ?? null;
  const currentId = current?.id ?? null;
  useEffect(() => dispatch({ type: 'shown', now: Date.now() }), [currentId, dispatch]);

  const lock = () => {
    dispatch({ type: 'lock', now: Date.now() });
    // Draw the actions enabled again once the lock runs out.
    timers.set('lock', () => dispatch({ type: 'tick', now: Date.now() }), LOCK_MS + 1);
  };

  const showToast = (text: string) => {
    dispatch({ type: 'toast', text });
    timers.set('toast', () => dispatch({ type: 'toast', text: null }), TOAST_MS);
  };

  const send = async (item: NeedsYouItem, approve: boolean) => {
    timers.clear('pending');
    dispatch({ type: 'send-started' });
    let text: string;
    try {
      await decideRef.current(item, approve);
      haptic?.(approve ? 'success' : 'selection');
      text = approve ? successText(item) : 'Declined';
    } catch (failure) {
      haptic?.('warning');
      text = errorText(failure, { record: 'message', missing: '' }).trim() || FAILED_TEXT;
    }
    dispatch({ type: 'send-ended' });
    if (!timers.alive()) return;
    showToast(text);
    lock();
  };

  // A pending approval never waits past the deck: it goes at once, quietly.
  const flushPending = useCallback(() => {
    const waiting = latest().pending;
    if (!waiting) return;
    timers.clear('pending');
    dispatch({ type: 'flushed' });
    void decideRef.current(waiting.item, true).catch(() => undefined);
  }, [latest, timers, dispatch, decideRef]);

  useEffect(() => flushPending, [flushPending]);

  // The countdown of a pending approval.
  const pending = state.pending;
  useEffect(() => {
    if (!pending) return;
    const timer = setInterval(() => dispatch({ type: 'tick', now: Date.now() }), 1_000);
    return () => clearInterval(timer);
  }, [pending, dispatch]);

  const close = () => {
    flushPending();
    onClose();
  };

  const lockedNow = () => isLocked(latest(), Date.now());

  const act = (item: NeedsYouItem | null, approve: boolean) => {
    if (!item || lockedNow() || !item.canDecide) return;
    lock();
    const how = approve ? approval(item) : 'send';
    if (how === 'confirm') {
      dispatch({ type: 'confirm', item });
      return;
    }
    dispatch({ type: 'handled', id: item.id });
    if (how === 'hold') {
      dispatch({ type: 'hold', item, now: Date.now() });
      timers.clear('toast');
      const waiting = latest().pending;
      timers.set('pending', () => latest().pending === waiting && void send(item, true), UNDO_MS);
      return;
    }
    void send(item, approve);
  };

  const undo = () => {
    if (!latest().pending) return;
    timers.clear('pending');
    dispatch({ type: 'undo' });
    showToast('Undone · nothing was sent');
  };

  const sendNow = () => {
    const waiting = latest().pending;
    if (waiting) void send(waiting.item, true);
  };

  const nameOf = (item: NeedsYouItem) => lookup(item)?.name ?? item.agent;

  const notNow = (item: NeedsYouItem | null) => {
    if (!item || lockedNow()) return;
    lock();
    dispatch({ type: 'handled', id: item.id });
    snooze(item);
    showToast(`Not now · ${nameOf(item) || 'The Agent'} will ask again later`);
  };

  const ask = (item: NeedsYouItem | null) => {
    if (!item || lockedNow()) return;
    close();
    onAsk(item);
  };

  const confirmMoney = async (item: NeedsYouItem) => {
    dispatch({ type: 'confirm', item: null });
    let passed: boolean;
    try {
      passed = await ownerCheck(`Approve: ${item.title}`);
    } catch {
      passed = false;
    }
    if (!timers.alive()) return;
    if (!passed) {
      showToast('Not approved · nothing was paid');
      return;
    }
    dispatch({ type: 'handled', id: item.id });
    void send(item, true);
  };

  const step = (by: 1 | -1) => {
    if (cards.length < 2) return;
    dispatch({ type: 'step', id: (by === 1 ? cards[1] : cards[cards.length - 1]).id, now: Date.now() });
  };

  const swiped = (item: NeedsYouItem, dx: number) => {
    const result = swipeResult(dx, item);
    if (result === 'snooze') notNow(item);
    else if (result === 'approve') act(item, true);
    else if (result) showToast(swipeHint(result, item));
  };

  // Keys, in the panel only.
  const onKey = useEffectEvent((e: KeyboardEvent) => {
    const command = keyCommand(e, { state: latest(), current, now: Date.now(), driving });
    if (command === 'ignore') return;
    e.preventDefault();
    if (command === 'prevent') return;
    e.stopPropagation();
    if (command === 'swallow') return;
    const run: Record<DeckCommand, () => void> = {
      close,
      next: () => step(1),
      previous: () => step(-1),
      undo,
      approve: () => act(current, true),
      decline: () => act(current, false),
      'not-now': () => notNow(current),
    };
    run[command]();
  });

  useEffect(() => {
    if (!panel) return;
    rootRef.current?.focus({ preventScroll: true });
    const listener = (e: KeyboardEvent) => onKey(e);
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  }, [panel]);

  const locked = isLocked(state, state.now);
  const info = current ? lookup(current) : null;
  const hint = hintText(current, panel);

  const actions: CardActions | null = current && {
    item: current,
    locked,
    approve: current.canDecide ? (
      current.tier === 'money' ? (
        <HoldButton label={approveLabel(current)} disabled={locked} onAct={() => act(current, true)} />
      ) : (
        <Button type="button" disabled={locked} onClick={() => act(current, true)} data-testid="deck-approve">
          {approveLabel(current)}
          {panel && <kbd className="ml-1 font-mono text-xs opacity-70">A</kbd>}
        </Button>
      )
    ) : null,
    decline: () => act(current, false),
    notNow: () => notNow(current),
    ask: () => ask(current),
  };

  return (
    <div
      ref={rootRef}
      tabIndex={-1}
      role="region"
      aria-label="Needs you"
      data-testid="needs-you-deck"
      data-mode={mode}
      className={cn('flex h-full flex-col bg-background focus:outline-none', panel ? 'p-6' : 'p-4')}
    >
      <DeckHeader panel={panel} subtitle={subtitleText(cards, base, panel)} canStep={cards.length > 1} onStep={step} onClose={close} />

      {current && actions ? (
        <div className="mx-auto mt-6 w-full max-w-xl">
          <div className="relative">
            {panel ? (
              <PanelCard item={current} info={info} now={state.now} />
            ) : (
              <SwipeCard key={current.id} item={current} onRelease={(dx) => swiped(current, dx)}>
                <TouchCard item={current} info={info} />
              </SwipeCard>
            )}
            {cards.slice(1, 3).map((c, i) => (
              <div key={c.id} aria-hidden className="absolute inset-x-4 -z-10 h-4 rounded-b-2xl border border-border bg-card" style={{ bottom: -8 * (i + 1) }} />
            ))}
          </div>
          {hint && <p className="mt-4 text-center text-xs text-muted-foreground">{hint}</p>}
          {panel ? <PanelActions {...actions} agentName={nameOf(current)} legend={legendText(current, driving, pending !== null)} /> : <TouchActions {...actions} />}
        </div>
      ) : (
        <EmptyDeck panel={panel} onClose={close} />
      )}

      <DeckToast seconds={pending ? secondsLeft(pending, state.now) : null} toast={state.toast} onUndo={undo} onSendNow={sendNow} />

      <MoneyConfirm
        item={state.confirm}
        panel={panel}
        agentName={state.confirm ? nameOf(state.confirm) : ''}
        onCancel={() => {
          dispatch({ type: 'confirm', item: null });
          rootRef.current?.focus({ preventScroll: true });
        }}
        onConfirm={(item) => void confirmMoney(item)}
      />
    </div>
  );
}
