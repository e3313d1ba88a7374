import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useWindowedList, visibleWindow, windowPieces, type WindowPiece } from './windowing';

const keysOf = (n: number) => Array.from({ length: n }, (_, i) => `k${i}`);
const total = (pieces: readonly WindowPiece[], row: number) => pieces.reduce((sum, p) => sum + (p.kind === 'gap' ? p.height : row), 0);

describe('the window arithmetic', () => {
  it('renders only rows near the viewport', () => {
    const keys = keysOf(5000);
    const w = visibleWindow(keys, new Map(), 180 * 2500, 720, { estimate: 180, overscan: 800 });
    expect(w.end - w.start).toBeLessThanOrEqual(Math.ceil((720 + 1600) / 180) + 2);
    expect(w.padTop + (w.end - w.start) * 180 + w.padBottom).toBe(5000 * 180);
    const measured = visibleWindow(['a', 'b', 'c'], new Map([['a', 2000]]), 0, 100, { estimate: 180, overscan: 800 });
    expect([measured.start, measured.end]).toEqual([0, 1]);
  });

  it.each([
    { name: 'a viewport above the list', top: -5000, rows: [] as number[] },
    { name: 'a viewport below the list', top: 10_000, rows: [] as number[] },
    { name: 'the start of the list', top: 0, rows: [0, 1, 2, 3] },
    { name: 'the middle of the list', top: 200, rows: [4, 5, 6, 7, 8] },
  ])('draws nothing outside the list: $name', ({ top, rows }) => {
    // Twenty rows of 40 px, a viewport of 100 px, 40 px drawn beyond it.
    const pieces = windowPieces(keysOf(20), new Map(), top, 100, { estimate: 40, overscan: 40 });
    expect(pieces.filter((p) => p.kind === 'row').map((p) => (p.kind === 'row' ? p.index : -1))).toEqual(rows);
    expect(total(pieces, 40)).toBe(800);
  });

  it.each([
    { name: 'a kept row above the window', keep: [1], rows: [1, 10, 11, 12, 13, 14, 15] },
    { name: 'a kept row below the window', keep: [19], rows: [10, 11, 12, 13, 14, 15, 19] },
    { name: 'kept rows on both sides, repeated', keep: [19, 0, 19], rows: [0, 10, 11, 12, 13, 14, 15, 19] },
    { name: 'a kept row inside the window', keep: [12], rows: [10, 11, 12, 13, 14, 15] },
    { name: 'kept indices that are no rows', keep: [-1, 20, 2.5], rows: [10, 11, 12, 13, 14, 15] },
  ])('keeps rows drawn wherever the view is: $name', ({ keep, rows }) => {
    const pieces = windowPieces(keysOf(20), new Map(), 440, 160, { estimate: 40, overscan: 40 }, keep);
    expect(pieces.filter((p) => p.kind === 'row').map((p) => (p.kind === 'row' ? p.index : -1))).toEqual(rows);
    // The space of the rows not drawn stays, so every drawn row sits where it belongs.
    expect(total(pieces, 40)).toBe(800);
    let y = 0;
    for (const p of pieces) {
      if (p.kind === 'row') expect(y).toBe(p.index * 40);
      y += p.kind === 'gap' ? p.height : 40;
    }
  });

  it('counts measured rows at their height and the others at the estimate', () => {
    const heights = new Map([
      ['k0', 100],
      ['k5', 10],
    ]);
    const pieces = windowPieces(keysOf(10), heights, 1000, 10, { estimate: 40, overscan: 0 });
    expect(pieces).toEqual([{ kind: 'gap', key: 'gap:0', height: 100 + 8 * 40 + 10 }]);
  });
});

// A scroll box of 400 px, a header of `head` px above the list, rows of 40 px.
const ROW = 40;
const VIEWPORT = 400;
let renders = 0;

function List({ count, head = 0, keep, clipped = false }: { count: number; head?: number; keep?: number[]; clipped?: boolean }) {
  const keys = keysOf(count);
  const w = useWindowedList(keys, { estimate: 25, overscan: 200, keep, scroller: clipped ? '[data-testid="scroller"]' : undefined });
  renders++;
  return (
    <div data-testid="scroller" style={{ overflowY: 'auto' }}>
      <div style={{ height: head }} />
      {/* A wrapper that clips sideways computes as scrollable too; only the named scroller scrolls. */}
      <div style={clipped ? { overflowY: 'auto' } : undefined}>
        <ul ref={w.listRef} data-testid="list" data-head={head}>
          {w.pieces.map((p) =>
            p.kind === 'gap' ? (
              <li key={p.key} aria-hidden data-gap={p.height} />
            ) : (
              <li key={p.key} ref={w.measure(p.key)} data-row={p.index}>
                {p.key}
              </li>
            ),
          )}
        </ul>
      </div>
    </div>
  );
}

