// Long lists drawn as a window: only the rows near the viewport are in the
// document, the rest stand as gaps of their measured (or estimated) height,
// so a list of a hundred thousand rows costs the page what forty do.
//
// `visibleWindow` is the arithmetic (which rows, how much space around
// them); `useWindowedList` draws a list that scrolls inside any scrolling
// ancestor, beside other content, and keeps chosen rows (the one with focus,
// the one being dragged) in the document wherever the view is.
import { useCallback, useLayoutEffect, useRef, useState, type RefCallback } from 'react';

import { useLatest } from './useLatest';

export interface WindowSizes {
  /** The height of a row not measured yet, in pixels. */
  estimate: number;
  /** How far beyond each edge of the viewport rows are still drawn, in pixels. */
  overscan: number;
}

export interface WindowSlice {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
}

/**
 * Which rows to draw: those within the overscan of the viewport (`scrollTop`
 * and `viewport` in the list's own coordinates); the rest become space.
 */
export function visibleWindow(keys: readonly string[], heights: ReadonlyMap<string, number>, scrollTop: number, viewport: number, sizes: WindowSizes): WindowSlice {
  const top = scrollTop - sizes.overscan;
  const bottom = scrollTop + viewport + sizes.overscan;
  let y = 0;
  let start = keys.length;
  let end = keys.length;
  let padTop = 0;
  for (let i = 0; i < keys.length; i++) {
    const h = heights.get(keys[i]) ?? sizes.estimate;
    if (start === keys.length && y + h > top) {
      start = i;
      padTop = y;
    }
    if (start !== keys.length && y >= bottom) {
      end = i;
      break;
    }
    y += h;
  }
  if (start === keys.length) padTop = y;
  let padBottom = 0;
  for (let i = end; i < keys.length; i++) padBottom += heights.get(keys[i]) ?? sizes.estimate;
  return { start, end: Math.max(start, end), padTop, padBottom };
}

/** One piece of a windowed list: a drawn row, or the space of the rows not drawn. */
export type WindowPiece = { kind: 'row'; index: number; key: string } | { kind: 'gap'; key: string; height: number };

/** The window's rows in order, with the kept rows outside it and the space between them. */
export function windowPieces(
  keys: readonly string[],
  heights: ReadonlyMap<string, number>,
  scrollTop: number,
  viewport: number,
  sizes: WindowSizes,
  keep: readonly number[] = [],
): WindowPiece[] {
  const slice = visibleWindow(keys, heights, scrollTop, viewport, sizes);
  const outside = [...new Set(keep)].filter((i) => Number.isInteger(i) && i >= 0 && i < keys.length && (i < slice.start || i >= slice.end)).sort((a, b) => a - b);
  const drawn: number[] = [];
  for (const i of outside) if (i < slice.start) drawn.push(i);
  for (let i = slice.start; i < slice.end; i++) drawn.push(i);
  for (const i of outside) if (i >= slice.end) drawn.push(i);

  const pieces: WindowPiece[] = [];
  const gap = (from: number, to: number) => {
    if (to <= from) return;
    let height = 0;
    for (let i = from; i < to; i++) height += heights.get(keys[i]) ?? sizes.estimate;
    pieces.push({ kind: 'gap', key: `gap:${from}`, height });
  };
  let next = 0;
  for (const i of drawn) {
    gap(next, i);
    pieces.push({ kind: 'row', index: i, key: keys[i] });
    next = i + 1;
  }
  gap(next, keys.length);
  return pieces;
}

export interface WindowOptions {
  /** The height of a row before any row has been measured, in pixels. */
  estimate: number;
  /** How far beyond each edge of the viewport rows are still drawn; 400 px unless given. */
  overscan?: number;
  /** Rows drawn wherever the view is: the row with focus, a row being dragged. */
  keep?: readonly number[];
  /**
   * A selector of the ancestor that scrolls the list, where the nearest one
   * whose overflow allows scrolling is not it (a wrapper that only clips
   * sideways also computes as scrollable).
   */
  scroller?: string;
}

export interface WindowedList {
  /** For the element the rows are drawn in: row 0 starts at its top. */
  listRef: RefCallback<HTMLElement>;
  /** What to draw, in order. */
  pieces: readonly WindowPiece[];
  /** For the element of each drawn row, so that its height is known. */
  measure(key: string): RefCallback<HTMLElement>;
  /** Where a row starts, in pixels from the top of the list. */
  offsetOf(index: number): number;
}

const DEFAULT_OVERSCAN = 400;
/** The viewport assumed while the page has no layout to read (before the first frame). */
const FALLBACK_VIEWPORT = 800;

