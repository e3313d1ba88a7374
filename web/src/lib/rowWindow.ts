// A long list drawn as a window: only the rows near the viewport are in the
// DOM, the rest stand in as two spacers of their measured (or estimated)
// height. The scroll position is read at most once per frame and the view
// redraws only when the range of drawn rows changes; rows are measured by one
// ResizeObserver, whose batched sizes the engine has already laid out, so
// nothing here forces a layout of its own while the reader scrolls.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { frames } from './frames';
import { useLatest } from './useLatest';
import { visibleWindow as windowOf, type WindowSlice } from './windowing';

export const ESTIMATED_ROW = 180;
export const OVERSCAN = 800;

export type { WindowSlice };

/**
 * Which rows of a chat list to render: the shared arithmetic at this list's
 * sizes. The offset is clamped to the list, so an offset past the end (the
 * initial Infinity of a list that opens at its end) draws the last rows.
 */
export function visibleWindow(keys: readonly string[], heights: ReadonlyMap<string, number>, scrollTop: number, viewport: number, estimate: number = ESTIMATED_ROW): WindowSlice {
  let total = 0;
  for (const k of keys) total += heights.get(k) ?? estimate;
  const at = Math.max(0, Math.min(scrollTop, total - viewport));
  return windowOf(keys, heights, at, viewport, { estimate, overscan: OVERSCAN });
}

export interface RowWindowOptions {
  /** Draw every row (reading mode). */
  all?: boolean;
  /** Whether the list is held at its end; measured rows then keep it there. */
  pinned?: () => boolean;
  /**
   * Told the offset the list scrolled itself to when measured rows kept it
   * at its end, so the scroll event that follows reads as the list's own
   * even when rows grew again before it came.
   */
  onPin?: (top: number) => void;
  /** Runs once in each frame that had scroll events, before the range is read. */
  onScrollFrame?: () => void;
  /**
   * The height a row not measured yet stands in at (ESTIMATED_ROW unless
   * given). A list of short rows says so: rows that scroll in then take about
   * the room their space held, so the view barely moves as they are measured
   * and the rows ahead of the viewport are about as many as the overscan needs.
   */
  estimate?: number;
}

export interface RowWindow {
  slice: WindowSlice;
  /** The ref of every row's wrapper, which carries `data-row` with the row's key; the same function for all rows and renders. */
  rowRef(el: HTMLElement | null): (() => void) | undefined;
  /** The box's scroll handler: the position is read on the next frame. */
  onScroll(): void;
  /** Reads the position now, after the caller moved it, and redraws at once when the range changed; for layout effects. */
  sync(): void;
  /**
   * Holds the row now under the top edge where it is, through the next change
   * of the list (older rows put in front of it); for a load of earlier rows.
   */
  keepRow(): void;
  /** Forgets a held row that no change came for. */
  releaseRow(): void;
  /** How many row heights are held (for tests of what a view keeps). */
  measuredCount(): number;
}

interface HeldRow {
  key: string;
  /** Its top edge's distance from the box's top edge. */
  offset: number;
  /** The list it was taken in; it is put back once the list is another. */
  keys: readonly string[];
  tries: number;
  /** Found again; kept in place until the rows around it are measured. */
  settling: boolean;
  /** Redraws that put it back since the engine last reported sizes. */
  passes: number;
}

/** How many measurements a held row is kept in place for at most. */
const MAX_SETTLE = 20;
/**
 * How many redraws may put a held row back between two reports of sizes.
 * Rows standing in at estimated heights can make two ranges each put the
 * held row where the other is drawn; past this the next range waits for the
 * next frame, whose measured sizes end the seesaw.
 */
