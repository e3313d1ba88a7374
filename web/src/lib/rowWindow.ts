// A long list drawn as a window: only the rows near the viewport are in the
// DOM, the rest stand in as two spacers of their measured (or estimated)
// height. The scroll position is read at most once per frame and the view
// redraws only when the range of drawn rows changes; rows are measured by one
// ResizeObserver, whose batched sizes the engine has already laid out, so
// nothing here forces a layout of its own while the reader scrolls.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { visibleWindow as windowOf, type WindowSlice } from './windowing';

export const ESTIMATED_ROW = 180;
export const OVERSCAN = 800;

export type { WindowSlice };

/**
 * Which rows of a chat list to render: the shared arithmetic at this list's
 * sizes. The offset is clamped to the list, so an offset past the end (the
 * initial Infinity of a list that opens at its end) draws the last rows.
 */
export function visibleWindow(keys: readonly string[], heights: ReadonlyMap<string, number>, scrollTop: number, viewport: number): WindowSlice {
  let total = 0;
  for (const k of keys) total += heights.get(k) ?? ESTIMATED_ROW;
  const at = Math.max(0, Math.min(scrollTop, total - viewport));
  return windowOf(keys, heights, at, viewport, { estimate: ESTIMATED_ROW, overscan: OVERSCAN });
}

export interface RowWindowOptions {
  /** Draw every row (reading mode). */
  all?: boolean;
  /** Whether the list is held at its end; measured rows then keep it there. */
  pinned?: () => boolean;
  /** Runs once in each frame that had scroll events, before the range is read. */
  onScrollFrame?: () => void;
}

export interface RowWindow {
  slice: WindowSlice;
  /** The ref of every row's wrapper, which carries `data-row` with the row's key; the same function for all rows and renders. */
  rowRef(el: HTMLElement | null): (() => void) | undefined;
  /** The box's scroll handler: the position is read on the next frame. */
  onScroll(): void;
  /** Reads the position now, after the caller moved it, and redraws at once when the range changed; for layout effects. */
  sync(): void;
  /** How many row heights are held (for tests of what a view keeps). */
  measuredCount(): number;
}

const sameRange = (a: WindowSlice, b: WindowSlice) => a.start === b.start && a.end === b.end;

function blockSize(entry: ResizeObserverEntry): number {
  const box = entry.borderBoxSize as ResizeObserverSize[] | ResizeObserverSize | undefined;
  const first = Array.isArray(box) ? box[0] : box;
  return first?.blockSize ?? entry.contentRect.height;
}

export function useRowWindow(box: RefObject<HTMLElement | null>, keys: readonly string[], options: RowWindowOptions = {}): RowWindow {
  const heights = useRef(new Map<string, number>());
  // Where the box was last read; Infinity until then, so a list opens at its end.
  const pos = useRef({ top: Infinity, height: 800 });
  const [, redraw] = useState(0);
  const latest = useRef({ keys, options });
  latest.current = { keys, options };

  const all = !!options.all;
  const slice: WindowSlice = all ? { start: 0, end: keys.length, padTop: 0, padBottom: 0 } : visibleWindow(keys, heights.current, pos.current.top, pos.current.height);
  const shown = useRef(slice);
  useLayoutEffect(() => {
    shown.current = slice;
  });

  // Heights of rows that left the list are forgotten, so a list that is
  // replaced or trimmed does not keep every key it ever drew.
  useLayoutEffect(() => {
    const held = heights.current;
    if (held.size <= keys.length) return;
    const present = new Set(keys);
    for (const k of held.keys()) if (!present.has(k)) held.delete(k);
  }, [keys]);

  const read = useCallback(() => {
    const el = box.current;
    if (!el) return;
    pos.current = { top: el.scrollTop, height: el.clientHeight || 800 };
    const { keys: now, options: o } = latest.current;
    if (o.all) return;
    if (!sameRange(visibleWindow(now, heights.current, pos.current.top, pos.current.height), shown.current)) redraw((n) => n + 1);
  }, [box]);

  const frame = useRef<number | null>(null);
  const onScroll = useCallback(() => {
    if (frame.current !== null) return;
    const run = () => {
      frame.current = null;
      latest.current.options.onScrollFrame?.();
      read();
    };
    if (typeof requestAnimationFrame !== 'function') return run();
    frame.current = requestAnimationFrame(run);
  }, [read]);

  // One observer for the list's life; a size it reports is already laid out.
  const observer = useRef<ResizeObserver | null>(null);
  if (observer.current === null && typeof ResizeObserver === 'function') {
    observer.current = new ResizeObserver((entries) => {
      const el = box.current;
      if (!el) return;
      const boxTop = el.getBoundingClientRect().top;
      let shift = 0;
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        const key = target.dataset.row;
        if (!key) continue;
        const h = blockSize(entry);
        if (h <= 0) continue;
        const before = heights.current.get(key) ?? ESTIMATED_ROW;
        heights.current.set(key, h);
        // A row above the viewport that changed pushed what is read; put it back.
        if (h !== before && target.getBoundingClientRect().bottom <= boxTop) shift += h - before;
      }
      if (latest.current.options.pinned?.()) el.scrollTop = el.scrollHeight;
      else if (shift !== 0) el.scrollTop += shift;
    });
  }

  useLayoutEffect(() => {
    const o = observer.current;
    return () => {
      o?.disconnect();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, []);

  const rowRef = useCallback((el: HTMLElement | null) => {
    const o = observer.current;
    if (!el || !o) return undefined;
    o.observe(el);
    return () => o.unobserve(el);
  }, []);

  const measuredCount = useCallback(() => heights.current.size, []);

  return { slice, rowRef, onScroll, sync: read, measuredCount };
}
