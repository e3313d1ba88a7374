// The details of what the user picked on the live map, and the actions on a
// blocked step of the room.
import { X } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { Button } from '../../components/ui/button';
import type { Confirm, ConfirmRequest } from '../../components/ui/confirm-dialog';
import { formatDate } from '../../i18n';
import type { Json } from '../roomLive';
import { Initials, ParticipantFace } from './Faces';
import { attentionOf, displayOf, idOf, isAgent, list, obj, participantActivity, participantsOf, text, workstreamsOf, type RecentMessage, type Scene, type Selection } from './field';
import { FailureText } from '../../components/FailureNote';

export interface AttentionActions {
  act(actionId: string, subjectId: string, assigneeId?: string): Promise<void>;
  busy: boolean;
  error: string | null;
}

const WAIVE_QUESTION: ConfirmRequest = { title: 'Waive this step?', message: 'Waive this required Room step?', action: 'Waive', destructive: true };

function ParticipantDetails({ scene, participant, recent }: { scene: Scene; participant: Json; recent: readonly RecentMessage[] }) {
  const id = idOf(participant);
  const own = recent.filter((m) => m.speaker_id === id).length;
  const count = own > 0 ? own : typeof participant.message_count === 'number' ? participant.message_count : 0;
  const detail = participantActivity(scene, participant).detail || text(participant.status_reason);
  return (
    <>
      <div className="flex items-center gap-3">
        <ParticipantFace participant={participant} size={40} />
        <div className="min-w-0">
          <h3 className="truncate text-sm font-semibold">{displayOf(participant)}</h3>
          <p className="truncate text-xs text-muted-foreground">{text(participant.status_label)}</p>
        </div>
      </div>
      {detail && <p className="text-sm whitespace-pre-wrap">{detail}</p>}
      <p className="text-xs text-muted-foreground">
        <span>{participant.present === true ? 'Here now' : 'Away'}</span>
        {' · '}
        <span>{`${count} recent`}</span>
      </p>
    </>
  );
}

function MessageDetails({ message }: { message: RecentMessage }) {
  return (
    <>
      <div className="flex items-center gap-3">
        <Initials name={message.speaker_display} size={36} />
        <div className="min-w-0">
          <h3 className="truncate text-sm font-semibold">{message.speaker_display}</h3>
          <p className="text-xs text-muted-foreground">{message.speaker_kind === 'system' ? 'Room update' : 'Message'}</p>
        </div>
      </div>
      <p className="text-sm whitespace-pre-wrap">{message.text}</p>
      {message.created_at > 0 && <p className="text-xs text-muted-foreground">{formatDate(message.created_at * 1000, { dateStyle: 'medium', timeStyle: 'short' })}</p>}
    </>
  );
}

function WorkstreamDetails({ workstream }: { workstream: Json }) {
  const summary = text(workstream.summary).trim();
  const people = Array.isArray(workstream.participants) ? workstream.participants.length : 0;
  return (
    <>
      <h3 className="text-sm font-semibold">{text(workstream.label)}</h3>
      <p className="text-xs text-muted-foreground">{text(workstream.state)}</p>
      <p className="text-sm">{summary || `${people} people connected to this work.`}</p>
    </>
  );
}

