// One row of the transcript: a notice pill, or a user or agent turn with its
// bubble and actions. The page's own reply is drawn by this row from its
// first chunk: while it is written the row shows the live turn, and when the
// turn ends the same row, under the same key, shows the finished message. Its
// elements stay where they are and only what differs is drawn again, so a
// long reply is not restyled and laid out anew at its end.
import { Copy, Flag, Info, Lock, RotateCcw, SquarePen } from 'lucide-react';
import { memo, type ReactNode } from 'react';

import type { Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import type { ChatMessage } from '../model/conversation';
import { formatDate, t } from '../i18n';
import { cn } from '../lib/cn';
import { FileList } from './files/FileCards';
import type { SharedFile } from './files/fileKinds';
import { Markdown } from '../messages/markdown/Markdown';
import {
  AboutReplyButton,
  ActivitySummary,
  AppCard,
  AlertLine,
  AuthorLine,
  Consultations,
  Disclosure,
  ErrorSentence,
  PanelCard,
  PresenceLine,
  ProgressCard,
  ProviderErrorCard,
  RecallRefs,
  type AppCardData,
  type ConsultationView,
  type RecallReference,
} from '../messages/reply/ReplyCards';
import { mcpCancelNotice, stoppedState } from '../messages/reply/replyText';

export interface RowActions {
  invoke: Invoke;
  download(file: SharedFile): void;
  openApp(card: AppCardData): void;
  openPanel(card: Record<string, unknown>): void;
  openConsole(path: string, label: string): void;
  copy(text: string): void;
  report(message: ChatMessage): void;
  isReported(message: ChatMessage): boolean;
  resend(text: string): void;
  reuse(text: string): void;
  label(name: string): string;
  /** Extra cards drawn by other features (model offers, capability help). */
  extraCards?(message: ChatMessage): ReactNode;
}

export interface RowContext {
  agentId: string;
  name: string;
  prev?: ChatMessage;
  next?: ChatMessage;
  /** The message that asked for this reply, where it is the one before or
   * comes just before the text a reply that broke off had already shown. */
  prompt?: ChatMessage;
  setupActive: boolean;
  controlPause: boolean;
}

function StoppedLine({ setupActive, controlPause }: { setupActive: boolean; controlPause: boolean }) {
  return (
    <p className="mt-2 text-sm text-muted-foreground italic">
      {[t(controlPause ? 'stopped.pausedForControl' : 'stopped.title'), t('stopped.kept'), t(setupActive ? 'stopped.continueSetup' : 'stopped.sendToContinue')].join(' ')}
    </p>
  );
}

/** What a row shows of the page's own turn while it runs. */
export interface LiveRowState {
  voice: string;
  files: readonly unknown[];
  progress: unknown;
  error: string;
  steps: readonly string[];
  consults: readonly ConsultationView[];
  stopping: boolean;
  /** The agent could not stop the task; it works on. */
  stopRefused?: boolean;
}

function Body({ m, live }: { m: ChatMessage; live?: boolean }) {
  // The live reply's Markdown stands where the finished one's does, so the
  // turn's end redraws it in place.
  if (live) return <Markdown text={m.text} live inPlace />;
  const stopped = stoppedState(m.state);
  if (m.role === 'agent' && (!m.error || m.providerError)) {
    if (stopped && mcpCancelNotice(m.text))
      return (
        <Disclosure summary={t('details.stopped')}>
          <pre className="text-xs whitespace-pre-wrap">{m.text}</pre>
        </Disclosure>
      );
    if (m.text.startsWith('Setup card: '))
      return (
        <Disclosure summary={`▸ ${t('details.setupContinued')}`}>
          <p className="whitespace-pre-wrap">{m.text.slice('Setup card: '.length)}</p>
        </Disclosure>
      );
    return <Markdown text={m.text} />;
  }
  if (m.text.startsWith('Setup card: '))
    return (
      <Disclosure summary={`▸ ${t('details.setupContinued')}`}>
        <p className="whitespace-pre-wrap">{m.text.slice('Setup card: '.length)}</p>
      </Disclosure>
    );
  if (m.role === 'agent' && m.error) return <ErrorSentence text={m.text} errorCode={m.errorCode} />;
  return <p className="whitespace-pre-wrap">{m.text}</p>;
}

const actionButton = 'inline-flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-muted-foreground hover:bg-accent hover:text-foreground';

export const MessageRow = memo(function MessageRow({ m, ctx, actions, live }: { m: ChatMessage; ctx: RowContext; actions: RowActions; live?: LiveRowState }) {
  if (typeof m.notice === 'string' && m.notice) {
    const secret = m.notice.startsWith('(stored secret');
    return (
      <div className="my-2 flex justify-center" data-testid="notice">
        <span className="inline-flex items-center gap-1.5 rounded-full bg-muted px-3 py-1 text-xs text-muted-foreground">
          {secret ? <Lock size={12} aria-label="lock" /> : <Info size={12} aria-label="info" />}
          {m.notice}
        </span>
      </div>
    );
  }
  const agent = m.role === 'agent';
  const who = agent ? ctx.name : 'You';
  const label = live ? `${ctx.name} reply in progress` : m.ts ? `${who}, ${formatDate(m.ts * 1000, { dateStyle: 'medium', timeStyle: 'short' })}` : who;
  const errorStyle = !live && agent && m.error && !m.providerError;
  const files = ((live ? live.files : Array.isArray(m.files) ? m.files : []) ?? []) as SharedFile[];
  const appCards = (Array.isArray(m.appCards) ? m.appCards : []) as AppCardData[];
  const panelCards = (Array.isArray(m.panelCards) ? m.panelCards : []) as Array<Record<string, unknown>>;
  const refs = (Array.isArray(m.refs) ? m.refs : []) as RecallReference[];
  const consults = (live ? live.consults : Array.isArray(m.consults) ? m.consults : []) as ConsultationView[];
  const steps = live ? live.steps : Array.isArray(m.steps) ? m.steps : [];
  const attachments = !live && Array.isArray(m.attachments) ? m.attachments : [];
  const retryTurn = () => {
    if (ctx.prompt) actions.resend(ctx.prompt.text);
  };
  // Live and finished share every element down to the reply's text; only
  // attributes and the parts one of them lacks differ.
  return (
    <article
      aria-label={label}
      aria-busy={live ? 'true' : undefined}
      data-live={live ? 'true' : undefined}
      data-testid={live ? 'live-turn' : undefined}
      data-role={live ? undefined : m.role}
      data-error={!live && m.error ? 'true' : undefined}
      className={cn('my-3 flex flex-col', agent ? 'items-start' : 'items-end')}
    >
      <div
        className={cn(
          'max-w-[85%] min-w-0 rounded-2xl px-4 py-2 text-[15px]',
          agent ? 'bg-card' : 'bg-primary text-primary-foreground',
          errorStyle && 'border border-destructive/40 bg-destructive/10',
        )}
      >
        {agent && <AuthorLine agentId={ctx.agentId} name={ctx.name} live={!!live} engine={m.engine} />}
        {attachments.length > 0 && (
          <div className="mb-1 flex flex-wrap gap-1">
            {attachments.map((a, i) => (
              <span key={i} className="rounded bg-background/30 px-1.5 py-0.5 text-xs">
                {a}
              </span>
            ))}
          </div>
        )}
        {(!live || m.text) && (
          <div dir="auto" data-testid={live ? undefined : 'message-body'}>
            <Body m={m} live={!!live} />
          </div>
        )}
        {live && !m.text && (live.stopping || !live.progress) && <PresenceLine name={ctx.name} voice={live.voice} stopping={live.stopping} />}
        {live && m.text && live.stopping && <PresenceLine name={ctx.name} stopping />}
        {live && !live.stopping && live.stopRefused && <PresenceLine name={ctx.name} stopRefused />}
        {!live && agent && stoppedState(m.state) && <StoppedLine setupActive={ctx.setupActive} controlPause={ctx.controlPause} />}
        {!live && agent && m.state === 'auth-required' && (
          <p className="mt-2 text-sm text-muted-foreground italic" data-testid="auth-required">
            {t('reply.needsSignIn', { name: ctx.name })}
          </p>
        )}
        <FileList agentId={ctx.agentId} files={files} onDownload={actions.download} invoke={actions.invoke} />
        {live && <ProgressCard progress={live.progress} />}
        {live && <AlertLine text={live.error} />}
        {agent && (
          <>
            {!live && appCards.map((c) => <AppCard key={c.slug} card={c} onOpen={actions.openApp} />)}
            {!live && panelCards.map((c, i) => <PanelCard key={i} card={c} onOpen={actions.openPanel} />)}
            {!live && actions.extraCards?.(m)}
            {!live && <RecallRefs agentId={ctx.agentId} refs={refs} invoke={actions.invoke} />}
            <ActivitySummary steps={steps} consultations={consults.length} live={live ? !live.stopping : undefined}>
              <Consultations consults={consults} final={!live} label={actions.label} />
            </ActivitySummary>
            {!live && m.errorCode === 'agent_unreachable' && ctx.prompt && (
              <Button variant="secondary" size="sm" className="mt-2" data-testid="retry-turn" onClick={retryTurn}>
                <RotateCcw size={12} aria-hidden /> Retry
              </Button>
            )}
            {!live && m.providerError ? <ProviderErrorCard info={m.providerError} onRetry={retryTurn} openConsole={actions.openConsole} /> : null}
          </>
        )}
      </div>
      {/* The actions' row stands under the live turn too, empty: the engine
          lays out the whole row again when an element is added to it, which
          for a long reply costs more than the rest of its end together. */}
      <div className={cn('flex gap-1', !live && 'mt-0.5')}>
        {!live && (
          <>
            <Button variant="bare" className={actionButton} onClick={() => actions.copy(m.text)}>
              <Copy size={12} aria-hidden /> Copy
            </Button>
            {agent ? (
              <>
                {actions.isReported(m) ? (
                  <span title="Reported — thanks" className={actionButton}>
                    <Flag size={12} aria-hidden fill="currentColor" />
                  </span>
                ) : (
                  <Button variant="bare" aria-label="Report a problem with this reply" className={actionButton} onClick={() => actions.report(m)}>
                    <Flag size={12} aria-hidden /> Report a problem
                  </Button>
                )}
                {(m.engine || m.receipt) && <AboutReplyButton engine={m.engine} receipt={m.receipt} />}
              </>
            ) : (
              <>
                {!(ctx.next && ctx.next.providerError) && (
                  <Button variant="bare" aria-label="Retry this message" className={actionButton} onClick={() => actions.resend(m.text)}>
                    <RotateCcw size={12} aria-hidden /> Retry
                  </Button>
                )}
                <Button variant="bare" aria-label="Edit or reuse this message" className={actionButton} onClick={() => actions.reuse(m.text)}>
                  <SquarePen size={12} aria-hidden /> Edit / reuse
                </Button>
              </>
            )}
          </>
        )}
      </div>
    </article>
  );
});
