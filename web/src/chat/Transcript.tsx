// The transcript, windowed: rows far outside the viewport are spacers of
// their measured (or estimated) height, so a long history keeps a small DOM.
// Scrolling is read once a frame and redraws only when other rows come into
// range.
import { useEffectEvent, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

import { Button } from '../components/ui/button';
import { useRowWindow } from '../lib/rowWindow';
import { useLatest } from '../lib/useLatest';

export interface TranscriptProps {
  keys: readonly string[];
  renderRow(index: number): ReactNode;
  /** Rows above the messages (load earlier, the empty state). */
  head?: ReactNode;
  /** Rows below the messages (errors, the live turn, the end marker). */
  tail?: ReactNode;
  /** Changes that pull the view to the bottom while following. */
  followKey: string;
  loadingOlder: boolean;
  onScrollState?(atBottom: boolean): void;
  onDirection?(direction: 'up' | 'down', atTop: boolean): void;
  /** Set by the parent to jump to the end. */
  jump?: number;
  follow: boolean;
  setFollow(on: boolean): void;
}

export function Transcript(p: TranscriptProps) {
  const box = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const [readAll, setReadAll] = useState(false);
  const lastTop = useRef(0);
  const olderFrom = useRef(false);
  const latest = useLatest(p);

  // Where the view (or its rows, measured while it follows) last put itself
  // at the end, until the next scroll is read.
  const pinned = useRef<number | null>(null);
  const scrolled = () => {
    const el = box.current;
    if (!el) return;
    const q = latest.current;
    // The scroll this view made to the end reports itself as well; content
    // that grew before it was reported must not read as the reader leaving.
    const ours = pinned.current !== null && Math.abs(el.scrollTop - pinned.current) <= 1;
    pinned.current = null;
    const atBottom = ours || el.scrollHeight - el.scrollTop - el.clientHeight < 80;
    q.setFollow(atBottom);
    q.onScrollState?.(atBottom);
    const moved = el.scrollTop - lastTop.current;
    if (Math.abs(moved) > 4) {
      q.onDirection?.(moved > 0 ? 'down' : 'up', el.scrollTop < 8);
      lastTop.current = el.scrollTop;
    }
  };

  const win = useRowWindow(box, p.keys, {
    all: readAll,
    pinned: () => latest.current.follow && !latest.current.loadingOlder && !olderFrom.current,
    onPin: (top) => (pinned.current = top),
    onScrollFrame: scrolled,
  });
  const { slice, sync, keepRow, releaseRow } = win;

  // Loading older messages keeps the row at the top of the viewport in place.
  // Only a change in the conversation pulls the view down: scrolling back near
  // the end turns following on without moving anything, so a button the reader
  // scrolled to stays under the pointer while it is pressed. So the placing
  // reads whether to follow at the time, but runs only on those changes.
  const place = useEffectEvent(() => {
    const el = box.current;
    if (!el) return;
    if (p.loadingOlder) {
      olderFrom.current = true;
      keepRow();
      return;
    }
    // The rows arrive with the end of loading; the window has put the held
    // row back already, or there was nothing to put back.
    if (olderFrom.current) {
      olderFrom.current = false;
      releaseRow();
      sync();
      return;
    }
    if (p.follow) {
      el.scrollTop = el.scrollHeight;
      pinned.current = el.scrollTop;
      sync();
    }
  });
  useLayoutEffect(() => place(), [p.followKey, p.loadingOlder]);

  useLayoutEffect(() => {
    if (!p.jump) return;
    end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [p.jump]);

  const rows: ReactNode[] = [];
  for (let i = slice.start; i < slice.end; i++) {
    const key = p.keys[i];
    rows.push(
      <div key={key} ref={win.rowRef} data-row={key}>
        {p.renderRow(i)}
      </div>,
    );
  }

  return (
    <div ref={box} onScroll={win.onScroll} className="min-h-0 flex-1 overflow-y-auto px-4 py-4 sm:px-6" data-testid="transcript">
      <Button variant="bare" className="sr-only focus:not-sr-only" onClick={() => setReadAll((v) => !v)}>
        {readAll ? 'Exit reading mode' : 'Read all loaded messages'}
      </Button>
      <div className="mx-auto max-w-3xl">
        {p.head}
        <div style={{ height: slice.padTop }} aria-hidden data-testid="spacer-top" />
        {rows}
        <div style={{ height: slice.padBottom }} aria-hidden data-testid="spacer-bottom" />
        {p.tail}
        <div ref={end} data-testid="end-marker" />
      </div>
    </div>
  );
}
