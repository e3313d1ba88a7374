// A long list of rows in the sidebar's scroll area, drawn as a window (only
// the rows near the view are in the document) and reached from the keyboard
// as one stop: Tab enters at the current row, the arrow keys, Page Up/Down,
// Home and End move through every row, drawn or not. The row with focus and
// the row last pressed stay drawn wherever the list is scrolled, so focus is
// never lost and a drag that starts on a row keeps its row.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

import { cn } from '../lib/cn';
import { useWindowedList } from '../lib/windowing';

export interface WindowedListProps<T> {
  items: readonly T[];
  /** A row's key; give one function for the list's life (not a new one each render). */
  keyOf(item: T): string;
  /** The height of a row before one is measured, in pixels. */
  estimate: number;
  /** Draws a row; its first focusable control takes `tabIndex`. */
  renderRow(item: T, index: number, tabIndex: 0 | -1): ReactNode;
  /** The row Tab enters at until the user moves: the selected one. */
  current?: string | null;
  /** A selector of the ancestor that scrolls the list (see `useWindowedList`). */
  scroller?: string;
  className?: string;
  'aria-label'?: string;
}

const FOCUSABLE = 'button, [href], input, [tabindex]';
/** Rows moved by Page Up and Page Down. */
const PAGE = 10;

function nextIndex(key: string, at: number, count: number): number | null {
  switch (key) {
    case 'ArrowDown':
      return Math.min(count - 1, at + 1);
    case 'ArrowUp':
      return Math.max(0, at - 1);
    case 'PageDown':
      return Math.min(count - 1, at + PAGE);
    case 'PageUp':
      return Math.max(0, at - PAGE);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export function WindowedList<T>({ items, keyOf, estimate, renderRow, current, scroller, className, 'aria-label': label }: WindowedListProps<T>) {
  const keys = useMemo(() => items.map(keyOf), [items, keyOf]);
  const indexOf = useMemo(() => new Map(keys.map((k, i) => [k, i])), [keys]);
  // The row the user last focused or pressed; it takes Tab and stays drawn.
  const [active, setActive] = useState<string | null>(null);
  const activeIndex = active !== null ? indexOf.get(active) : undefined;
  const currentIndex = current ? indexOf.get(current) : undefined;
  const tabStop = activeIndex ?? currentIndex ?? 0;
  const keep = useMemo(() => [tabStop], [tabStop]);
  const w = useWindowedList(keys, { estimate, keep, scroller });
  const list = useRef<HTMLUListElement | null>(null);
  const { listRef } = w;
  const listAt = useCallback(
    (el: HTMLUListElement | null) => {
      list.current = el;
      listRef(el);
    },
    [listRef],
  );
  const focusNext = useRef<string | null>(null);

  // A key press moved to a row: focus it once it is drawn.
  useLayoutEffect(() => {
    const key = focusNext.current;
    if (key === null) return;
    focusNext.current = null;
    const index = indexOf.get(key);
    if (index === undefined) return;
    const row = list.current?.querySelector<HTMLElement>(`:scope > [data-index="${index}"]`);
    row?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
  });

  const onKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || keys.length === 0) return;
    const to = nextIndex(event.key, tabStop, keys.length);
    if (to === null) return;
    event.preventDefault();
    focusNext.current = keys[to];
    setActive(keys[to]);
  };

  const take = (key: string) => {
    if (key !== active) setActive(key);
  };

  return (
    <ul ref={listAt} aria-label={label} className={cn('min-w-0', className)} onKeyDown={onKeyDown}>
      {w.pieces.map((piece) =>
        piece.kind === 'gap' ? (
          <li key={piece.key} aria-hidden style={{ height: piece.height }} />
        ) : (
          <li
            key={piece.key}
            ref={w.measure(piece.key)}
            data-index={piece.index}
            aria-setsize={keys.length}
            aria-posinset={piece.index + 1}
            className="min-w-0 pb-0.5"
            onFocus={() => take(piece.key)}
            onPointerDown={() => take(piece.key)}
          >
            {renderRow(items[piece.index], piece.index, piece.index === tabStop ? 0 : -1)}
          </li>
        ),
      )}
    </ul>
  );
}
