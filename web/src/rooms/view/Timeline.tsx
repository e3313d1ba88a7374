// The room's conversation: earlier pages on request, the messages with their
// day and unread dividers, the catch-up card, then what is happening now:
// turn notices, the live transcription, the agents' live turns and bidding.
// The messages are windowed like the conversation's transcript: only those
// near the viewport are in the DOM, and each is drawn again only when it or
// what stands before it changes.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';

import type { MyAgent } from '../../model/account';
import { preloadMarkdown } from '../../messages/markdown/Markdown';
import { Button } from '../../components/ui/button';
import type { Bidding, RoomTurn, TurnNotice } from '../roomLive';
import { CatchUpCard } from './CatchUpCard';
import { AgentFace } from './faces';
import { LiveBubble } from './LiveBubble';
import { RoomMessageRow, type MessageActions } from './RoomMessageRow';
import { dayDivider, dividerText, messageKey, noticeText, type RoomMsg, type Unread } from './timeline';
import type { TranscriptFeed } from './transcriptFeed';
import { LiveTranscription } from './TranscriptViews';
import { useRowWindow } from '../../lib/rowWindow';
import { useTimelineScroll } from './useTimelineScroll';

export interface TimelineProps {
  title: string;
  messages: readonly RoomMsg[];
  hasMore: boolean;
  loadingOlder: boolean;
  loadOlder(): Promise<boolean>;
  unread: Unread;
  catchup: readonly string[] | null;
  dismissCatchup(): void;
  notices: readonly TurnNotice[];
  feed: TranscriptFeed;
  live: ReadonlyMap<string, RoomTurn>;
  speaker: RoomTurn | null;
  bidding: Bidding | null;
  roster: readonly MyAgent[];
  actions: MessageActions;
  onStop?: (turn: RoomTurn) => void;
  /** Drawn at the top of the scrolling area, above the messages. */
  top?: ReactNode;
}

function Divider({ children, tone }: { children: ReactNode; tone?: 'unread' }) {
  return (
    <div role="separator" className={tone === 'unread' ? 'my-3 flex items-center gap-2 text-xs font-medium text-primary' : 'my-3 flex items-center gap-2 text-xs text-muted-foreground'}>
      <span className="h-px flex-1 bg-current opacity-30" />
      <span>{children}</span>
      <span className="h-px flex-1 bg-current opacity-30" />
    </div>
  );
}

function BiddingCard({ bidding, roster }: { bidding: Bidding; roster: readonly MyAgent[] }) {
  const names = bidding.candidates.map((c) => c.display ?? c.id);
  return (
    <div className="my-3 flex items-center gap-2 text-sm text-muted-foreground" data-testid="bidding">
      <span className="flex -space-x-1.5">
        {bidding.candidates.slice(0, 5).map((c) => (
          <AgentFace key={c.id} id={c.id} name={c.display ?? c.id} roster={roster} size={22} />
        ))}
      </span>
      <span aria-hidden>Deciding who replies…</span>
      <span className="sr-only">{`Deciding who replies: ${names.join(', ')}`}</span>
    </div>
  );
}

interface RowProps {
  m: RoomMsg;
  rowKey: string;
  day: string | null;
  unreadText: string | null;
  catchup: readonly string[] | null;
  dismissCatchup(): void;
  actions: MessageActions;
  rowRef(el: HTMLElement | null): (() => void) | undefined;
}

/**
 * One message with what stands before it; redrawn only when one of these
 * changes. The row keeps its margins inside (a formatting root), so the
 * height measured is all the room it takes and a row drawn again takes just
 * what the spacer gave back: the rows after it stay where they are instead of
 * moving, and being painted again, in every frame of a scroll.
 */
