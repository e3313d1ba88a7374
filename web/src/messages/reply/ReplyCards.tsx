// The small parts an agent's reply is drawn from, besides its text and files.
import { Bot, Info, LoaderCircle } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';

import type { Invoke } from '../../bridge';
import { Button } from '../../components/ui/button';
import { FailureNote, FailureText } from '../../components/FailureNote';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../components/ui/dialog';
import { Tooltip } from '../../components/ui/tooltip';
import { formatDate, t } from '../../i18n';
import { cn } from '../../lib/cn';
import { Markdown } from '../markdown/Markdown';
import {
  activitySummary,
  consultHeadline,
  engineLine,
  engineTooltip,
  errorSentence,
  hasRetryTime,
  inviteText,
  ownerVisible,
  panelCardView,
  partnerBadge,
  progressView,
  providerErrorView,
  receiptView,
  recallMs,
  type Invite,
} from './replyText';

type Obj = Record<string, unknown>;

/** Re-renders every `ms` while `on`. */
function useTick(ms: number, on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    const id = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(id);
  }, [ms, on]);
  return on ? now : Date.now();
}

// A live reply's avatar is tinted, not animated: an animation anywhere makes
// the engine compose the whole window at every refresh for as long as the
// reply streams, where the reply itself needs a frame only when text comes.
export function SmallAvatar({ live, label }: { live?: boolean; label?: string }) {
  return (
    <span
      role={label ? 'img' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
      className={cn('inline-flex size-5 items-center justify-center rounded-full', live ? 'bg-primary/15 text-primary' : 'bg-muted text-muted-foreground')}
    >
      <Bot size={12} aria-hidden />
    </span>
  );
}

export function AuthorLine({ name, live, engine }: { agentId: string; name: string; live?: boolean; engine?: unknown }) {
  const partner = ownerVisible(engine) ? partnerBadge(engine) : null;
  return (
    <div className="mb-1 flex items-center gap-1.5 text-xs font-medium text-muted-foreground">
      <SmallAvatar live={live} />
      <span dir="auto">{name}</span>
      {partner && (
        <Tooltip content={partner.explanation}>
          <span className="rounded-full bg-accent px-1.5 py-0.5 text-[11px]" aria-label={partner.explanation} tabIndex={0}>
            {partner.text}
          </span>
        </Tooltip>
      )}
    </div>
  );
}

export function PresenceLine({ name, voice, stopping, stopRefused }: { name: string; voice?: string; stopping?: boolean; stopRefused?: boolean }) {
  let body: ReactNode;
  if (stopping) body = t('presence.pausing');
  else if (stopRefused) body = t('presence.stopRefused', { name });
  else if (voice && voice.trim()) body = voice;
  else
    body = (
      <span aria-label={t('presence.preparing', { name })} className="inline-flex gap-1">
        {[0, 1, 2].map((i) => (
          <span key={i} aria-hidden className="size-1.5 animate-bounce rounded-full bg-muted-foreground" style={{ animationDelay: `${i * 150}ms` }} />
        ))}
      </span>
    );
  return (
    <div role="status" className="text-sm text-muted-foreground" data-testid="presence-line">
      {body}
    </div>
  );
}

export function Disclosure({ summary, hint, children, className }: { summary: ReactNode; hint?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <details className={cn('mt-2 text-sm', className)}>
      <summary className="cursor-pointer text-muted-foreground select-none">
        {summary}
        {hint && <span className="ml-2 text-xs">{hint}</span>}
      </summary>
      <div className="mt-1">{children}</div>
    </details>
  );
}

export function DetailsDisclosure({ summary, hint, children }: { summary?: string; hint?: string; children: ReactNode }) {
  return (
    <Disclosure summary={summary ?? t('details.summary')} hint={hint}>
      {children}
    </Disclosure>
  );
}

export function ActivitySummary({ steps, consultations, live, children }: { steps: readonly string[]; consultations: number; live?: boolean; children?: ReactNode }) {
  const view = activitySummary(steps, consultations, !!live);
  if (!view) return null;
  return (
    <Disclosure summary={view.text}>
      {view.steps.length > 0 && (
        <ol aria-label={t('activity.reportedSteps')} className="list-decimal pl-5 text-muted-foreground">
          {view.steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ol>
      )}
      {children}
    </Disclosure>
  );
}

export function ErrorSentence({ text, errorCode }: { text: string; errorCode?: string }) {
  const { sentence } = errorSentence(text, errorCode);
  const raw = text.trim();
  return <FailureNote sentence={sentence} details={raw && raw !== sentence ? text : null} />;
}

export function ProviderErrorCard({ info, onRetry, openConsole }: { info: unknown; onRetry?(): void; openConsole(path: string, label: string): void }) {
  const [now, setNow] = useState(() => Date.now() / 1000);
  const first = providerErrorView(info, now);
  const ticking = first.retry.offered && hasRetryTime(info) && first.retry.wait > 0;
  useEffect(() => {
    if (!ticking) return;
    const id = setInterval(() => setNow(Date.now() / 1000), 1000);
    return () => clearInterval(id);
  }, [ticking]);
  const view = first;
  return (
    <div role={view.kind === 'billing' ? 'alert' : undefined} className="mt-2 rounded-lg border border-border bg-card p-3 text-sm" data-testid="provider-error">
      <p className="font-medium">{view.title}</p>
      <p className="mt-1 text-muted-foreground">{view.text}</p>
      {view.saved && <p className="mt-1 text-muted-foreground">{view.saved}</p>}
      {view.requestRef && (
        <DetailsDisclosure>
          <p className="text-xs">Request {view.requestRef}</p>
        </DetailsDisclosure>
      )}
      <div className="mt-2 flex flex-wrap gap-2">
        {view.buttons.map((b) => (
          <Button key={b.path} type="button" size="sm" variant="outline" onClick={() => openConsole(b.path, b.consoleLabel)}>
            {b.label}
          </Button>
        ))}
        {view.retry.offered && (
          <Button type="button" size="sm" disabled={view.retry.wait > 0} onClick={() => onRetry?.()}>
            {view.retry.wait > 0 ? `Wait ${view.retry.wait}s` : 'Retry safely'}
          </Button>
        )}
      </div>
    </div>
  );
}

export function ProgressCard({ progress }: { progress: unknown }) {
  useTick(5000, true);
  const view = progressView(progress);
  if (!view) return null;
  return (
    <div className="mt-2 rounded-lg border border-border bg-card p-3 text-sm" data-testid="progress-card">
      <p>{view.summary}</p>
      {view.next && <p className="text-muted-foreground">{view.next}</p>}
      <p className="text-xs text-muted-foreground">{view.updated}</p>
      {view.workstreams.length > 0 && (
        <Disclosure summary={t('progress.workInProgress')}>
          <ul className="list-disc pl-5">
            {view.workstreams.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        </Disclosure>
      )}
    </div>
  );
}

export function EngineLine({ engine }: { engine: unknown }) {
  const line = engineLine(engine);
  if (!line) return null;
  return (
    <p className="text-sm" title={engineTooltip(engine)}>
      {line}
    </p>
  );
}

export function Receipt({ receipt }: { receipt: unknown }) {
  const view = receiptView(receipt);
  if (!view) return null;
  return (
    <div className="text-sm">
      <p>{view.headline}</p>
      <ul className="mt-1 rounded-md bg-muted p-2 text-xs">
        {view.lines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </div>
  );
}

export function AboutReplyButton({ engine, receipt }: { engine?: unknown; receipt?: unknown }) {
  const [open, setOpen] = useState(false);
  const partner = ownerVisible(engine) ? partnerBadge(engine) : null;
  const attribution = engine && typeof (engine as Obj).attribution === 'string' ? String((engine as Obj).attribution) : '';
  return (
    <>
      <Button variant="bare" title={t('details.about')} aria-label={t('details.about')} onClick={() => setOpen(true)} className="rounded p-1 text-muted-foreground hover:text-foreground">
        <Info size={14} aria-hidden />
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('details.about')}</DialogTitle>
            <DialogDescription>{t('details.aboutDescription')}</DialogDescription>
          </DialogHeader>
          {engine ? <EngineLine engine={engine} /> : null}
          {partner && (
            <section className="text-sm">
              <h3 className="font-medium">{partner.text}</h3>
              <p>{partner.explanation}</p>
              {attribution && <p>{attribution}</p>}
              <p className="text-muted-foreground">{t('partner.exclusion')}</p>
            </section>
          )}
          {receipt ? <Receipt receipt={receipt} /> : null}
        </DialogContent>
      </Dialog>
    </>
  );
}

export interface ConsultationView {
  conversationId: string;
  from: string;
  to: string;
  startedAt: number;
  endedAt: number | null;
  done: boolean;
  question: string;
  reply: string;
  voice: string;
}

export function Consultations({ consults, final, label }: { consults: readonly ConsultationView[]; final: boolean; label?(name: string): string }) {
  const running = !final && consults.some((c) => !c.done);
  const now = useTick(1000, running);
  if (consults.length === 0) return null;
  return (
    <div className="grid gap-1">
      {consults.map((c) => {
        const head = consultHeadline(c, final, now, label);
        return (
          <details key={c.conversationId} className="rounded-md border border-border p-2 text-sm">
            <summary className="flex cursor-pointer items-center gap-2 select-none">
              <SmallAvatar />
              <span className="flex-1">{head.summary}</span>
              <span className="text-xs text-muted-foreground">
                {head.running && <span aria-hidden className="mr-1 inline-block size-1.5 animate-pulse rounded-full bg-primary" />}
                {head.side}
              </span>
            </summary>
            {final && !c.done && (
              <p className="mt-1 text-muted-foreground">This conversation ended before the other Agent’s final result arrived. Check the tracked work before asking them to repeat it.</p>
            )}
            {c.question && <Markdown text={c.question} className="mt-1 text-muted-foreground" />}
            {c.reply ? <Markdown text={c.reply} className="mt-1" live={head.running} /> : !c.done && <p className="mt-1">{c.voice || '…'}</p>}
          </details>
        );
      })}
    </div>
  );
}

export interface RecallReference {
  episode_id: string;
  passage_id?: string;
  title?: string;
  ts?: number | null;
}

type Episode = { messages?: Array<{ role?: string; text?: string; sealed?: boolean }> } | null;

function parseAnswer(answer: unknown): unknown {
  if (typeof answer !== 'string') return answer;
  try {
    return JSON.parse(answer);
  } catch {
    return null;
  }
}

/** The remembered passage, only when its answer is well-formed for this id. */
export function acceptPassage(answer: unknown, passageId: string): { title: string; when: number; speaker?: string; text: string } | null {
  const a = parseAnswer(answer) as Obj | null;
  if (!a || typeof a !== 'object') return null;
  if (a.id !== passageId || typeof a.text !== 'string' || typeof a.kind !== 'string') return null;
  if (typeof a.event_at_ms !== 'number' || !Number.isFinite(a.event_at_ms)) return null;
  return {
    title: typeof a.title === 'string' && a.title ? a.title : a.kind.replace(/_/g, ' '),
    when: a.event_at_ms,
    speaker: typeof a.speaker === 'string' && a.speaker ? a.speaker : undefined,
    text: a.text,
  };
}

function Passage({ agentId, passageId, invoke }: { agentId: string; passageId: string; invoke: Invoke }) {
  const [state, setState] = useState<'loading' | 'gone' | ReturnType<typeof acceptPassage>>('loading');
  useEffect(() => {
    let live = true;
    invoke('agent_episode', { agentId, episodeId: passageId, passageId })
      .then((a) => live && setState(acceptPassage(a, passageId) ?? 'gone'))
      .catch(() => live && setState('gone'));
    return () => void (live = false);
  }, [agentId, passageId, invoke]);
  if (state === 'loading') return <li className="text-muted-foreground">Loading remembered context…</li>;
  if (state === 'gone' || state === null) return <li className="text-muted-foreground">This material is no longer available to you.</li>;
  return (
    <li>
      <p className="font-medium">{state.title}</p>
      <p className="text-xs text-muted-foreground">
        {formatDate(state.when, { dateStyle: 'medium', timeStyle: 'short' })}
        {state.speaker ? ` · ${state.speaker}` : ''}
      </p>
      <blockquote className="border-l-2 border-border pl-2">{state.text}</blockquote>
    </li>
  );
}

export function RecallRefs({ agentId, refs, invoke }: { agentId: string; refs: readonly RecallReference[]; invoke: Invoke }) {
  const [open, setOpen] = useState<string | null>(null);
  const [episodes, setEpisodes] = useState<Record<string, Episode | undefined>>({});
  const [passagesOpen, setPassagesOpen] = useState(false);
  const passages = [...new Set(refs.filter((r) => r.passage_id).map((r) => r.passage_id!))];
  const others = refs.filter((r) => !r.passage_id);
  if (refs.length === 0) return null;

  const toggle = (id: string) => {
    setOpen((o) => (o === id ? null : id));
    if (id in episodes) return;
    setEpisodes((e) => ({ ...e, [id]: undefined }));
    invoke('agent_episode', { agentId, episodeId: id })
      .then((a) => setEpisodes((e) => ({ ...e, [id]: (parseAnswer(a) as Episode) ?? null })))
      .catch(() => setEpisodes((e) => ({ ...e, [id]: null })));
  };

  return (
    <div className="mt-2 grid gap-1 text-sm">
      {passages.length > 0 && (
        <div>
          <Button variant="bare" aria-expanded={passagesOpen} onClick={() => setPassagesOpen((v) => !v)} className="text-muted-foreground underline">
            Remembered context
          </Button>
          {passagesOpen && (
            <div className="mt-1 rounded-md border border-border p-2">
              <p className="text-xs text-muted-foreground">Earlier material recalled for this conversation. It may not support a specific claim in the reply.</p>
              <ul className="mt-1 grid gap-2">
                {passages.map((p) => (
                  <Passage key={p} agentId={agentId} passageId={p} invoke={invoke} />
                ))}
              </ul>
            </div>
          )}
        </div>
      )}
      {others.map((r) => {
        const ms = recallMs(r.ts);
        const ep = episodes[r.episode_id];
        return (
          <div key={r.episode_id}>
            <Button variant="bare" title="Open this past conversation" onClick={() => toggle(r.episode_id)} className="text-muted-foreground underline">
              {r.title || 'from our conversation'}
              {ms !== null ? ` · ${formatDate(ms, { month: 'short', day: 'numeric' })}` : ''}
            </Button>
            {open === r.episode_id && (
              <div className="mt-1 rounded-md border border-border p-2">
                {!(r.episode_id in episodes) || ep === undefined ? (
                  <p>Loading…</p>
                ) : ep === null ? (
                  <p>Couldn’t open this conversation.</p>
                ) : !Array.isArray(ep.messages) || ep.messages.length === 0 ? (
                  <p>No messages in this conversation.</p>
                ) : (
                  <ul className="grid gap-1">
                    {ep.messages.map((m, i) => (
                      <li key={i}>
                        <span className="text-xs font-medium">{m.role === 'user' ? 'you' : agentId || 'agent'}</span>{' '}
                        {m.sealed ? '🔒 hidden' : m.role === 'user' ? <span className="whitespace-pre-wrap">{m.text ?? ''}</span> : <Markdown text={m.text ?? ''} />}
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}

export interface AppCardData {
  slug: string;
  title: string;
  agent: string | null;
}

export function AppCard({ card, onOpen }: { card: AppCardData; onOpen(card: AppCardData): void }) {
  const title = card.title || 'Shared app';
  return (
    <div className="mt-2 flex items-center justify-between gap-3 rounded-lg border border-border bg-card p-3 text-sm">
      <div>
        <p className="font-medium">{title}</p>
        <p className="text-muted-foreground">Interactive app</p>
      </div>
      <Button type="button" size="sm" aria-label={`Open ${title}`} onClick={() => onOpen(card)}>
        Open app
      </Button>
    </div>
  );
}

export function PanelCard({ card, onOpen }: { card: Obj; onOpen(card: Obj): void }) {
  const view = panelCardView(card);
  return (
    <div className="mt-2 flex items-center justify-between gap-3 rounded-lg border border-border bg-card p-3 text-sm">
      <div>
        <p className="font-medium">{view.title}</p>
        <p className="text-muted-foreground">{view.description}</p>
      </div>
      <Button type="button" size="sm" onClick={() => onOpen(card)}>
        {view.button}
      </Button>
    </div>
  );
}

export function InviteBanner({ agentLabel, invite, onOpen, onDismiss }: { agentLabel: string; invite: Invite; onOpen(): void; onDismiss(): void }) {
  return (
    <div role="status" className="mx-auto my-2 flex max-w-2xl items-center justify-between gap-3 rounded-lg border border-border bg-card p-3 text-sm">
      <p>
        {inviteText(agentLabel, invite)}
        <br />
        <span className="text-muted-foreground">Opening this view does not grant control.</span>
      </p>
      <div className="flex gap-2">
        <Button type="button" size="sm" onClick={onOpen}>
          Open
        </Button>
        <Button type="button" size="sm" variant="ghost" onClick={onDismiss}>
          Not now
        </Button>
      </div>
    </div>
  );
}

export function AlertLine({ text }: { text: string }) {
  if (!text.trim()) return null;
  return (
    <div role="alert" className="mt-2 text-sm text-destructive">
      <FailureText text={text} />
    </div>
  );
}

export function Spinning() {
  return <LoaderCircle size={14} className="animate-spin" aria-hidden />;
}
