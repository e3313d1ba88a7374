// The window's own bookkeeping: what it keeps of rows that left the list, and
// which rows its one observer watches.
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeResizeObserver as FakeObserver } from '../test/resizeObserver';
import { useRowWindow, visibleWindow, type RowWindow } from './rowWindow';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  FakeObserver.all = [];
});

function List({ keys, onWindow }: { keys: string[]; onWindow?: (win: RowWindow) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const win = useRowWindow(box, keys);
  onWindow?.(win);
  const rows = [];
  for (let i = win.slice.start; i < win.slice.end; i++)
    rows.push(
      <div key={keys[i]} ref={win.rowRef} data-row={keys[i]}>
        {keys[i]}
      </div>,
    );
  return (
    <div ref={box} onScroll={win.onScroll} data-testid="box" data-measured={win.measuredCount()}>
      {rows}
    </div>
  );
}

const keysOf = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe('the row window', () => {
  it('clamps an offset past the end to the last rows', () => {
    const keys = keysOf('k', 100);
    const w = visibleWindow(keys, new Map(), Infinity, 720);
    expect(w.end).toBe(100);
    expect(w.padBottom).toBe(0);
    expect(w.padTop + (w.end - w.start) * 180).toBe(100 * 180);
  });

  it('watches only the drawn rows and lets go of rows that are gone', () => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const { container, rerender, unmount } = render(<List keys={keysOf('a', 500)} />);
    const observer = FakeObserver.all[0];
    const drawn = () => container.querySelectorAll('[data-row]');
    expect(observer.watched.size).toBe(drawn().length);
    rerender(<List keys={keysOf('b', 500)} />);
    expect(observer.watched.size).toBe(drawn().length);
    expect([...observer.watched].every((el) => el.isConnected)).toBe(true);
    unmount();
    expect(observer.watched.size).toBe(0);
  });

  it('forgets the heights of rows that left the list, over twenty lists in turn', () => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const box = { current: document.createElement('div') };
    let keys = keysOf('c0-', 40);
    const { result, rerender } = renderHook(() => useRowWindow(box, keys));
    for (let n = 1; n <= 20; n++) {
      // Each list's drawn rows get measured, then the next list replaces it.
      for (const k of keys.slice(-10)) {
        const el = document.createElement('div');
        el.dataset.row = k;
        result.current.rowRef(el);
      }
      FakeObserver.all[0].measure(64);
      FakeObserver.all[0].disconnect();
      keys = keysOf(`c${n}-`, 40);
      rerender();
      expect(result.current.measuredCount()).toBeLessThanOrEqual(keys.length);
    }
  });

  // Rows drawn at their real heights next to spacers at estimated ones can
  // leave two ranges that each put the held row where the other is drawn.
  it('stops putting a held row back within one frame when two ranges seesaw', async () => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    let win: RowWindow | null = null;
    const older = keysOf('k', 200);
    const { container, rerender } = render(<List keys={older} onWindow={(w) => (win = w)} />);
    const box = container.querySelector<HTMLElement>('[data-testid="box"]')!;
    let top = 4000;
    Object.defineProperty(box, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = v) });
    Object.defineProperty(box, 'clientHeight', { configurable: true, get: () => 720 });
    const held = 'k22';
    let seesaw = false;
    let below = false;
    const rect = (y: number) => ({ top: y, bottom: y + 60, left: 0, right: 0, x: 0, y, width: 0, height: 60, toJSON: () => ({}) }) as DOMRect;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      if (this === box) return { ...rect(0), bottom: 720, height: 720 };
      if ((this as HTMLElement).dataset.row !== held) return rect(-1000);
      // Once the earlier rows are in, each range shows the row 400 px off the other way.
      if (!seesaw) return rect(100);
      below = !below;
      return rect(below ? 500 : -300);
    });
    await act(async () => win!.sync());
    expect(container.querySelector(`[data-row="${held}"]`)).not.toBeNull();
    act(() => win!.keepRow());
    seesaw = true;
    const newer = [...keysOf('n', 200), ...older];
    expect(() => rerender(<List keys={newer} onWindow={(w) => (win = w)} />)).not.toThrow();
    expect(container.querySelector(`[data-row="${held}"]`)).not.toBeNull();
  });
});
