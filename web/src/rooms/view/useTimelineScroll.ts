// Where the timeline sits: at the end when it first fills, following new
// content only while the reader is near the end, and standing still while
// older messages are put in front of what is shown (the row window keeps
// the reader's row in place then).
import { useCallback, useRef, type RefObject } from 'react';

export const NEAR_END_PX = 200;

export interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function distanceFromEnd(el: ScrollBox): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight;
}

export interface TimelineScroll {
  /** Places the timeline after a change that may move the end; run it from a layout effect of those changes. */
  follow(): void;
  /** Reads where the reader is; once a frame is enough. */
  onScroll(): void;
  /** Whether the reader was near the end when last read. */
  nearEnd(): boolean;
  /** Call before asking for older messages: the view stops following until they are in. */
  holdForOlder(): void;
  /** The older load brought nothing. */
  release(): void;
}

/**
 * `filled` says whether there are messages yet. The caller runs `follow` in a
 * layout effect of the values whose change may move the end, so that list
 * stays one the hooks lint can check.
 */
export function useTimelineScroll(ref: RefObject<HTMLElement | null>, filled: boolean): TimelineScroll {
  const placed = useRef(false);
  const nearEnd = useRef(true);
  const held = useRef(false);

  const follow = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    // The row window has put the reader's row back; only read where that left us.
    if (held.current) {
      held.current = false;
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
  }, [ref, filled]);

  const onScroll = useCallback(() => {
    const el = ref.current;
    if (el) nearEnd.current = distanceFromEnd(el) <= NEAR_END_PX;
  }, [ref]);

  const holdForOlder = useCallback(() => {
    held.current = true;
  }, []);

  const release = useCallback(() => {
    held.current = false;
  }, []);

  const isNearEnd = useCallback(() => nearEnd.current && !held.current, []);

  return { follow, onScroll, nearEnd: isNearEnd, holdForOlder, release };
}