const TimelineRow = memo(function TimelineRow({ m, rowKey, day, unreadText, catchup, dismissCatchup, actions, rowRef }: RowProps) {
  return (
    <div ref={rowRef} data-row={rowKey} className="flow-root">
      {day && <Divider>{day}</Divider>}
      {unreadText !== null && <Divider tone="unread">{unreadText}</Divider>}
      {unreadText !== null && catchup && <CatchUpCard bullets={catchup} onDone={dismissCatchup} />}
      <RoomMessageRow m={m} actions={actions} />
    </div>
  );
});

/**
 * What a message not measured yet stands in at: a line or two of words with a
 * name above, as most messages of a room are (64–102 px drawn).
 */
export const ROW_ESTIMATE = 96;

export function Timeline(p: TimelineProps) {
  const box = useRef<HTMLDivElement>(null);
  const scroll = useTimelineScroll(box, p.messages.length > 0);
  const keys = useMemo(() => p.messages.map(messageKey), [p.messages]);
  const win = useRowWindow(box, keys, { pinned: scroll.nearEnd, onScrollFrame: scroll.onScroll, estimate: ROW_ESTIMATE });
  const { follow } = scroll;
  const { sync } = win;
  // What may move the end: messages, live turns, the speaker's words and transcript partials.
  useLayoutEffect(() => {
    follow();
    sync();
  }, [follow, sync, p.messages, p.live.size, p.speaker?.text, p.feed.partials]);
  // Plain lines draw without the renderer, but its typography is the same for both.
  useEffect(() => preloadMarkdown(), []);
  const empty = p.messages.length === 0 && p.live.size === 0 && p.notices.length === 0 && !p.bidding;

  const older = async () => {
    scroll.holdForOlder();
    win.keepRow();
    if (!(await p.loadOlder())) {
      scroll.release();
      win.releaseRow();
    }
  };

  const { slice } = win;
  const rows: ReactNode[] = [];
  for (let i = slice.start; i < slice.end; i++) {
    const m = p.messages[i];
    const key = keys[i];
    const firstUnread = key === p.unread.firstKey;
    rows.push(
      <TimelineRow
        key={key}
        rowKey={key}
        m={m}
        day={dayDivider(p.messages, i)}
        unreadText={firstUnread ? dividerText(p.unread.count) : null}
        catchup={firstUnread ? p.catchup : null}
        dismissCatchup={p.dismissCatchup}
        actions={p.actions}
        rowRef={win.rowRef}
      />,
    );
  }

  return (
    <div ref={box} onScroll={win.onScroll} className="min-h-0 flex-1 overflow-y-auto px-4 sm:px-6" data-testid="room-timeline">
      <div className="mx-auto w-full max-w-3xl py-3">
        {p.top}
        <div role="log" aria-label={`Messages in ${p.title || 'room'}`}>
          {empty && <p className="my-8 text-center text-sm text-muted-foreground">Nothing said yet. Say something to get the Room going.</p>}
          {p.hasMore && (
            <div className="my-2 flex justify-center">
              <Button type="button" size="sm" variant="outline" disabled={p.loadingOlder} onClick={() => void older()}>
                {p.loadingOlder ? 'Loading earlier messages…' : 'Load earlier messages'}
              </Button>
            </div>
          )}
          <div style={{ height: slice.padTop }} aria-hidden data-testid="spacer-top" />
          {rows}
          <div style={{ height: slice.padBottom }} aria-hidden data-testid="spacer-bottom" />
          {p.notices.map((n) => (
            <p key={n.key} className="my-2 rounded-md bg-muted px-3 py-2 text-sm text-muted-foreground" data-testid="turn-notice">
              {noticeText(n)}
            </p>
          ))}
          <LiveTranscription feed={p.feed} />
          {[...p.live.entries()].map(([key, turn]) => (
            <LiveBubble key={key} turn={turn} roster={p.roster} onStop={p.onStop} />
          ))}
          {p.bidding && <BiddingCard bidding={p.bidding} roster={p.roster} />}
        </div>
      </div>
    </div>
  );
}