function scrollingAncestor(el: HTMLElement, selector?: string): HTMLElement | null {
  const chosen = selector ? el.parentElement?.closest<HTMLElement>(selector) : null;
  if (chosen) return chosen;
  for (let at = el.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

function totalOf(keys: readonly string[], heights: ReadonlyMap<string, number>, estimate: number): number {
  let y = 0;
  for (const key of keys) y += heights.get(key) ?? estimate;
  return y;
}

interface View {
  top: number;
  height: number;
}

/**
 * A list drawn as a window of its rows. The list may scroll inside any
 * scrolling ancestor together with other content; the window follows that
 * ancestor's scroll and size and the list's own place in it. Rows not yet
 * measured count as the mean height of those measured, so a list of rows of
 * one height is laid out exactly from its first frame on.
 */
export function useWindowedList(keys: readonly string[], options: WindowOptions): WindowedList {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const [view, setView] = useState<View>({ top: 0, height: FALLBACK_VIEWPORT });
  const [measured, setMeasured] = useState(0);
  const heights = useRef(new Map<string, number>());
  const totals = useRef({ sum: 0, count: 0 });
  const overscan = options.overscan ?? DEFAULT_OVERSCAN;
  const scrollerSelector = options.scroller;

  const sizesNow = (): WindowSizes => {
    const { sum, count } = totals.current;
    return { estimate: count > 0 ? sum / count : options.estimate, overscan };
  };
  // The latest inputs, for the scroll handler that lives across renders.
  const latest = useLatest({ keys, sizes: sizesNow, view });

  // The list renders again only once the rows it drew no longer cover the
  // viewport with half the overscan to spare: most scroll events cost nothing.
  // The scrolling ancestor, found once the list is in the document.
  const scrollerOf = useRef<HTMLElement | null>(null);
  const update = useCallback(() => {
    if (!node) return;
    const scroller = scrollerOf.current;
    const listTop = node.getBoundingClientRect().top;
    const next: View = {
      top: scroller ? scroller.getBoundingClientRect().top - listTop : -listTop,
      height: (scroller ? scroller.clientHeight : window.innerHeight) || FALLBACK_VIEWPORT,
    };
    const { keys: k, sizes, view: prev } = latest.current;
    const s = sizes();
    const drawn = visibleWindow(k, heights.current, prev.top, prev.height, s);
    const wanted = visibleWindow(k, heights.current, next.top, next.height, s);
    if (drawn.start === wanted.start && drawn.end === wanted.end) return;
    const spare = s.overscan / 2;
    const drawnTop = drawn.padTop;
    const drawnBottom = totalOf(k, heights.current, s.estimate) - drawn.padBottom;
    const viewBottom = next.top + next.height;
    const covers = (drawn.start === 0 || drawnTop <= next.top - spare) && (drawn.end === k.length || drawnBottom >= viewBottom + spare);
    const tight = drawnTop >= next.top - s.overscan - spare && drawnBottom <= viewBottom + s.overscan + spare;
    if (drawn.start < drawn.end && covers && tight) return;
    latest.current.view = next;
    setView(next);
  }, [node, latest]);

  useLayoutEffect(() => {
    if (!node) return;
    const scroller = scrollingAncestor(node, scrollerSelector);
    scrollerOf.current = scroller;
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    if (scroller) resizes?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      resizes?.disconnect();
    };
  }, [node, update, scrollerSelector]);

  // Content above the list may have moved it without any scroll, or new rows
  // and heights may leave the drawn ones short of the viewport. Read only when
  // the list's own inputs changed: a parent drawing again for something else
  // does not make this list lay the page out.
  const keep = options.keep;
  useLayoutEffect(update, [update, keys, view, measured, keep, overscan, options.estimate]);

  // Row heights: read when a row is drawn and whenever its size changes.
  const elements = useRef(new Map<string, HTMLElement>());
  const keyOf = useRef(new WeakMap<Element, string>());
  const record = useCallback(
    (key: string, h: number) => {
      if (!(h > 0)) return;
      const old = heights.current.get(key);
      if (old === h) return;
      // The height the list was last drawn with for a row not measured.
      const assumed = latest.current.sizes().estimate;
      heights.current.set(key, h);
      if (old === undefined) {
        totals.current.sum += h;
        totals.current.count += 1;
        // A new row of just the height every unmeasured row is counted at moves
        // nothing and leaves that height as it was: no need to draw again (each
        // row a scroll brings in would otherwise draw the list twice).
        if (h === assumed) return;
      } else totals.current.sum += h - old;
      setMeasured((n) => n + 1);
    },
    [latest],
  );
  const observer = useRef<ResizeObserver | null>(null);
  const rowSizes = useCallback((): ResizeObserver | null => {
    if (!observer.current && typeof ResizeObserver !== 'undefined') {
      observer.current = new ResizeObserver((entries) => {
        for (const entry of entries) {
          const key = keyOf.current.get(entry.target);
          if (key !== undefined) record(key, (entry.target as HTMLElement).offsetHeight);
        }
      });
      for (const el of elements.current.values()) observer.current.observe(el);
    }
    return observer.current;
  }, [record]);
  useLayoutEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
    },
    [],
  );
  const callbacks = useRef(new Map<string, RefCallback<HTMLElement>>());
  const measure = useCallback(
    (key: string): RefCallback<HTMLElement> => {
      let callback = callbacks.current.get(key);
      if (callback) return callback;
      callback = (el) => {
        const before = elements.current.get(key);
        if (before && before !== el) observer.current?.unobserve(before);
        if (!el) {
          elements.current.delete(key);
          return;
        }
        elements.current.set(key, el);
        keyOf.current.set(el, key);
        rowSizes()?.observe(el);
        record(key, el.offsetHeight);
      };
      // Callbacks of rows long gone are dropped now and then.
      if (callbacks.current.size > 1024) {
        for (const k of callbacks.current.keys()) if (!elements.current.has(k)) callbacks.current.delete(k);
      }
      callbacks.current.set(key, callback);
      return callback;
    },
    [record, rowSizes],
  );

  const sizes = sizesNow();
  const pieces = windowPieces(keys, heights.current, view.top, view.height, sizes, options.keep);
  const offsetOf = (index: number) => {
    let y = 0;
    for (let i = 0; i < index && i < keys.length; i++) y += heights.current.get(keys[i]) ?? sizes.estimate;
    return y;
  };
  return { listRef: setNode, pieces, measure, offsetOf };
}
