// The deck: the needs-you queue one card at a time. Everything here slows a
// hasty hand down: each act locks the deck for a moment, keys wait until a
// card has been seen, an approval that acts for the user waits five seconds
// to be undone, and money moves only through a hold or tap, a confirmation
// and the owner check.
import { ChevronLeft, CircleDollarSign, Clock, Lock, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import type { MyAgent } from '../account/types';
import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/dialog';
import { AgentAvatar } from '../layout/AgentAvatar';
import { cn } from '../lib/cn';
import type { NeedsYouItem } from './model';
import { approveLabel, clockText, holdLabel, kindLabel, panelTimeLeft, successText, TIER_CHIP, wordsLabel } from './labels';

export const LOCK_MS = 700;
export const UNDO_MS = 5_000;
export const HOLD_MS = 900;
export const KEY_GUARD_MS = 300;
export const TOAST_MS = 3_200;
export const SWIPE_PX = 110;
const DRAG_START_PX = 8;
const SWIPE_TAG_PX = 20;
const GUARDED_PULL_PX = 40;

export const FAILED_TEXT = 'That didn’t go through. Try again.';

export type DeckMode = 'panel' | 'dialog';
export type Haptic = 'success' | 'selection' | 'warning';

export interface AgentInfo {
  name: string;
  agent: MyAgent | null;
}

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

interface Pending {
  item: NeedsYouItem;
  at: number;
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

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has(((target as HTMLInputElement).type || 'text').toLowerCase());
  return false;
}

function rotate(cards: NeedsYouItem[], id: string | null): NeedsYouItem[] {
  if (!id) return cards;
  const at = cards.findIndex((c) => c.id === id);
  return at > 0 ? [...cards.slice(at), ...cards.slice(0, at)] : cards;
}

/** The approve control of a money card: held for 900 ms, or tapped. */
export function HoldButton({ label, onAct, disabled, className }: { label: string; onAct(): void; disabled: boolean; className?: string }) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const completed = useRef(false);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);
  return (
    <Button
      type="button"
      disabled={disabled}
      className={className}
      aria-label={`${label}. Hold, or tap to confirm`}
      data-testid="deck-hold"
      onPointerDown={() => {
        stop();
        completed.current = false;
        timer.current = setTimeout(() => {
          timer.current = null;
          completed.current = true;
          onAct();
        }, HOLD_MS);
      }}
      onPointerUp={() => {
        stop();
        // Only the click that follows this release belongs to the hold.
        if (completed.current) setTimeout(() => (completed.current = false), 0);
      }}
      onPointerLeave={stop}
      onPointerCancel={stop}
      onClick={() => {
        if (completed.current) {
          completed.current = false;
          return;
        }
        stop();
        onAct();
      }}
    >
      <CircleDollarSign aria-hidden />
      {holdLabel(label)}
    </Button>
  );
}

function Rows({ item, words }: { item: NeedsYouItem; words: string | null }) {
  return (
    <dl className="mt-4 grid gap-3 text-sm">
      {item.why && (
        <div>
          <dt className="text-xs font-medium text-muted-foreground">{words ?? 'Why it needs you'}</dt>
          <dd>{item.why}</dd>
        </div>
      )}
      {item.changes.length > 0 && (
        <div>
          <dt className="text-xs font-medium text-muted-foreground">What changes</dt>
          <dd>
            <ul className="list-disc pl-5">
              {item.changes.map((c, i) => (
                <li key={i}>{c}</li>
              ))}
            </ul>
          </dd>
        </div>
      )}
      {item.facts.map((f) => (
        <div key={f.label} className="flex justify-between gap-4">
          <dt className="text-muted-foreground">{f.label}</dt>
          <dd className="font-medium">{f.value}</dd>
        </div>
      ))}
    </dl>
  );
}

function Face({ info, size }: { info: AgentInfo | null; size: number }) {
  if (info?.agent) return <AgentAvatar agent={info.agent} size={size} />;
  return (
    <span aria-hidden className="inline-flex shrink-0 items-center justify-center rounded-full bg-muted text-muted-foreground" style={{ width: size, height: size }}>
      <Sparkles size={size / 2} />
    </span>
  );
}

