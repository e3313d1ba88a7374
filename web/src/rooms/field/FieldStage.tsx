// The middle of the live map: the goal in its progress ring, the participants
// around it, a spoke to each and the lines of who spoke to whom.
import { Button } from '../../components/ui/button';
import { cn } from '../../lib/cn';
import type { Json } from '../roomLive';
import { ParticipantFace } from './Faces';
import {
  CENTRE,
  displayOf,
  idOf,
  isOneToOne,
  obj,
  participantActivity,
  participantPositions,
  participantsOf,
  progressLabel,
  progressOf,
  speakerFlow,
  text,
  type Scene,
  type Selection,
} from './field';

const RING_R = 54;
const RING_LENGTH = 2 * Math.PI * RING_R;

function ProgressRing({ fraction }: { fraction: number }) {
  const degrees = fraction * 360;
  return (
    <svg aria-hidden viewBox="0 0 120 120" className="absolute inset-0 size-full -rotate-90" data-testid="goal-ring" data-degrees={degrees}>
      <circle cx={60} cy={60} r={RING_R} fill="none" stroke="var(--border)" strokeWidth={5} />
      <circle
        cx={60}
        cy={60}
        r={RING_R}
        fill="none"
        stroke="var(--primary)"
        strokeWidth={5}
        strokeLinecap={degrees > 0 ? 'round' : 'butt'}
        strokeDasharray={`${(RING_LENGTH * degrees) / 360} ${RING_LENGTH}`}
        className="transition-[stroke-dasharray] duration-700"
      />
    </svg>
  );
}

function Core({ scene, goal }: { scene: Scene; goal: string }) {
  const oneToOne = isOneToOne(scene);
  const next = oneToOne ? '' : text(obj(scene.objective).next_action).trim();
  const label = progressLabel(scene);
  return (
    <div
      className="absolute z-10 flex size-44 -translate-x-1/2 -translate-y-1/2 flex-col items-center justify-center rounded-full bg-card p-6 text-center shadow-sm"
      style={{ left: `${CENTRE.x}%`, top: `${CENTRE.y}%` }}
      data-testid="field-core"
    >
      <ProgressRing fraction={progressOf(scene) ?? 0} />
      <span className="text-[11px] font-medium tracking-wide text-muted-foreground uppercase">{oneToOne ? 'Your latest request' : 'Shared goal'}</span>
      <span className="line-clamp-3 text-sm font-semibold">{goal}</span>
      {next && <span className="mt-1 line-clamp-2 text-xs text-muted-foreground">{next}</span>}
      {label !== null && (
        <span className="mt-1 text-xs font-medium text-primary" data-testid="goal-progress">
          {label}
        </span>
      )}
    </div>
  );
}

function Participant({ scene, participant, at, selected, onToggle }: { scene: Scene; participant: Json; at: { x: number; y: number }; selected: boolean; onToggle(): void }) {
  const speaking = participant.state === 'speaking';
  const typing = participant.typing === true;
  const bubble = typing ? 'typing…' : speaking ? participantActivity(scene, participant).summary : '';
  const display = displayOf(participant);
  const status = text(participant.status_label).trim();
  return (
    <Button
      variant="bare"
      aria-label={`${display}, ${text(participant.state)}`}
      aria-pressed={selected}
      onClick={onToggle}
      data-testid="field-participant"
      data-x={at.x}
      data-y={at.y}
      className={cn(
        'absolute z-20 flex w-32 -translate-x-1/2 -translate-y-1/2 cursor-pointer flex-col items-center gap-1 rounded-xl p-1.5 text-center',
        'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
        selected ? 'bg-accent' : 'hover:bg-accent/60',
      )}
      style={{ left: `${at.x}%`, top: `${at.y}%` }}
    >
      {bubble && (
        <span className="absolute bottom-full mb-1 max-w-40 truncate rounded-lg bg-popover px-2 py-1 text-xs text-popover-foreground shadow" data-testid="participant-bubble">
          {bubble}
        </span>
      )}
      <span className={cn('rounded-full', speaking && 'ring-2 ring-primary ring-offset-2 ring-offset-background')}>
        <ParticipantFace participant={participant} />
      </span>
      <span className="w-full truncate text-xs font-medium">{display}</span>
      {status && <span className="w-full truncate text-[11px] text-muted-foreground">{status}</span>}
    </Button>
  );
}

export function FieldStage({ scene, goal, selection, toggle }: { scene: Scene; goal: string; selection: Selection | null; toggle(kind: 'participant', id: string): void }) {
  const people = participantsOf(scene);
  const positions = participantPositions(scene);
  const flow = speakerFlow(scene, positions);
  return (
    <div className="relative h-[26rem] w-full min-w-0" data-testid="field-stage">
      <svg aria-hidden viewBox="0 0 100 100" preserveAspectRatio="none" className="absolute inset-0 size-full">
        {people.map((p, i) => (
          <line
            key={`spoke:${i}`}
            x1={CENTRE.x}
            y1={CENTRE.y}
            x2={positions[i].x}
            y2={positions[i].y}
            vectorEffect="non-scaling-stroke"
            stroke={p.state === 'speaking' ? 'var(--primary)' : 'var(--border)'}
            strokeWidth={p.state === 'speaking' ? 2 : 1}
            data-speaking={p.state === 'speaking' ? '' : undefined}
          />
        ))}
        {flow.map((f) => (
          <line
            key={f.key}
            x1={f.from.x}
            y1={f.from.y}
            x2={f.to.x}
            y2={f.to.y}
            vectorEffect="non-scaling-stroke"
            stroke={f.last ? 'var(--primary)' : 'var(--muted-foreground)'}
            strokeOpacity={f.last ? 0.9 : 0.35}
            strokeWidth={f.last ? 2 : 1}
            strokeDasharray="4 4"
            data-testid="speaker-flow"
            data-last={f.last ? '' : undefined}
          />
        ))}
      </svg>
      <Core scene={scene} goal={goal} />
      {people.map((p, i) => {
        const id = idOf(p);
        return (
          <Participant
            key={`${i}:${id}`}
            scene={scene}
            participant={p}
            at={positions[i]}
            selected={selection?.kind === 'participant' && selection.id === id}
            onToggle={() => toggle('participant', id)}
          />
        );
      })}
    </div>
  );
}
