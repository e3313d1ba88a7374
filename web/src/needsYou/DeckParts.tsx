// The deck's frame around the card: its header, the actions of the panel
// and of the touch modes, the toast with the pending approval, and the
// empty deck.
import { ChevronLeft, Sparkles } from 'lucide-react';
import type { ReactNode } from 'react';

import { Button } from '../components/ui/button';
import type { NeedsYouItem } from '../model/needsYou';

export function DeckHeader({ panel, subtitle, canStep, onStep, onClose }: { panel: boolean; subtitle: string; canStep: boolean; onStep(by: 1 | -1): void; onClose(): void }) {
  return (
    <header className="flex items-center gap-2">
      {!panel && (
        <Button variant="ghost" size="icon" aria-label="Back" onClick={onClose}>
          <ChevronLeft />
        </Button>
      )}
      <div className="min-w-0 flex-1">
        <h2 className="text-xl font-semibold">Needs you</h2>
        <p className="text-sm text-muted-foreground" data-testid="deck-count">
          {subtitle}
        </p>
      </div>
      {panel && canStep && (
        <>
          <Button variant="ghost" size="sm" onClick={() => onStep(-1)}>
            Previous <kbd className="ml-1 font-mono text-xs">K</kbd>
          </Button>
          <Button variant="ghost" size="sm" onClick={() => onStep(1)}>
            Next <kbd className="ml-1 font-mono text-xs">J</kbd>
          </Button>
        </>
      )}
      {panel && (
        <Button variant="ghost" size="sm" aria-label="Close Needs you" onClick={onClose}>
          Close <kbd className="ml-1 font-mono text-xs">esc</kbd>
        </Button>
      )}
    </header>
  );
}

/** What the actions of either mode do with the top card. */
export interface CardActions {
  item: NeedsYouItem;
  locked: boolean;
  /** The approve control (a hold button on money cards), none when the user may not decide. */
  approve: ReactNode;
  decline(): void;
  notNow(): void;
  ask(): void;
}

export function PanelActions({ item, locked, approve, decline, notNow, ask, agentName, legend }: CardActions & { agentName: string; legend: string }) {
  return (
    <>
      <div className="mt-4 flex flex-wrap gap-2">
        {approve}
        {item.canDecide && (
          <Button type="button" variant="outline" disabled={locked} onClick={decline} data-testid="deck-decline">
            Decline <kbd className="ml-1 font-mono text-xs opacity-70">D</kbd>
          </Button>
        )}
        <Button type="button" variant="outline" disabled={locked} onClick={notNow} data-testid="deck-not-now">
          Not now <kbd className="ml-1 font-mono text-xs opacity-70">N</kbd>
        </Button>
        <Button type="button" variant="ghost" disabled={locked} onClick={ask}>
          {agentName ? `Ask ${agentName}` : 'Ask the Agent'}
        </Button>
      </div>
      <p className="mt-3 text-xs text-muted-foreground" data-testid="deck-legend">
        {legend}
      </p>
    </>
  );
}

export function TouchActions({ item, locked, approve, decline, notNow, ask }: CardActions) {
  return (
    <div className="mt-4 grid gap-2">
      <div className="flex gap-2">
        <Button type="button" variant="outline" disabled={locked} onClick={notNow} data-testid="deck-not-now">
          Not now
        </Button>
        <Button type="button" variant="outline" disabled={locked} onClick={ask}>
          Ask
        </Button>
        <div className="flex-1 [&>button]:w-full">{approve}</div>
      </div>
      {item.canDecide && (
        <Button type="button" variant="ghost" disabled={locked} onClick={decline} data-testid="deck-decline">
          Decline
        </Button>
      )}
    </div>
  );
}

/** The pending approval's countdown with Undo and Send now, else the last toast. */
export function DeckToast({ seconds, toast, onUndo, onSendNow }: { seconds: number | null; toast: string | null; onUndo(): void; onSendNow(): void }) {
  if (seconds === null && !toast) return null;
  return (
    <div role="status" data-testid="deck-toast" className="mx-auto mt-auto flex items-center gap-3 rounded-xl border border-border bg-popover px-4 py-3 text-sm shadow-lg">
      {seconds !== null ? (
        <>
          <span>{`Sending in ${seconds} seconds`}</span>
          <Button size="sm" variant="ghost" onClick={onUndo}>
            Undo
          </Button>
          <Button size="sm" variant="ghost" onClick={onSendNow}>
            Send now
          </Button>
        </>
      ) : (
        <span>{toast}</span>
      )}
    </div>
  );
}

export function EmptyDeck({ panel, onClose }: { panel: boolean; onClose(): void }) {
  return (
    <div className="mx-auto mt-16 flex max-w-sm flex-col items-center text-center" data-testid="deck-empty">
      <Sparkles aria-hidden className="size-10 text-primary" />
      <h3 className="mt-4 text-xl font-semibold">All clear</h3>
      <p className="mt-2 text-sm text-muted-foreground">Your Agents are back at work. They’ll ask here and on your Lock Screen.</p>
      <Button className="mt-6" onClick={onClose}>
        {panel ? 'Close' : 'Back to Now'}
      </Button>
    </div>
  );
}