function scrollTo(scroller: HTMLElement, top: number) {
  act(() => {
    scroller.scrollTop = top;
    fireEvent.scroll(scroller);
  });
}

const drawn = (container: HTMLElement) => [...container.querySelectorAll('[data-row]')].map((el) => Number(el.getAttribute('data-row')));
const gaps = (container: HTMLElement) => [...container.querySelectorAll('[data-gap]')].reduce((s, el) => s + Number(el.getAttribute('data-gap')), 0);

describe('a windowed list in a scroll box', () => {
  const saved: PropertyDescriptor[] = [];
  const rect = HTMLElement.prototype.getBoundingClientRect;
  beforeEach(() => {
    renders = 0;
    const proto = HTMLElement.prototype;
    saved.push(
      Object.getOwnPropertyDescriptor(proto, 'offsetHeight')!,
      Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!,
      Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop')!,
    );
    const tops = new WeakMap<Element, number>();
    Object.defineProperty(Element.prototype, 'scrollTop', {
      configurable: true,
      get(this: Element) {
        return tops.get(this) ?? 0;
      },
      set(this: Element, v: number) {
        tops.set(this, v);
      },
    });
    Object.defineProperty(proto, 'offsetHeight', {
      configurable: true,
      get(this: HTMLElement) {
        return this.hasAttribute('data-row') ? ROW : 0;
      },
    });
    Object.defineProperty(Element.prototype, 'clientHeight', {
      configurable: true,
      get(this: Element) {
        return this instanceof HTMLElement && this.dataset.testid === 'scroller' ? VIEWPORT : 0;
      },
    });
    // The list moves up as the box scrolls; the box stays put.
    proto.getBoundingClientRect = function (this: HTMLElement) {
      let top = 0;
      if (this.dataset.testid === 'list') {
        const scroller = this.closest<HTMLElement>('[data-testid="scroller"]')!;
        top = Number(this.dataset.head) - scroller.scrollTop;
      }
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    };
  });
  afterEach(() => {
    cleanup();
    const proto = HTMLElement.prototype;
    Object.defineProperty(proto, 'offsetHeight', saved.shift()!);
    Object.defineProperty(Element.prototype, 'clientHeight', saved.shift()!);
    Object.defineProperty(Element.prototype, 'scrollTop', saved.shift()!);
    HTMLElement.prototype.getBoundingClientRect = rect;
  });

  it('draws a bounded number of rows out of 100,000 and reaches the last one by scrolling', () => {
    const { container, getByTestId } = render(<List count={100_000} />);
    const bound = Math.ceil((VIEWPORT + 2 * 200) / ROW) + 2;
    expect(drawn(container).length).toBeLessThanOrEqual(bound);
    expect(container.querySelectorAll('li').length).toBeLessThanOrEqual(bound + 2);
    // Measured rows of one height lay the whole list out exactly.
    expect(gaps(container) + drawn(container).length * ROW).toBe(100_000 * ROW);

    scrollTo(getByTestId('scroller'), 100_000 * ROW - VIEWPORT);
    const rows = drawn(container);
    expect(rows.at(-1)).toBe(99_999);
    expect(rows.length).toBeLessThanOrEqual(bound);
    expect(gaps(container) + rows.length * ROW).toBe(100_000 * ROW);
  });

  it('places its window by where the list sits in the box', () => {
    const { container, getByTestId } = render(<List count={1000} head={2000} />);
    // The list starts 2,000 px down, out of the view and its overscan.
    expect(drawn(container)).toEqual([]);
    scrollTo(getByTestId('scroller'), 2000 + 10 * ROW);
    const rows = drawn(container);
    expect(rows[0]).toBe(5);
    expect(rows.at(-1)).toBe(24);
  });

  it('does not render again while a scroll stays within the drawn rows', () => {
    const { getByTestId } = render(<List count={1000} />);
    const before = renders;
    const scroller = getByTestId('scroller');
    scrollTo(scroller, 1);
    scrollTo(scroller, 20);
    expect(renders).toBe(before);
    scrollTo(scroller, 30 * ROW);
    expect(renders).toBeGreaterThan(before);
  });

  it('follows the named scroller past a wrapper that only clips', () => {
    const { container, getByTestId } = render(<List count={1000} clipped />);
    scrollTo(getByTestId('scroller'), 500 * ROW);
    const rows = drawn(container);
    expect(rows[0]).toBe(495);
    expect(rows.length).toBeLessThan(30);
  });

  it('keeps a chosen row drawn after it scrolled far out of view', () => {
    const { container, getByTestId } = render(<List count={1000} keep={[3]} />);
    scrollTo(getByTestId('scroller'), 500 * ROW);
    const rows = drawn(container);
    expect(rows[0]).toBe(3);
    expect(rows.slice(1).every((i) => i > 480 && i < 530)).toBe(true);
    expect(gaps(container) + rows.length * ROW).toBe(1000 * ROW);
  });
});