function AttentionDetails({ scene, attention, actions, confirm }: { scene: Scene; attention: Json; actions?: AttentionActions; confirm: Confirm }) {
  const [chosen, setChosen] = useState('');
  const subject = text(attention.subject_id);
  const actor = text(attention.actor_id).trim();
  const phase = text(obj(scene.objective).phase).trim();
  const offered = list(attention.actions).filter((a) => text(a.id));
  const direct = offered.filter((a) => a.id !== 'reassign');
  const reassign = offered.some((a) => a.id === 'reassign');
  const candidates = participantsOf(scene).filter((p) => isAgent(p) && idOf(p) && idOf(p) !== actor);
  const choice = candidates.some((p) => idOf(p) === chosen) ? chosen : '';
  // Held locally too, so a second click before the room view marks itself
  // busy cannot send the same update twice.
  const [running, setRunning] = useState(false);
  const busy = running || (actions?.busy ?? false);

  const run = async (id: string, assignee?: string) => {
    if (!actions || busy) return;
    if (id === 'waive' && !(await confirm(WAIVE_QUESTION))) return;
    setRunning(true);
    // The room view reports a failed update through `error`.
    actions
      .act(id, subject, assignee)
      .catch(() => undefined)
      .finally(() => setRunning(false));
  };

  let controls: ReactNode = null;
  if (attention.can_act !== true || !actions) {
    controls = <p className="text-xs font-medium text-muted-foreground">Room Lead action required</p>;
  } else if (offered.length > 0) {
    controls = (
      <div className="flex flex-col gap-2">
        {direct.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {direct.map((a) => (
              <Button key={text(a.id)} type="button" size="sm" variant={a.id === 'waive' ? 'outline' : 'default'} disabled={busy} onClick={() => void run(text(a.id))}>
                {text(a.label) || text(a.id)}
              </Button>
            ))}
          </div>
        )}
        {reassign && (
          <div className="flex flex-wrap items-end gap-2">
            <label className="flex min-w-0 flex-col gap-1 text-xs font-medium">
              Replacement Agent
              <select className="h-8 rounded-md border border-input bg-background px-2 text-sm" value={choice} disabled={busy} onChange={(e) => setChosen(e.target.value)}>
                <option value="">Choose another Agent…</option>
                {candidates.map((p) => (
                  <option key={idOf(p)} value={idOf(p)}>
                    {displayOf(p)}
                  </option>
                ))}
              </select>
            </label>
            <Button type="button" size="sm" variant="outline" disabled={busy || !choice} onClick={() => void run('reassign', choice)}>
              Reassign
            </Button>
          </div>
        )}
      </div>
    );
  }

  return (
    <>
      <h3 className="text-sm font-semibold">{text(attention.title).trim() || 'Room step blocked'}</h3>
      {(actor || phase) && <p className="text-xs text-muted-foreground">{[actor, phase].filter(Boolean).join(' · ')}</p>}
      {text(attention.summary).trim() && <p className="text-sm">{text(attention.summary)}</p>}
      {controls}
      {actions?.error && <FailureText role="alert" className="text-xs text-destructive" text={actions.error} />}
    </>
  );
}

export interface FieldDetailsProps {
  scene: Scene;
  selection: Selection;
  recent: readonly RecentMessage[];
  attention?: AttentionActions;
  confirm: Confirm;
  onClose(): void;
}

export function FieldDetails({ scene, selection, recent, attention, confirm, onClose }: FieldDetailsProps) {
  let body: ReactNode = null;
  if (selection.kind === 'participant') {
    const p = participantsOf(scene).find((x) => idOf(x) === selection.id);
    if (p) body = <ParticipantDetails scene={scene} participant={p} recent={recent} />;
  } else if (selection.kind === 'message') {
    const m = recent.find((x) => x.message_id === selection.id);
    if (m) body = <MessageDetails message={m} />;
  } else if (selection.kind === 'workstream') {
    const w = workstreamsOf(scene).find((x) => idOf(x) === selection.id);
    if (w) body = <WorkstreamDetails workstream={w} />;
  } else {
    const a = attentionOf(scene);
    if (a) body = <AttentionDetails key={selection.id} scene={scene} attention={a} actions={attention} confirm={confirm} />;
  }
  if (!body) return null;
  return (
    <aside aria-label="Details" className="relative flex flex-col gap-2 rounded-xl border bg-card p-4 pr-10" data-testid="field-details">
      <Button type="button" size="icon" variant="ghost" className="absolute top-2 right-2 size-7" aria-label="Close details" onClick={onClose}>
        <X aria-hidden />
      </Button>
      {body}
    </aside>
  );
}
