// The strip at the top of a room's timeline: the durable work linked to the
// room, and Pause, Resume and Stop for it.
import { useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Badge } from './Badge';
import { useAsker } from './useAsker';
import { agentMembers, cashRemaining, isTerminal, jobStatus, missionBadge, runControl, stopQuestion, type Asker, type ControlAction, type JobRecord, type MemberName } from './model';

/** The job a room shows: the first one in the list whose room is this one. */
export function roomJob(jobs: readonly JobRecord[], roomId: string): JobRecord | null {
  return jobs.find((j) => j && j.room_id === roomId) ?? null;
}

export interface RoomWorkCardProps {
  job: JobRecord;
  /** Reloads the page's job list after a successful action. */
  onChanged(): void;
  invoke?: Invoke;
  asker?: Asker;
  /** The members' display names by agent name. */
  memberName?: MemberName;
}

export function RoomWorkCard({ job, onChanged, invoke = bridgeInvoke, asker: given, memberName }: RoomWorkCardProps) {
  const { asker, dialog } = useAsker(given);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const status = jobStatus(job);
  const mission = missionBadge(job);
  const attention = job.projection?.attention;
  const milestones = job.projection?.milestones;
  const members = agentMembers(job, memberName);
  const cash = cashRemaining(job);
  const pending = job.mission?.pending_approval_count;
  const details: string[] = [];
  if (job.projection?.current_phase) details.push(`Now: ${job.projection.current_phase}`);
  if (milestones && typeof milestones.completed === 'number' && typeof milestones.total === 'number') details.push(`${milestones.completed} of ${milestones.total} milestones`);
  if (members.length) details.push(members.join(', '));
  if (cash) details.push(`${cash} budget remaining`);
  if (typeof pending === 'number' && pending !== 0) details.push(`${pending} decision pending`);

  const act = async (action: ControlAction) => {
    if (action === 'stop' && !(await asker.confirm(stopQuestion(job)))) return;
    setBusy(true);
    setFailure(null);
    const failed = await runControl(invoke, job, action, 'room');
    setBusy(false);
    if (failed === null) onChanged();
    else setFailure(failed);
  };

  return (
    <section aria-label="Room work" data-testid="room-work-card" className="flex flex-col gap-1.5 rounded-lg border border-border bg-card px-3 py-2">
      <div className="flex flex-wrap items-center gap-2">
        <span className="min-w-0 flex-1 truncate font-medium">{job.title}</span>
        <Badge tone={status.tone}>{status.text}</Badge>
        {mission && <Badge tone={mission.tone}>{mission.text}</Badge>}
      </div>
      {details.length > 0 && <div className="text-xs text-muted-foreground">{details.join(' · ')}</div>}
      {attention?.required === true && (
        <div className="text-sm">
          <span className="font-medium">{attention.reason}</span> <span className="text-muted-foreground">{attention.action}</span>
        </div>
      )}
      {failure && (
        <p role="alert" className="text-sm text-destructive">
          {failure}
        </p>
      )}
      {!isTerminal(job.state) && (
        <div className="flex gap-2">
          {job.state === 'paused' ? (
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void act('resume')}>
              Resume
            </Button>
          ) : (
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void act('pause')}>
              Pause
            </Button>
          )}
          <Button size="sm" variant="destructive" disabled={busy} onClick={() => void act('stop')}>
            Stop
          </Button>
        </div>
      )}
      {dialog}
    </section>
  );
}
