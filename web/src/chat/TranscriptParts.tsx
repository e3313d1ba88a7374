// The rows around a conversation's messages: above them the way to earlier
// messages and the empty conversation; between them the day dividers and
// the way to newer ones; below them the history error, a turn mirrored from
// elsewhere and the connection setup. The page's own live turn is a row of
// the transcript itself (see MessageRow).
import { AiConnectionActions } from '../agentSettings';
import type { Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { SetupCard } from '../connectionSetup';
import type { ChatMessage, ConversationRecord } from '../model/conversation';
import { formatDate, t } from '../i18n';
import type { SharedFile } from './files/fileKinds';
import { LiveTurn } from './LiveTurn';
import { STOPPING, type MirrorTurn } from '../conversations/mirror';
import type { AppCardData } from '../messages/reply/ReplyCards';
import type { SetupMount } from './setupMount';

/** What the transcript's messages and live turns do. */
export interface TranscriptActions {
  resend(text: string, voiceContext?: unknown): void;
  stopMirror(): void;
  download(file: SharedFile): void;
  openApp?(card: AppCardData): void;
  openPanel?(card: Record<string, unknown>): void;
  label?(name: string): string;
  loadOlder?(): void;
  loadNewer?(): void;
  loadLatest?(): void;
  readingHistory?(reading: boolean): void;
  scrollDirection?(direction: 'up' | 'down', atTop: boolean): void;
}

export function NewerButtons({ loading, loadNewer, goLatest }: { loading: boolean; loadNewer(): void; goLatest(): void }) {
  return (
    <div className="my-2 text-center text-sm">
      <Button variant="bare" className="underline" disabled={loading} onClick={loadNewer}>
        Load newer messages
      </Button>
      {' · '}
      <Button variant="bare" className="underline" onClick={goLatest}>
        Jump to latest
      </Button>
    </div>
  );
}

export function DayDivider({ m }: { m: ChatMessage }) {
  const day = new Date(m.ts * 1000);
  const today = new Date();
  const yesterday = new Date(Date.now() - 86_400_000);
  const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
  const text = same(day, today) ? t('day.today') : same(day, yesterday) ? t('day.yesterday') : formatDate(day, { weekday: 'long', month: 'short', day: 'numeric' });
  return (
    <div role="separator" className="my-3 text-center text-xs text-muted-foreground" data-testid="day-divider">
      {text}
    </div>
  );
}

export interface EmptyConversationProps {
  name: string;
  fleetName: string;
  hasComputer: boolean;
  aiConnected?: boolean;
  workspace?: boolean;
  openConsole(path: string, label: string): void;
  invoke: Invoke;
}

/** A conversation with nothing in it yet: what stands in the agent's way, else a hello. */
function EmptyConversation({ name, fleetName, hasComputer, aiConnected, workspace, openConsole, invoke }: EmptyConversationProps) {
  return (
    <div className="my-16 grid justify-items-center gap-2 text-center" data-testid="empty-conversation">
      {!hasComputer ? (
        <>
          <span role="img" aria-label={`${name}, no computer yet`} className="text-4xl">
            😴
          </span>
          <h2 className="text-lg font-semibold">{name} doesn’t have a computer yet</h2>
          <p className="text-sm text-muted-foreground">Choose where they work, and they’ll start as soon as it’s ready.</p>
          <Button type="button" onClick={() => openConsole(`/chat?agent=${encodeURIComponent(fleetName)}&choose=computer`, 'Choose a computer')}>
            Choose a computer
          </Button>
        </>
      ) : aiConnected === false ? (
        <>
          <span role="img" aria-label={`${name}, AI not connected`} className="text-4xl">
            🤔
          </span>
          <h2 className="text-lg font-semibold">{name} can’t reply yet</h2>
          <p className="text-sm text-muted-foreground">Choose how {name} thinks — your ChatGPT plan, a free model on your computer, Corvane credits, or your own key.</p>
          {workspace && <AiConnectionActions agentName={fleetName} shownName={name} openConsole={(path) => openConsole(path, 'AI connection')} invoke={invoke} />}
        </>
      ) : (
        <>
          <span aria-hidden className="text-4xl">
            👋
          </span>
          <p className="text-lg">Say hi to {name}.</p>
        </>
      )}
    </div>
  );
}

export function TranscriptHead({ record, empty, loadOlder, ...rest }: EmptyConversationProps & { record: ConversationRecord; empty: boolean; loadOlder?(): void }) {
  return (
    <>
      {record.timelineHasMore && (
        <div className="my-2 text-center">
          <Button type="button" variant="ghost" size="sm" disabled={record.loadingOlder} onClick={() => !record.loadingOlder && loadOlder?.()}>
            {record.loadingOlder ? 'Loading earlier messages…' : 'Load earlier messages'}
          </Button>
        </div>
      )}
      {empty && <EmptyConversation {...rest} />}
    </>
  );
}

export interface TranscriptTailProps {
  record: ConversationRecord;
  name: string;
  /** The turn mirrored from elsewhere, while this page runs none of its own. */
  mirror: MirrorTurn | null;
  actions: TranscriptActions;
  goLatest(): void;
  setup?: SetupMount;
}

export function TranscriptTail({ record, name, mirror, actions, goLatest, setup }: TranscriptTailProps) {
  const sc = setup?.controller;
  return (
    <>
      {record.historyError && (
        <div role="alert" className="my-2 flex items-center justify-center gap-2 text-sm text-destructive">
          {record.historyError}
          <Button
            type="button"
            size="sm"
            variant="outline"
            onClick={() => (record.historyRetryDirection === 'newer' ? actions.loadNewer?.() : record.historyRetryDirection === 'latest' ? actions.loadLatest?.() : actions.loadOlder?.())}
          >
            Retry
          </Button>
        </div>
      )}
      {record.historyHasNewer && record.historyTail.length === 0 && <NewerButtons loading={record.loadingOlder} loadNewer={() => actions.loadNewer?.()} goLatest={goLatest} />}
      {mirror && (
        <LiveTurn
          mirrored
          agentId={record.id}
          name={name}
          text={mirror.text}
          voice={mirror.voice}
          progress={mirror.progress}
          steps={mirror.steps}
          stopping={mirror.status === STOPPING}
          stopRefused={mirror.stopRefused === true}
          onDownload={actions.download}
          onStop={record.mirrorTaskId && mirror.status !== STOPPING ? actions.stopMirror : undefined}
        />
      )}
      {setup && sc?.target && <SetupCard key={sc.storageKey} controller={sc} target={sc.target} {...setup.card} />}
    </>
  );
}