function PanelCard({ item, info, now }: { item: NeedsYouItem; info: AgentInfo | null; now: number }) {
  const name = info?.name ?? item.agent;
  const left = panelTimeLeft(item.expiresAtMs, now);
  return (
    <article data-testid="deck-card" data-item-id={item.id} className="rounded-2xl border border-border bg-card p-5 shadow-sm">
      <header className="flex items-center gap-3">
        <Face info={info} size={36} />
        <div className="min-w-0 flex-1">
          <div className="truncate font-medium">{name || 'An Agent'}</div>
          <div className="truncate text-xs text-muted-foreground">
            {item.createdAtMs > 0 && `Asked ${clockText(item.createdAtMs)} · `}
            {kindLabel(item)}
          </div>
        </div>
        <span className="rounded-full bg-muted px-2 py-0.5 text-xs" data-testid="deck-tier">
          {TIER_CHIP[item.tier]}
        </span>
        {left && <span className="text-xs text-muted-foreground">{left}</span>}
      </header>
      <h3 className="mt-4 text-lg font-semibold">{item.title}</h3>
      <Rows item={item} words={wordsLabel(item, name)} />
    </article>
  );
}

function TouchCard({ item, info }: { item: NeedsYouItem; info: AgentInfo | null }) {
  const name = info?.name ?? item.agent;
  const Icon = item.tier === 'money' ? CircleDollarSign : item.expiresAtMs ? Clock : Sparkles;
  return (
    <article data-testid="deck-card" data-item-id={item.id} className="rounded-3xl border border-border bg-card p-5 shadow-md">
      <Face info={info} size={44} />
      <div className="mt-3 flex items-center gap-1.5 text-xs text-muted-foreground">
        <Icon size={14} aria-hidden />
        {kindLabel(item)}
        {item.tier === 'money' && ' · needs your confirmation'}
      </div>
      <div className="mt-1 text-sm">{`${name || 'An Agent'} is asking`}</div>
      <h3 className="mt-2 text-xl font-semibold">{item.title}</h3>
      <Rows item={item} words={item.why ? wordsLabel(item, name) : null} />
      {item.expiresAtMs !== null && item.expiresAtMs > 0 && item.kind !== 'access_request' && (
        <p className="mt-3 text-xs text-muted-foreground">Expires {clockText(item.expiresAtMs)}</p>
      )}
    </article>
  );
}

/** The top card of the touch modes: follows a sideways drag and acts on a long one. */
function SwipeCard({ item, children, onRelease }: { item: NeedsYouItem; children: ReactNode; onRelease(dx: number): void }) {
  const start = useRef<{ x: number; id: number } | null>(null);
  const [dx, setDx] = useState(0);
  const [dragging, setDragging] = useState(false);
  const guarded = item.tier !== 'low' || !item.canDecide;
  const shown = guarded ? Math.min(dx, GUARDED_PULL_PX) : dx;
  const end = (release: boolean) => {
    if (release && dragging) onRelease(dx);
    start.current = null;
    setDragging(false);
    setDx(0);
  };
  return (
    <div
      data-testid="deck-swipe"
      style={{ transform: `translateX(${shown}px) rotate(${shown / 30}deg)`, transition: dragging ? 'none' : 'transform 150ms' }}
      onPointerDown={(e: ReactPointerEvent) => {
        if ((e.target as HTMLElement).closest('button')) return;
        start.current = { x: e.clientX, id: e.pointerId };
      }}
      onPointerMove={(e: ReactPointerEvent<HTMLDivElement>) => {
        if (!start.current) return;
        const moved = e.clientX - start.current.x;
        if (!dragging && Math.abs(moved) > DRAG_START_PX) {
          setDragging(true);
          e.currentTarget.setPointerCapture?.(e.pointerId);
        }
        if (dragging || Math.abs(moved) > DRAG_START_PX) setDx(moved);
      }}
      onPointerUp={() => end(true)}
      onPointerCancel={() => end(false)}
    >
      {dragging && dx > SWIPE_TAG_PX && item.tier === 'low' && <span className="absolute top-3 left-3 font-semibold text-success">{approveLabel(item)}</span>}
      {dragging && dx < -SWIPE_TAG_PX && <span className="absolute top-3 right-3 font-semibold text-muted-foreground">Not now</span>}
      {children}
    </div>
  );
}

