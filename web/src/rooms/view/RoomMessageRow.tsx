// One message of the room's timeline: a room update, the user's own words,
// or someone else's message with its face, name and what came with it.
// Its margins are half the space between messages: the timeline's row holds
// them inside itself, so two rows side by side make the whole space.
import { memo } from 'react';

import type { MyAgent } from '../../model/account';
import { invoke as bridgeInvoke } from '../../bridge';
import { AboutReplyButton, ActivitySummary, AppCard, RecallRefs, type AppCardData, type RecallReference } from '../../messages/reply/ReplyCards';
import { cn } from '../../lib/cn';
import { cleanAppCards } from '../../workspaceTools';
import { normaliseSteps, readEngine } from '../roomLive';
import { MessageFace, PersonFace } from './faces';
import { MessageText } from './MessageText';
import { TranscriptDocumentView } from './TranscriptViews';
import { isMine, isObj, liveTranscript, speakerKind, type Json, type RoomMsg } from './timeline';

export const APP_WITHOUT_AGENT = 'Only people in this Agent’s workspace who can use it can open this app.';

const str = (v: unknown) => (typeof v === 'string' ? v : '');

/** The badge of a conference transcript message, or null. */
export function conferenceBadge(meta: Json): { text: string; title: string } | null {
  const source = isObj(meta.source) ? meta.source : null;
  if (!source || source.kind !== 'conference') return null;
  const provider = str(source.provider) ? str(source.provider).replace(/_/g, ' ') : 'meeting';
  const text = source.transcript_mode === 'verbatim' ? `${provider} · word for word` : provider;
  return { text, title: `Conference transcript · ${str(source.model) || 'provider'}` };
}

export function messageSteps(m: RoomMsg): string[] {
  const meta = isObj(m.meta) ? m.meta : {};
  const fromMeta = normaliseSteps(meta.steps);
  return fromMeta.length > 0 ? fromMeta : normaliseSteps(m.steps);
}

export function messageApps(m: RoomMsg): AppCardData[] {
  const meta = isObj(m.meta) ? m.meta : {};
  const raw = [...(Array.isArray(m.apps) ? m.apps : []), ...(Array.isArray(meta.apps) ? meta.apps : [])];
  return cleanAppCards(raw).map((c) => ({ slug: c.slug, title: c.title, agent: c.agent ?? null }));
}

export interface MessageActions {
  roster: readonly MyAgent[];
  selfId: string;
  openApp(agent: string, card: AppCardData): void;
  notice(text: string): void;
}

function Body({ m }: { m: RoomMsg }) {
  const doc = liveTranscript(m);
  if (doc && (typeof m.id === 'number' || typeof m.id === 'string')) return <TranscriptDocumentView roomId={str(m.conversation_id) || str(m.room_id)} messageId={m.id} doc={doc} />;
  return <MessageText text={str(m.text)} />;
}

export const RoomMessageRow = memo(function RoomMessageRow({ m, actions }: { m: RoomMsg; actions: MessageActions }) {
  const kind = speakerKind(m);
  if (kind === 'system') {
    return (
      <div role="group" aria-label="Room update" className="my-1 flex justify-center" data-kind="system">
        <div className="max-w-[85%] rounded-full bg-muted px-3 py-1 text-xs text-muted-foreground">
          <span className="sr-only">Room update: </span>
          <MessageText text={str(m.text)} />
        </div>
      </div>
    );
  }
  if (isMine(m, actions.selfId)) {
    return (
      <article data-kind="mine" className="my-1.5 flex justify-end">
        <div className="max-w-[85%] min-w-0 rounded-2xl bg-primary px-4 py-2 text-[15px] text-primary-foreground">
          <div dir="auto">
            <Body m={m} />
          </div>
        </div>
      </article>
    );
  }
  const meta = isObj(m.meta) ? m.meta : {};
  const name = str(m.from_agent) || 'Participant';
  const key = str(m.from_id) || name;
  const agent = kind === 'agent';
  const badge = conferenceBadge(meta);
  const engine = readEngine(meta.engine ?? m.engine);
  const refs = (Array.isArray(m.refs) ? m.refs : []) as RecallReference[];
  const apps = agent ? messageApps(m) : [];
  const steps = agent ? messageSteps(m) : [];
  const open = (card: AppCardData) => (card.agent ? actions.openApp(card.agent, card) : actions.notice(APP_WITHOUT_AGENT));
  return (
    <article data-kind={agent ? 'agent' : 'person'} aria-label={name} className="my-1.5 flex items-start gap-2">
      {agent ? <MessageFace id={key} name={name} roster={actions.roster} /> : <PersonFace name={name} />}
      <div className="min-w-0 max-w-[85%]">
        <div className="mb-0.5 flex flex-wrap items-center gap-1.5 text-xs font-medium text-muted-foreground">
          <span>{name}</span>
          {badge && (
            <span title={badge.title} className="rounded-full bg-accent px-1.5 py-0.5 text-[11px]">
              {badge.text}
            </span>
          )}
          {engine && <AboutReplyButton engine={engine} />}
        </div>
        <div className={cn('rounded-2xl bg-card px-4 py-2 text-[15px]')}>
          <div dir="auto">
            <Body m={m} />
          </div>
          {apps.map((c) => (
            <AppCard key={`${c.agent ?? ''}:${c.slug}`} card={c} onOpen={open} />
          ))}
          {refs.length > 0 && <RecallRefs agentId={key} refs={refs} invoke={bridgeInvoke} />}
          {steps.length > 0 && <ActivitySummary steps={steps} consultations={0} />}
        </div>
      </div>
    </article>
  );
});
