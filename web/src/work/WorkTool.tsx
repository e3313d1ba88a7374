// An agent's "Work" tab: the durable work it takes part in, active first and
// finished in a collapsed history, with its controls and the ways to start a
// Mission or open the Agency Charter.
import { Briefcase, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { useLatest } from '../lib/useLatest';
import { Badge } from './Badge';
import { CharterDialog } from './CharterDialog';
import {
  agentMembers,
  cashRemaining,
  isTerminal,
  jobsOfAgent,
  jobStatus,
  missionBadge,
  runControl,
  stopQuestion,
  type Asker,
  type ControlAction,
  type JobRecord,
  type MemberName,
} from './model';
import { StartMissionDialog } from './StartMissionDialog';
import { useAsker } from './useAsker';

export interface WorkToolProps {
  /** The name jobs are matched by. */
  agentName: string;
  displayName: string;
  jobs: readonly JobRecord[];
  loadError: string | null;
  /** Whether the tool is the one shown. */
  visible: boolean;
  reload(): void;
  openRoom(roomId: string): void;
  invoke?: Invoke;
  asker?: Asker;
  /** Display names of other agents by name; the tool's own agent is known by its display name already. */
  memberName?: MemberName;
}

export function WorkTool({ agentName, displayName, jobs, loadError, visible, reload, openRoom, invoke = bridgeInvoke, asker: given, memberName }: WorkToolProps) {
  const { asker, dialog } = useAsker(given);
  const [busy, setBusy] = useState('');
  // The last failed action, told on its job's card until the next action.
  const [failed, setFailed] = useState<{ job: string; text: string } | null>(null);
  const [missionOpen, setMissionOpen] = useState(false);
  const [charterOpen, setCharterOpen] = useState(false);
  const reloadRef = useLatest(reload);

  // Each change from hidden to shown reloads, and so does mounting shown.
  useEffect(() => {
    if (visible) reloadRef.current();
  }, [visible, reloadRef]);

  const mine = jobsOfAgent(jobs, agentName);
  const active = mine.filter((j) => !isTerminal(j.state));
  const history = mine.filter((j) => isTerminal(j.state));

  const act = async (job: JobRecord, action: ControlAction) => {
    if (action === 'stop' && !(await asker.confirm(stopQuestion(job)))) return;
    setBusy(`${job.id ?? ''}:${action}`);
    setFailed(null);
    const failure = await runControl(invoke, job, action, 'workspace');
    setBusy('');
    if (failure === null) reload();
    else setFailed({ job: job.id ?? '', text: failure });
  };

  const nameOf: MemberName = (id) => (id.toLocaleLowerCase() === agentName.toLocaleLowerCase() ? displayName : (memberName?.(id) ?? id));
  const card = (job: JobRecord, i: number) => (
    <WorkCard
      nameOf={nameOf}
      key={job.id ?? `i${i}`}
      job={job}
      busy={busy.startsWith(`${job.id ?? ''}:`)}
      failure={failed && failed.job === (job.id ?? '') ? failed.text : null}
      onAct={(a) => void act(job, a)}
      openRoom={openRoom}
    />
  );

  return (
    <div data-testid="work-tool" className="flex h-full flex-col gap-3 overflow-y-auto p-3">
      <div className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h2 className="font-heading text-base font-semibold">Work with {displayName}</h2>
          <p className="text-xs text-muted-foreground">Ask in Chat to start, change, pause, or stop durable work.</p>
        </div>
        <Button size="sm" onClick={() => setMissionOpen(true)}>
          Start Mission
        </Button>
        <Button size="sm" variant="outline" onClick={() => setCharterOpen(true)}>
          Agency
        </Button>
        <Button size="icon" variant="ghost" title="Refresh work" aria-label="Refresh work" onClick={() => reload()}>
          <RefreshCw />
        </Button>
      </div>
      {loadError !== null && (
        <p role="alert" className="text-sm text-destructive">
          Couldn’t load work — {loadError}
        </p>
      )}
      {loadError === null && mine.length === 0 && (
        <div className="flex flex-col items-center gap-1 py-8 text-center">
          <Briefcase className="text-muted-foreground" aria-hidden />
          <div className="font-medium">No durable work yet</div>
          <div className="text-sm text-muted-foreground">Try “Audit these files and have another Agent review the report.”</div>
        </div>
      )}
      {active.map(card)}
      {history.length > 0 && (
        <details>
          <summary className="cursor-pointer text-sm text-muted-foreground">History ({history.length})</summary>
          <div className="mt-2 flex flex-col gap-2">{history.map(card)}</div>
        </details>
      )}
      <StartMissionDialog open={missionOpen} agentName={agentName} displayName={displayName} onClose={() => setMissionOpen(false)} onCreated={reload} invoke={invoke} />
      <CharterDialog open={charterOpen} onClose={() => setCharterOpen(false)} onChanged={reload} invoke={invoke} asker={given} />
      {dialog}
    </div>
  );
}

function WorkCard({
  job,
  busy,
  failure,
  nameOf,
  onAct,
  openRoom,
}: {
  job: JobRecord;
  busy: boolean;
  failure: string | null;
  nameOf: MemberName;
  onAct(action: ControlAction): void;
  openRoom(roomId: string): void;
}) {
  const status = jobStatus(job);
  const mission = missionBadge(job);
  const attention = job.projection?.attention;
  const milestones = job.projection?.milestones;
  const members = agentMembers(job, nameOf);
  const cash = cashRemaining(job);
  const pending = job.mission?.pending_approval_count;
  const finished = isTerminal(job.state);
  return (
    <article data-testid="work-card" data-job={job.id} className="flex flex-col gap-1.5 rounded-lg border border-border bg-card p-3">
      <div className="flex flex-wrap items-center gap-2">
        <span className="min-w-0 flex-1 truncate font-medium">{job.title}</span>
        <Badge tone={status.tone}>{status.text}</Badge>
        {mission && <Badge tone={mission.tone}>{mission.text}</Badge>}
      </div>
      {job.goal && <p className="line-clamp-2 text-sm text-muted-foreground">{job.goal}</p>}
      <ul className="text-xs text-muted-foreground">
        {job.projection?.current_phase && <li>Now: {job.projection.current_phase}</li>}
        {milestones && typeof milestones.completed === 'number' && typeof milestones.total === 'number' && (
          <li>
            Milestones: {milestones.completed} of {milestones.total}
          </li>
        )}
        {members.length > 0 && <li>{members.join(', ')}</li>}
        {cash && <li>Budget: {cash} remaining</li>}
        {typeof pending === 'number' && pending !== 0 && <li className="text-amber-700 dark:text-amber-300">{pending} sponsor decision pending</li>}
        {job.mission?.status_due === true && <li className="text-amber-700 dark:text-amber-300">Status update due</li>}
      </ul>
      {attention?.required === true && (
        <div className="rounded-md bg-amber-500/10 px-2 py-1.5 text-sm">
          <div>{attention.reason}</div>
          <div className="text-muted-foreground">{attention.action}</div>
        </div>
      )}
      {failure && (
        <p role="alert" className="text-sm text-destructive">
          {failure}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        {job.room_id && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => openRoom(job.room_id!)}>
            Open Room
          </Button>
        )}
        {!finished && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => onAct(job.state === 'paused' ? 'resume' : 'pause')}>
            {job.state === 'paused' ? 'Resume' : 'Pause'}
          </Button>
        )}
        {!finished && (
          <Button size="sm" variant="destructive" disabled={busy} onClick={() => onAct('stop')}>
            Stop
          </Button>
        )}
      </div>
    </article>
  );
}
