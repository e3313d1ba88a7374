// Where the timeline sits: at the end when it first fills, following new
// content only while the reader is near the end, and standing still while
// older messages are put in front of what is shown.
import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';

export const NEAR_END_PX = 200;

export interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function distanceFromEnd(el: ScrollBox): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight;
}

/** The offset that keeps the visible content still after content grew above it. */
export function keptOffset(before: { top: number; height: number }, newHeight: number): number {
  return before.top + (newHeight - before.height);
}

export interface TimelineScroll {
  onScroll(): void;
  /** Call before asking for older messages. */
  holdForOlder(): void;
  /** The older load brought nothing: forget the held position. */
  release(): void;
}

/**
 * `changes` are the values whose change may move the end (messages, live
 * turns, the speaker's text, transcript partials); `filled` says whether
 * there are messages yet.
 */
export function useTimelineScroll(ref: RefObject<HTMLElement | null>, changes: readonly unknown[], filled: boolean): TimelineScroll {
  const placed = useRef(false);
  const nearEnd = useRef(true);
  const held = useRef<{ top: number; height: number } | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (held.current) {
      el.scrollTop = keptOffset(held.current, el.scrollHeight);
      held.current = null;
      nearEnd.current = distanceFromEnd(el) <= NEAR_END_PX;
      return;
    }
    if (!filled) return;
    if (!placed.current) {
      placed.current = true;
      el.scrollTop = el.scrollHeight;
      nearEnd.current = true;
      return;
    }
    if (!nearEnd.current) return;
    if (typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
    else el.scrollTop = el.scrollHeight;
    // The layout effect's dependencies are the caller's list of changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filled, ...changes]);

  const onScroll = useCallback(() => {
    const el = ref.current;
    if (el) nearEnd.current = distanceFromEnd(el) <= NEAR_END_PX;
  }, [ref]);

  const holdForOlder = useCallback(() => {
    const el = ref.current;
    if (el) held.current = { top: el.scrollTop, height: el.scrollHeight };
  }, [ref]);

  const release = useCallback(() => {
    held.current = null;
  }, []);

  return { onScroll, holdForOlder, release };
}
