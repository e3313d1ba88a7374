import { CircleAlert, CircleCheck, CircleDashed } from 'lucide-react';

import { Button } from '../../../components/ui/button';
import { cn } from '../../../lib/cn';
import { decisionLines, localTime, roundHeadline, type LineTone } from './decisions';
import { str } from './read';
import { roomMembers } from './room';
import type { RoomControls } from './types';
import { FailureText } from '../../../components/FailureNote';

const TONE_ICON: Record<LineTone, typeof CircleCheck> = {
  done: CircleCheck,
  warning: CircleAlert,
  muted: CircleDashed,
};
const TONE_CLASS: Record<LineTone, string> = {
  done: 'text-success',
  warning: 'text-warning',
  muted: 'text-muted-foreground',
};

export interface DecisionHistoryProps {
  controls: RoomControls;
  /** How a round's time is written; the local time of day by default. */
  time?: (tsSeconds: number) => string;
}

/** "Room activity": why each agent turn of the latest rounds was posted or not. */
export function DecisionHistory({ controls, time = localTime }: DecisionHistoryProps) {
  if (!controls.historyOpen || controls.host.mode !== 'timeline') return null;
  const names = new Map(roomMembers(controls.host.room).map((m) => [m.id, m.display]));
  const { decisions, decisionsError, decisionsLoading } = controls;
  return (
    <section aria-label="Room activity" className="mx-4 my-2 rounded-xl border border-border bg-card p-3 text-sm">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-medium">Why Agent turns were posted or not posted</h3>
        <Button variant="ghost" size="sm" disabled={decisionsLoading} onClick={controls.reloadDecisions}>
          {decisionsLoading ? 'Loading…' : 'Refresh'}
        </Button>
      </div>
      {decisionsError !== null && <FailureText role="alert" className="mt-2 text-destructive" text={`Decision history couldn’t be loaded: ${decisionsError}`} />}
      {decisions.length === 0 && decisionsError === null && <p className="mt-2 text-muted-foreground">No decision rounds recorded yet.</p>}
      <ol className="mt-2 grid gap-1">
        {decisions.map((round, i) => (
          <li key={str(round.id) || String(round.id ?? i)}>
            <details open={i === 0} className="rounded-lg border border-border/60 px-2 py-1">
              <summary className="cursor-pointer text-xs text-muted-foreground">{roundHeadline(round, i === 0, time)}</summary>
              <ul className="mt-1 grid gap-0.5 pb-1">
                {decisionLines(round).map((line) => {
                  const Icon = TONE_ICON[line.tone];
                  return (
                    <li key={line.agentId} data-tone={line.tone} className="flex items-start gap-2">
                      <Icon size={14} aria-hidden className={cn('mt-0.5 shrink-0', TONE_CLASS[line.tone])} />
                      <span className="font-medium">{names.get(line.agentId) ?? line.agentId}</span>
                      <span className={cn(line.tone === 'muted' && 'text-muted-foreground')}>{line.text}</span>
                    </li>
                  );
                })}
              </ul>
            </details>
          </li>
        ))}
      </ol>
    </section>
  );
}