export function Deck({ items, firstId, mode, lookup, decide, snooze, onAsk, onClose, ownerCheck, haptic, driving = false }: DeckProps) {
  const panel = mode === 'panel';
  const [handled, setHandled] = useState<ReadonlySet<string>>(() => new Set());
  const [pending, setPendingState] = useState<Pending | null>(null);
  const [lockUntil, setLockUntil] = useState(0);
  const [sending, setSending] = useState(false);
  const [toast, setToast] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<NeedsYouItem | null>(null);
  const [override, setOverride] = useState<string | null>(null);
  const [, setTick] = useState(0);

  const pendingRef = useRef<Pending | null>(null);
  const pendingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lockRef = useRef(0);
  const sendingRef = useRef(false);
  const shownAt = useRef(Date.now());
  const alive = useRef(true);
  const rootRef = useRef<HTMLDivElement>(null);
  const decideRef = useRef(decide);
  decideRef.current = decide;

  const setPending = (next: Pending | null) => {
    pendingRef.current = next;
    setPendingState(next);
  };

  useEffect(() => setOverride(null), [firstId]);

  const base = useMemo(
    () => items.filter((i) => !handled.has(i.id) && i.id !== pending?.item.id),
    [items, handled, pending],
  );
  const cards = useMemo(() => rotate(base, override ?? firstId), [base, override, firstId]);
  const current = cards[0] ?? null;
  const currentId = current?.id ?? null;
  useEffect(() => {
    shownAt.current = Date.now();
  }, [currentId]);

  const locked = () => Date.now() < lockRef.current || sendingRef.current || pendingRef.current !== null;
  const lockedNow = Date.now() < lockUntil || sending || pending !== null;

  const lock = useCallback(() => {
    const until = Date.now() + LOCK_MS;
    lockRef.current = until;
    setLockUntil(until);
    // Draw the actions enabled again once the lock runs out.
    setTimeout(() => alive.current && setTick((t) => t + 1), LOCK_MS + 1);
  }, []);

  const showToast = useCallback((text: string) => {
    if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    setToast(text);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      if (alive.current) setToast(null);
    }, TOAST_MS);
  }, []);

  const handle = (item: NeedsYouItem) => setHandled((set) => new Set(set).add(item.id));

  const send = useCallback(
    async (item: NeedsYouItem, approve: boolean) => {
      if (pendingTimer.current !== null) clearTimeout(pendingTimer.current);
      pendingTimer.current = null;
      setPending(null);
      sendingRef.current = true;
      setSending(true);
      try {
        await decideRef.current(item, approve);
        haptic?.(approve ? 'success' : 'selection');
        if (alive.current) showToast(approve ? successText(item) : 'Declined');
      } catch (failure) {
        haptic?.('warning');
        if (alive.current) showToast(errorText(failure, { record: 'message', missing: '' }).trim() || FAILED_TEXT);
      } finally {
        sendingRef.current = false;
        if (alive.current) {
          setSending(false);
          lock();
        }
      }
    },
    [haptic, lock, showToast],
  );

  // A pending approval never waits past the deck: it goes at once, quietly.
  const flushPending = useCallback(() => {
    const waiting = pendingRef.current;
    if (!waiting) return;
    if (pendingTimer.current !== null) clearTimeout(pendingTimer.current);
    pendingTimer.current = null;
    pendingRef.current = null;
    void decideRef.current(waiting.item, true).catch(() => undefined);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      flushPending();
      if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    };
  }, [flushPending]);

  // The countdown of a pending approval.
  useEffect(() => {
    if (!pending) return;
    const timer = setInterval(() => setTick((t) => t + 1), 1_000);
    return () => clearInterval(timer);
  }, [pending]);

  const close = () => {
    flushPending();
    onClose();
  };

  const act = (item: NeedsYouItem | null, approve: boolean) => {
    if (!item || locked() || !item.canDecide) return;
    lock();
    if (approve && item.tier === 'money') {
      setConfirm(item);
      return;
    }
    handle(item);
    if (approve && item.tier === 'commit') {
      const waiting = { item, at: Date.now() + UNDO_MS };
      setPending(waiting);
      if (toastTimer.current !== null) clearTimeout(toastTimer.current);
      setToast(null);
      pendingTimer.current = setTimeout(() => {
        pendingTimer.current = null;
        if (pendingRef.current === waiting) void send(item, true);
      }, UNDO_MS);
      return;
    }
    void send(item, approve);
  };

  const undo = () => {
    const waiting = pendingRef.current;
    if (!waiting) return;
    if (pendingTimer.current !== null) clearTimeout(pendingTimer.current);
    pendingTimer.current = null;
    setPending(null);
    setHandled((set) => {
      const next = new Set(set);
      next.delete(waiting.item.id);
      return next;
    });
    showToast('Undone · nothing was sent');
  };

  const sendNow = () => {
    const waiting = pendingRef.current;
    if (waiting) void send(waiting.item, true);
  };

  const nameOf = (item: NeedsYouItem) => lookup(item)?.name ?? item.agent;

  const notNow = (item: NeedsYouItem | null) => {
    if (!item || locked()) return;
    lock();
    handle(item);
    snooze(item);
    showToast(`Not now · ${nameOf(item) || 'The Agent'} will ask again later`);
  };

  const ask = (item: NeedsYouItem | null) => {
    if (!item || locked()) return;
    close();
    onAsk(item);
  };

  const confirmMoney = async (item: NeedsYouItem) => {
    setConfirm(null);
    let passed: boolean;
    try {
      passed = await ownerCheck(`Approve: ${item.title}`);
    } catch {
      passed = false;
    }
    if (!alive.current) return;
    if (!passed) {
      showToast('Not approved · nothing was paid');
      return;
    }
    handle(item);
    void send(item, true);
  };

  const step = (by: 1 | -1) => {
    if (cards.length < 2) return;
    setOverride((by === 1 ? cards[1] : cards[cards.length - 1]).id);
  };

  const swiped = (item: NeedsYouItem, dx: number) => {
    const result = swipeResult(dx, item);
    if (result === 'snooze') notNow(item);
    else if (result === 'approve') act(item, true);
    else if (result === 'money-hint') showToast('Money never moves on a swipe. Hold the button to pay.');
    else if (result === 'commit-hint') showToast(`Read it, then tap ${approveLabel(item)}.`);
  };

  // Keys, in the panel only; the latest state is read through this ref.
  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keyHandler.current = (e: KeyboardEvent) => {
    if (confirm || e.isComposing || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    if (editable(e.target) || driving) return;
    if (e.repeat) {
      if (e.key === 'Enter' || e.key === ' ') e.preventDefault();
      return;
    }
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const guardPassed = Date.now() - shownAt.current >= KEY_GUARD_MS;
    const noPending = pendingRef.current === null;
    let run: (() => void) | null;
    switch (key) {
      case 'Escape':
        run = () => noPending && close();
        break;
      case 'j':
      case 'ArrowDown':
        run = () => step(1);
        break;
      case 'k':
      case 'ArrowUp':
        run = () => step(-1);
        break;
      case 'z':
        run = () => !noPending && undo();
        break;
      case 'a':
        run = () => current && current.canDecide && current.tier !== 'money' && noPending && guardPassed && act(current, true);
        break;
      case 'd':
        run = () => current && current.canDecide && noPending && guardPassed && act(current, false);
        break;
      case 'n':
        run = () => current && noPending && guardPassed && notNow(current);
        break;
      default:
        run = null;
    }
    if (!run) return;
    e.preventDefault();
    e.stopPropagation();
    run();
  };

  useEffect(() => {
    if (!panel) return;
    rootRef.current?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [panel]);

  const now = Date.now();
  const place = current ? base.findIndex((c) => c.id === current.id) + 1 : 0;
  const subtitle =
    cards.length === 0
      ? 'All clear'
      : panel && cards.length > 1
        ? `${place} of ${cards.length}`
        : `${cards.length} ${cards.length === 1 ? 'decision' : 'decisions'}`;
  const info = current ? lookup(current) : null;
  const agentName = current ? nameOf(current) : '';
  const label = current ? approveLabel(current) : '';

  const hint = !current
    ? null
    : !current.canDecide
      ? 'Only an Owner or Admin can decide this'
      : panel
        ? { commit: 'Approving sends after 5 seconds, so you can undo', money: 'Money never moves on one click · hold to pay, then confirm', low: null }[current.tier]
        : {
            low: 'Swipe right to approve · left for not now',
            commit: 'Tap after reading · 5 seconds to undo',
            money: 'Money never moves on a swipe · hold to pay',
          }[current.tier];

  const approveControl =
    current && current.canDecide ? (
      current.tier === 'money' ? (
        <HoldButton label={label} disabled={lockedNow} onAct={() => act(current, true)} />
      ) : (
        <Button type="button" disabled={lockedNow} onClick={() => act(current, true)} data-testid="deck-approve">
          {label}
          {panel && <kbd className="ml-1 font-mono text-xs opacity-70">A</kbd>}
        </Button>
      )
    ) : null;

  const seconds = pending ? Math.max(1, Math.ceil((pending.at - now) / 1000)) : 0;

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
      <header className="flex items-center gap-2">
        {!panel && (
          <Button variant="ghost" size="icon" aria-label="Back" onClick={close}>
            <ChevronLeft />
          </Button>
        )}
        <div className="min-w-0 flex-1">
          <h2 className="text-xl font-semibold">Needs you</h2>
          <p className="text-sm text-muted-foreground" data-testid="deck-count">
            {subtitle}
          </p>
        </div>
        {panel && cards.length > 1 && (
          <>
            <Button variant="ghost" size="sm" onClick={() => step(-1)}>
              Previous <kbd className="ml-1 font-mono text-xs">K</kbd>
            </Button>
            <Button variant="ghost" size="sm" onClick={() => step(1)}>
              Next <kbd className="ml-1 font-mono text-xs">J</kbd>
            </Button>
          </>
        )}
        {panel && (
          <Button variant="ghost" size="sm" aria-label="Close Needs you" onClick={close}>
            Close <kbd className="ml-1 font-mono text-xs">esc</kbd>
          </Button>
        )}
      </header>

      {current ? (
        <div className="mx-auto mt-6 w-full max-w-xl">
          <div className="relative">
            {panel ? (
              <PanelCard item={current} info={info} now={now} />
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
          {panel ? (
            <>
              <div className="mt-4 flex flex-wrap gap-2">
                {approveControl}
                {current.canDecide && (
                  <Button type="button" variant="outline" disabled={lockedNow} onClick={() => act(current, false)} data-testid="deck-decline">
                    Decline <kbd className="ml-1 font-mono text-xs opacity-70">D</kbd>
                  </Button>
                )}
                <Button type="button" variant="outline" disabled={lockedNow} onClick={() => notNow(current)} data-testid="deck-not-now">
                  Not now <kbd className="ml-1 font-mono text-xs opacity-70">N</kbd>
                </Button>
                <Button type="button" variant="ghost" disabled={lockedNow} onClick={() => ask(current)}>
                  {agentName ? `Ask ${agentName}` : 'Ask the Agent'}
                </Button>
              </div>
              <p className="mt-3 text-xs text-muted-foreground" data-testid="deck-legend">
                {driving
                  ? 'Keys go to the computer you’re driving · give it back to use J, K, A, D, N and Z here'
                  : [
                      'J K next · previous',
                      current.canDecide && current.tier !== 'money' ? 'A approve' : null,
                      current.canDecide ? 'D decline' : null,
                      'N not now',
                      'Z undo',
                      'esc close',
                    ]
                      .filter(Boolean)
                      .join(' · ')}
              </p>
            </>
          ) : (
            <div className="mt-4 grid gap-2">
              <div className="flex gap-2">
                <Button type="button" variant="outline" disabled={lockedNow} onClick={() => notNow(current)} data-testid="deck-not-now">
                  Not now
                </Button>
                <Button type="button" variant="outline" disabled={lockedNow} onClick={() => ask(current)}>
                  Ask
                </Button>
                <div className="flex-1 [&>button]:w-full">{approveControl}</div>
              </div>
              {current.canDecide && (
                <Button type="button" variant="ghost" disabled={lockedNow} onClick={() => act(current, false)} data-testid="deck-decline">
                  Decline
                </Button>
              )}
            </div>
          )}
        </div>
      ) : (
        <div className="mx-auto mt-16 flex max-w-sm flex-col items-center text-center" data-testid="deck-empty">
          <Sparkles aria-hidden className="size-10 text-primary" />
          <h3 className="mt-4 text-xl font-semibold">All clear</h3>
          <p className="mt-2 text-sm text-muted-foreground">Your Agents are back at work. They’ll ask here and on your Lock Screen.</p>
          <Button className="mt-6" onClick={close}>
            {panel ? 'Close' : 'Back to Now'}
          </Button>
        </div>
      )}

      {(pending || toast) && (
        <div role="status" data-testid="deck-toast" className="mx-auto mt-auto flex items-center gap-3 rounded-xl border border-border bg-popover px-4 py-3 text-sm shadow-lg">
          {pending ? (
            <>
              <span>{`Sending in ${seconds} seconds`}</span>
              <Button size="sm" variant="ghost" onClick={undo}>
                Undo
              </Button>
              <Button size="sm" variant="ghost" onClick={sendNow}>
                Send now
              </Button>
            </>
          ) : (
            <span>{toast}</span>
          )}
        </div>
      )}

      <MoneyConfirm
        item={confirm}
        panel={panel}
        agentName={confirm ? nameOf(confirm) : ''}
        onCancel={() => {
          setConfirm(null);
          rootRef.current?.focus({ preventScroll: true });
        }}
        onConfirm={(item) => void confirmMoney(item)}
      />
    </div>
  );
}

function MoneyConfirm({
  item,
  panel,
  agentName,
  onCancel,
  onConfirm,
}: {
  item: NeedsYouItem | null;
  panel: boolean;
  agentName: string;
  onCancel(): void;
  onConfirm(item: NeedsYouItem): void;
}) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open={item !== null} onOpenChange={(open) => !open && onCancel()}>
      {item && (
        <DialogContent
          hideClose
          data-testid="money-confirm"
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            cancelRef.current?.focus();
          }}
        >
          <DialogTitle>{panel ? 'Confirm payment' : 'Confirm'}</DialogTitle>
          {panel && <p className="text-sm text-muted-foreground">{`${agentName || 'An Agent'} · money`}</p>}
          <DialogDescription className="text-base text-foreground">{panel ? `${item.title}?` : item.title}</DialogDescription>
          <dl className="grid gap-2 text-sm">
            {item.facts.map((f) => (
              <div key={f.label} className="flex justify-between gap-4">
                <dt className="text-muted-foreground">{f.label}</dt>
                <dd className="font-medium">{f.value}</dd>
              </div>
            ))}
          </dl>
          {panel ? (
            <>
              <p className="text-xs text-muted-foreground">Money never goes out in one click. You may be asked for Touch ID or your password.</p>
              <div className="flex justify-end gap-2">
                <Button ref={cancelRef} variant="outline" onClick={onCancel}>
                  Cancel
                </Button>
                <Button onClick={() => onConfirm(item)}>Confirm and pay</Button>
              </div>
            </>
          ) : (
            <>
              <Lock aria-hidden className="mx-auto size-6 text-muted-foreground" />
              <Button onClick={() => onConfirm(item)}>Confirm</Button>
              <p className="text-center text-xs text-muted-foreground">You may be asked for Face ID, Touch ID or your password.</p>
              <Button ref={cancelRef} variant="ghost" onClick={onCancel}>
                Cancel
              </Button>
            </>
          )}
        </DialogContent>
      )}
    </Dialog>
  );
}
