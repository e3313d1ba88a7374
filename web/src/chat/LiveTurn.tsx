// The reply being written right now: this page's own live turn, or a turn
// mirrored from elsewhere.
import { Square } from 'lucide-react';

import type { FileLink } from '../a2a/streamMsg';
import type { Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { FileList } from './files/FileCards';
import type { SharedFile } from './files/fileKinds';
import { Markdown } from '../messages/markdown/Markdown';
import { ActivitySummary, AlertLine, AuthorLine, Consultations, PresenceLine, ProgressCard, type ConsultationView } from '../messages/reply/ReplyCards';

export interface LiveTurnProps {
  agentId: string;
  name: string;
  text: string;
  voice: string;
  engine?: unknown;
  files?: readonly FileLink[];
  progress: unknown;
  error?: string;
  steps: readonly string[];
  consults?: readonly ConsultationView[];
  stopping: boolean;
  /** The agent could not stop the task; it works on. */
  stopRefused?: boolean;
  onDownload(file: SharedFile): void;
  label?(name: string): string;
  invoke?: Invoke;
  /** A mirrored turn's Stop; absent for the page's own turn. */
  onStop?(): void;
  mirrored?: boolean;
}

export function LiveTurn(p: LiveTurnProps) {
  const consults = p.consults ?? [];
  return (
    <div className="my-3 flex items-start gap-2" data-testid={p.mirrored ? 'mirror-turn' : 'live-turn'}>
      <article aria-busy="true" data-live="true" aria-label={`${p.name} reply in progress`} className="max-w-[85%] min-w-0 rounded-2xl bg-card px-4 py-2 text-[15px]">
        <AuthorLine agentId={p.agentId} name={p.name} live engine={p.engine} />
        {p.text ? (
          <div dir="auto">
            <Markdown text={p.text} live />
          </div>
        ) : null}
        {!p.text && (p.stopping || !p.progress) && <PresenceLine name={p.name} voice={p.voice} stopping={p.stopping} />}
        {p.text && p.stopping && <PresenceLine name={p.name} stopping />}
        {!p.stopping && p.stopRefused && <PresenceLine name={p.name} stopRefused />}
        <FileList agentId={p.agentId} files={(p.files ?? []) as SharedFile[]} onDownload={p.onDownload} invoke={p.invoke} />
        <ProgressCard progress={p.progress} />
        <AlertLine text={p.error ?? ''} />
        <ActivitySummary steps={p.steps} consultations={consults.length} live={!p.stopping}>
          <Consultations consults={consults} final={false} label={p.label} />
        </ActivitySummary>
      </article>
      {p.onStop && (
        <Button
          variant="bare"
          title="Stop"
          aria-label={`Stop ${p.name}'s reply`}
          onClick={p.onStop}
          className="mt-2 inline-flex size-8 items-center justify-center rounded-full border border-border bg-background hover:bg-accent"
        >
          <Square size={12} aria-hidden fill="currentColor" />
        </Button>
      )}
    </div>
  );
}
