// The deck's cards and its two guarded controls: the money card's hold
// button and the payment confirmation.
import { CircleDollarSign, Clock, Lock, Sparkles } from 'lucide-react';
import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/dialog';
import { AgentFace } from '../figures/AgentFace';
import { useTimers } from '../lib/timers';
import { HOLD_MS } from './deckState';
import { approveLabel, clockText, holdLabel, kindLabel, panelTimeLeft, TIER_CHIP, wordsLabel } from './labels';
import type { NeedsYouItem } from '../model/needsYou';

const DRAG_START_PX = 8;
const SWIPE_TAG_PX = 20;
const GUARDED_PULL_PX = 40;

export interface AgentInfo {
  name: string;
  agent: MyAgent | null;
}

/** The approve control of a money card: held for 900 ms, or tapped. */
export function HoldButton({ label, onAct, disabled, className }: { label: string; onAct(): void; disabled: boolean; className?: string }) {
  const timers = useTimers();
  // Whether the hold has acted, so the click that ends it is not a second tap.
  const completed = useRef(false);
  const stop = () => timers.clear('hold');
  return (
    <Button
      type="button"
      disabled={disabled}
      className={className}
      aria-label={`${label}. Hold, or tap to confirm`}
      data-testid="deck-hold"
      onPointerDown={() => {
        completed.current = false;
        timers.set(
          'hold',
          () => {
            completed.current = true;
            onAct();
          },
          HOLD_MS,
        );
      }}
      onPointerUp={() => {
        stop();
        // Only the click that follows this release belongs to the hold.
        if (completed.current) timers.set('release', () => (completed.current = false), 0);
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
  if (info?.agent) return <AgentFace agent={info.agent} size={size} />;
  return (
    <span aria-hidden className="inline-flex shrink-0 items-center justify-center rounded-full bg-muted text-muted-foreground" style={{ width: size, height: size }}>
      <Sparkles size={size / 2} />
    </span>
  );
}

export function PanelCard({ item, info, now }: { item: NeedsYouItem; info: AgentInfo | null; now: number }) {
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

export function TouchCard({ item, info }: { item: NeedsYouItem; info: AgentInfo | null }) {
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
      {item.expiresAtMs !== null && item.expiresAtMs > 0 && item.kind !== 'access_request' && <p className="mt-3 text-xs text-muted-foreground">Expires {clockText(item.expiresAtMs)}</p>}
    </article>
  );
}

/** The top card of the touch modes: follows a sideways drag and acts on a long one. */
export function SwipeCard({ item, children, onRelease }: { item: NeedsYouItem; children: ReactNode; onRelease(dx: number): void }) {
  const start = useRef<{ x: number; id: number } | null>(null);
  const [drag, setDrag] = useState<{ dx: number; dragging: boolean }>({ dx: 0, dragging: false });
  const { dx, dragging } = drag;
  const guarded = item.tier !== 'low' || !item.canDecide;
  const shown = guarded ? Math.min(dx, GUARDED_PULL_PX) : dx;
  const end = (release: boolean) => {
    if (release && dragging) onRelease(dx);
    start.current = null;
    setDrag({ dx: 0, dragging: false });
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
        const starts = !dragging && Math.abs(moved) > DRAG_START_PX;
        if (starts) e.currentTarget.setPointerCapture?.(e.pointerId);
        if (dragging || starts) setDrag({ dx: moved, dragging: true });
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

export function MoneyConfirm({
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
