// The window's own bookkeeping: what it keeps of rows that left the list, and
// which rows its one observer watches.
import { cleanup, render, renderHook } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeResizeObserver as FakeObserver } from '../test/resizeObserver';
import { useRowWindow, visibleWindow } from './rowWindow';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  FakeObserver.all = [];
});

function List({ keys }: { keys: string[] }) {
  const box = useRef<HTMLDivElement>(null);
  const win = useRowWindow(box, keys);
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
});
