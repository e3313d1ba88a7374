// An agent's turn while it is being written: its draft, what it is doing,
// and Stop when the coordinator lets this turn be stopped.
import { Square } from 'lucide-react';

import { Button } from '../../components/ui/button';
import type { MyAgent } from '../../model/account';
import { Markdown } from '../../messages/markdown/Markdown';
import { ActivitySummary, PresenceLine, ProgressCard } from '../../messages/reply/ReplyCards';
import type { RoomTurn } from '../roomLive';
import { AgentFace } from './faces';

export function LiveBubble({ turn, roster, onStop }: { turn: RoomTurn; roster: readonly MyAgent[]; onStop?: (turn: RoomTurn) => void }) {
  const name = turn.display;
  const stopping = !!turn.stopping;
  const voice = turn.voice.trim();
  const stoppable = !!onStop && turn.cancelable === true && !stopping;
  return (
    <div className="my-3 flex items-start gap-2" data-testid="live-bubble">
      <span role="img" aria-label={`${name}, working`}>
        <AgentFace id={turn.speakerId} name={name} roster={roster} thinking />
      </span>
      <div className="min-w-0 max-w-[85%]">
        <p dir="auto" className="mb-0.5 text-xs font-medium text-muted-foreground">
          {name}
        </p>
        {turn.text && (
          <div className="rounded-2xl border border-dashed border-border bg-card px-4 py-2 text-[15px]">
            <p className="mb-1 text-xs text-muted-foreground">Draft · not posted yet</p>
            <div dir="auto">
              <Markdown text={turn.text} live />
            </div>
          </div>
        )}
        {(!turn.text || voice || stopping) && <PresenceLine name={name} voice={voice} stopping={stopping} />}
        {turn.progress !== undefined && turn.progress !== null && <ProgressCard progress={turn.progress} />}
        <ActivitySummary steps={turn.steps} consultations={0} live={!stopping} />
      </div>
      {stoppable && (
        <Button
          variant="bare"
          title="Stop"
          aria-label={`Stop ${name}'s reply`}
          onClick={() => onStop?.(turn)}
          className="mt-5 inline-flex size-8 shrink-0 items-center justify-center rounded-full border border-border bg-background hover:bg-accent"
        >
          <Square size={12} aria-hidden fill="currentColor" />
        </Button>
      )}
    </div>
  );
}
