// The live map of a room ("Team overview") or of an agent conversation
// ("Focus"): the goal in the middle, who is doing what around it, the latest
// exchanges, the work in motion, what needs attention and what was shared.
import { AlertTriangle, CheckCircle2, CircleDashed, FileText, Link2, MessageSquare, Octagon, User } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button } from '../../components/ui/button';
import { useConfirm, type Confirm } from '../../components/ui/confirm-dialog';
import { cn } from '../../lib/cn';
import type { Json } from '../roomLive';
import { FieldDetails, type AttentionActions } from './FieldDetails';
import { FieldStage } from './FieldStage';
import {
  artifactsOf,
  attentionOf,
  goalText,
  guideLine,
  idOf,
  mapLabel,
  modeSentence,
  nowLine,
  pruneSelection,
  recentMessages,
  text,
  workstreamsOf,
  type FieldMessage,
  type Selection,
  type SelectionKind,
} from './field';

export interface FieldViewProps {
  scene: Json | null;
  loading: boolean;
  error: boolean;
  label?: string;
  messages?: readonly FieldMessage[];
  onChat(): void;
  attention?: AttentionActions;
  /** Asks the user; the page's own confirmation dialog when absent. */
  confirm?: Confirm;
}

function WorkIcon({ state }: { state: unknown }) {
  if (state === 'complete') return <CheckCircle2 aria-label="Complete" className="size-4 shrink-0 text-success" />;
  if (state === 'blocked') return <Octagon aria-label="Blocked" className="size-4 shrink-0 text-destructive" />;
  return <CircleDashed aria-label="In progress" className="size-4 shrink-0 animate-spin text-primary [animation-duration:3s]" />;
}

function Legend() {
  return (
    <ul aria-label="Legend" className="flex flex-wrap gap-4 text-xs text-muted-foreground">
      <li className="flex items-center gap-1.5">
        <User aria-hidden className="size-3.5" />
        Person
      </li>
      <li className="flex items-center gap-1.5">
        <Link2 aria-hidden className="size-3.5" />
        Connection
      </li>
      <li className="flex items-center gap-1.5">
        <MessageSquare aria-hidden className="size-3.5" />
        Conversation
      </li>
    </ul>
  );
}

const sectionTitle = 'text-xs font-semibold tracking-wide text-muted-foreground uppercase';
const card = 'w-full cursor-pointer rounded-lg border px-3 py-2 text-left text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

export function FieldView({ scene, loading, error, label, messages, onChat, attention, confirm: given }: FieldViewProps) {
  const own = useConfirm();
  const confirm = given ?? own.confirm;
  const [selection, setSelection] = useState<Selection | null>(null);
  useEffect(() => setSelection((s) => pruneSelection(s, scene, messages)), [scene, messages]);

  if (!scene && loading) {
    return (
      <div role="status" aria-label="Loading team activity" className="flex flex-1 items-center justify-center p-8 text-sm text-muted-foreground">
        Loading the team’s latest activity…
      </div>
    );
  }
  if (error || !scene) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-sm text-muted-foreground">
        <p>The live map is reconnecting.</p>
        <Button type="button" size="sm" variant="outline" onClick={onChat}>
          Open chat
        </Button>
      </div>
    );
  }

  const shown = pruneSelection(selection, scene, messages);
  const toggle = (kind: SelectionKind, id: string) => setSelection((s) => (s && s.kind === kind && s.id === id ? null : { kind, id }));
  const isSelected = (kind: SelectionKind, id: string) => shown?.kind === kind && shown.id === id;

  const title = mapLabel(scene, label);
  const goal = goalText(scene, messages);
  const need = attentionOf(scene);
  const needId = need ? text(need.subject_id) : '';
  const recent = recentMessages(scene, messages);
  const work = workstreamsOf(scene);
  const results = artifactsOf(scene);

  return (
    <section aria-label={goal ? `${title}: ${goal}` : title} className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 py-4" data-testid="field-view">
      <header className="flex flex-wrap items-center gap-x-3 gap-y-1">
        <h2 className="font-heading text-base font-semibold">{title}</h2>
        <span className="text-sm text-muted-foreground" data-testid="field-mode">
          {modeSentence(scene)}
        </span>
        <Button type="button" size="sm" variant="ghost" className="ml-auto" onClick={onChat}>
          <MessageSquare aria-hidden /> Chat
        </Button>
      </header>
      <p className="text-sm text-muted-foreground">{guideLine(scene)}</p>

      {need && (
        <Button
          variant="bare"
          aria-pressed={isSelected('attention', needId)}
          onClick={() => toggle('attention', needId)}
          className={cn(
            'flex w-full cursor-pointer items-center gap-2 rounded-lg border border-warning/50 bg-warning/10 px-3 py-2 text-left text-sm',
            'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
          )}
        >
          <AlertTriangle aria-hidden className="size-4 shrink-0 text-warning" />
          <span className="font-semibold">{need.can_act === true ? 'Action needed' : 'Blocked step'}</span>{' '}
          <span className="min-w-0 truncate">{text(need.title).trim() || text(need.summary)}</span>
        </Button>
      )}

      <p aria-live="polite" className="text-sm">
        <span className="font-semibold">Now</span> <span data-testid="field-now">{nowLine(scene)}</span>
      </p>

      <FieldStage scene={scene} goal={goal} selection={shown} toggle={toggle} />

      {recent.length === 0 && work.length === 0 ? (
        <Legend />
      ) : (
        <div className="grid gap-4 md:grid-cols-2">
          {recent.length > 0 && (
            <section aria-label="Recent exchange" className="flex flex-col gap-2">
              <h3 className={sectionTitle}>Recent exchange</h3>
              {recent.map((m) => (
                <Button
                  variant="bare"
                  key={m.message_id}
                  aria-pressed={isSelected('message', m.message_id)}
                  onClick={() => toggle('message', m.message_id)}
                  className={cn(card, isSelected('message', m.message_id) ? 'bg-accent' : 'hover:bg-accent/60')}
                >
                  <span className="block text-xs font-medium">{m.speaker_display}</span>
                  <span className="line-clamp-2 block text-muted-foreground">{m.text}</span>
                </Button>
              ))}
            </section>
          )}
          {work.length > 0 && (
            <section aria-label="Work in motion" className="flex flex-col gap-2">
              <h3 className={sectionTitle}>Work in motion</h3>
              {work.map((w, i) => (
                <Button
                  variant="bare"
                  key={`${i}:${idOf(w)}`}
                  aria-pressed={isSelected('workstream', idOf(w))}
                  onClick={() => toggle('workstream', idOf(w))}
                  className={cn(card, 'flex items-center gap-2', isSelected('workstream', idOf(w)) ? 'bg-accent' : 'hover:bg-accent/60')}
                >
                  <WorkIcon state={w.state} />
                  <span className="min-w-0 truncate">{text(w.label)}</span>
                </Button>
              ))}
            </section>
          )}
        </div>
      )}

      {shown && <FieldDetails scene={scene} selection={shown} recent={recent} attention={attention} confirm={confirm} onClose={() => setSelection(null)} />}
      {own.dialog}

      {results.length > 0 && (
        <section aria-label="Shared results" className="flex flex-col gap-2">
          <h3 className={sectionTitle}>Shared results</h3>
          <ul className="flex flex-col gap-1">
            {results.map((a, i) => (
              <li key={`${i}:${text(a.ref)}`} className="flex items-center gap-2 text-sm">
                <FileText aria-hidden className="size-4 shrink-0 text-muted-foreground" />
                <span className="min-w-0 truncate">{text(a.label).trim() || text(a.ref)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </section>
  );
}