const MAX_PASSES = 4;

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
  const latest = useLatest({ keys, options });

  const all = !!options.all;
  const slice: WindowSlice = all ? { start: 0, end: keys.length, padTop: 0, padBottom: 0 } : visibleWindow(keys, heights.current, pos.current.top, pos.current.height, options.estimate);
  const shown = useLatest(slice);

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
    if (!sameRange(visibleWindow(now, heights.current, pos.current.top, pos.current.height, o.estimate), shown.current)) redraw((n) => n + 1);
  }, [box, latest, shown]);

  // The row held through a load of earlier rows (below), and the offset this
  // window last scrolled the box to while holding it: a scroll to anywhere
  // else is the reader's own, and the reader is never pulled back.
  const held = useRef<HeldRow | null>(null);
  const placed = useRef<number | null>(null);

  // Whether the reader scrolled the box since this window last placed it, and
  // if so lets go of the held row. Asked before every placement too: the
  // scroll event comes a frame late, and a row measured in between must not
  // pull the reader back to where the held row was.
  const letGoIfMoved = useCallback((): boolean => {
    const el = box.current;
    if (!held.current || !el || placed.current === null || Math.abs(el.scrollTop - placed.current) <= 1) return false;
    held.current = null;
    placed.current = null;
    return true;
  }, [box]);

  /** Cancels the read asked for the next frame, while one is. */
  const frame = useRef<(() => void) | null>(null);
  const readNextFrame = useCallback(() => {
    if (frame.current !== null) return;
    const run = () => {
      frame.current = null;
      latest.current.options.onScrollFrame?.();
      read();
    };
    const source = frames();
    if (!source) return run();
    const handle = source.request(run);
    frame.current = () => source.cancel(handle);
  }, [read, latest]);
  const onScroll = useCallback(() => {
    letGoIfMoved();
    readNextFrame();
  }, [readNextFrame, letGoIfMoved]);

  // The rows in the document by key, and the row held through a load of
  // earlier rows. That row is found again by its key, not by the change in
  // the box's height: rows that are not drawn stand in at estimated heights,
  // so the height a prepend adds is not what the reader saw move.
  const mounted = useRef(new Map<string, HTMLElement>());

  // Scrolls so the held row is where it was; false when it is not drawn.
  const putBack = useCallback(
    (h: HeldRow): boolean => {
      const el = box.current;
      const row = mounted.current.get(h.key);
      if (!el || !row) return false;
      // Rows drawn since the engine last reported sizes count at the estimate
      // in the window's sums but take their real room on screen, so two ranges
      // could each put the held row where the other is drawn, and the row at
      // their edge would never be drawn when sizes are reported. Their sizes
      // come from the layout read here for the held row anyway.
      for (const [key, drawn] of mounted.current) {
        if (heights.current.has(key)) continue;
        const size = drawn.getBoundingClientRect().height;
        if (size > 0) heights.current.set(key, size);
      }
      const moved = row.getBoundingClientRect().top - el.getBoundingClientRect().top - h.offset;
      if (moved !== 0) el.scrollTop += moved;
      placed.current = el.scrollTop;
      return true;
    },
    [box],
  );

  // One observer for the list's life; a size it reports is already laid out.
  const observer = useRef<ResizeObserver | null>(null);
  if (observer.current === null && typeof ResizeObserver === 'function') {
    observer.current = new ResizeObserver((entries) => {
      const el = box.current;
      if (!el) return;
      const boxTop = el.getBoundingClientRect().top;
      let shift = 0;
      let changed = false;
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        const key = target.dataset.row;
        if (!key) continue;
        const h = blockSize(entry);
        if (h <= 0) continue;
        const before = heights.current.get(key) ?? latest.current.options.estimate ?? ESTIMATED_ROW;
        heights.current.set(key, h);
        if (h === before) continue;
        changed = true;
        // A row above the viewport that changed pushed what is read; put it back.
        if (target.getBoundingClientRect().bottom <= boxTop) shift += h - before;
      }
      const h = letGoIfMoved() ? null : held.current;
      if (h) h.passes = 0;
      if (latest.current.options.pinned?.()) {
        el.scrollTop = el.scrollHeight;
        latest.current.options.onPin?.(el.scrollTop);
      } else if (h?.settling) {
        // While the rows around a held row are first drawn and measured, the
        // held row itself says where the view belongs.
        if (!putBack(h) || !changed || ++h.tries > MAX_SETTLE) held.current = null;
      } else if (shift !== 0) el.scrollTop += shift;
    });
  }

  useLayoutEffect(() => {
    const o = observer.current;
    return () => {
      o?.disconnect();
      frame.current?.();
      frame.current = null;
    };
  }, []);

  const rowRef = useCallback((el: HTMLElement | null) => {
    const o = observer.current;
    const key = el?.dataset.row;
    if (!el || key === undefined) return undefined;
    mounted.current.set(key, el);
    o?.observe(el);
    return () => {
      o?.unobserve(el);
      if (mounted.current.get(key) === el) mounted.current.delete(key);
    };
  }, []);

  const keepRow = useCallback(() => {
    const el = box.current;
    held.current = null;
    placed.current = null;
    if (!el) return;
    const { top: boxTop, bottom: boxBottom } = el.getBoundingClientRect();
    for (const row of el.querySelectorAll<HTMLElement>('[data-row]')) {
      const r = row.getBoundingClientRect();
      if (r.bottom <= boxTop + 1 || r.top >= boxBottom || row.dataset.row === undefined) continue;
      held.current = { key: row.dataset.row, offset: r.top - boxTop, keys: latest.current.keys, tries: 0, settling: false, passes: 0 };
      // A scroll while the earlier rows load is the reader's own too.
      placed.current = el.scrollTop;
      return;
    }
  }, [box, latest]);
  const releaseRow = useCallback(() => {
    held.current = null;
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    const h = letGoIfMoved() ? null : held.current;
    if (!h || !el) return;
    if (h.settling) {
      // A redraw moved rows into or out of the spacers: put the row back again.
      if (!putBack(h)) held.current = null;
      else if (++h.passes > MAX_PASSES) return readNextFrame();
      read();
      return;
    }
    if (h.keys === keys) return;
    const index = keys.indexOf(h.key);
    if (index < 0 || h.tries >= 3) {
      held.current = null;
      return;
    }
    if (putBack(h)) {
      h.settling = true;
      h.tries = 0;
      h.passes = 0;
      read();
      return;
    }
    // Not drawn yet: move to where the window puts it, so the next frame draws it.
    h.tries += 1;
    const sizes = heights.current;
    const estimate = options.estimate ?? ESTIMATED_ROW;
    const before = (end: number) => {
      let sum = 0;
      for (let i = 0; i < end; i++) sum += sizes.get(keys[i]) ?? estimate;
      return sum;
    };
    const boxTop = el.getBoundingClientRect().top;
    const start = shown.current.start;
    const first = keys[start] !== undefined ? mounted.current.get(keys[start]) : undefined;
    const origin = first ? first.getBoundingClientRect().top - boxTop + el.scrollTop - before(start) : 0;
    el.scrollTop = origin + before(index) - h.offset;
    placed.current = el.scrollTop;
    read();
  });

  const measuredCount = useCallback(() => heights.current.size, []);

  return { slice, rowRef, onScroll, sync: read, keepRow, releaseRow, measuredCount };
}
