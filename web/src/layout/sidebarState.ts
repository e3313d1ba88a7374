import { useCallback, useEffect, useRef, useState } from 'react';
import { SIDEBAR_COLLAPSED_KEY, SIDEBAR_WIDTH_KEY, readLocal, writeLocal } from '../storage';

export const SIDEBAR_DEFAULT_WIDTH = 256;
export const SIDEBAR_MIN_WIDTH = 160;
export const SIDEBAR_MAX_WIDTH = 440;
export const SIDEBAR_COLLAPSED_WIDTH = 84;

/** The stored width as it was saved (not clamped); 256 when missing, 0 or unreadable. */
export function readSidebarWidth(): number {
  const value = Number(readLocal(SIDEBAR_WIDTH_KEY));
  return Number.isFinite(value) && value !== 0 ? value : SIDEBAR_DEFAULT_WIDTH;
}

export function readSidebarCollapsed(): boolean {
  return readLocal(SIDEBAR_COLLAPSED_KEY) === '1';
}

export function clampSidebarWidth(x: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, x));
}

export interface SidebarState {
  width: number;
  collapsed: boolean;
  resizing: boolean;
  setCollapsed(collapsed: boolean): void;
  toggleCollapsed(): void;
  /** Starts a drag of the resize handle from a mouse-down on it. */
  startResize(event: { button: number; preventDefault(): void }): void;
}

export function useSidebarState(): SidebarState {
  const [width, setWidth] = useState(readSidebarWidth);
  const [collapsed, setCollapsedState] = useState(readSidebarCollapsed);
  const [resizing, setResizing] = useState(false);
  const stopDrag = useRef<(() => void) | null>(null);

  const setCollapsed = useCallback((next: boolean) => {
    setCollapsedState(next);
    writeLocal(SIDEBAR_COLLAPSED_KEY, next ? '1' : '0');
  }, []);

  const toggleCollapsed = useCallback(() => {
    setCollapsedState((current) => {
      writeLocal(SIDEBAR_COLLAPSED_KEY, current ? '0' : '1');
      return !current;
    });
  }, []);

  const startResize = useCallback((event: { button: number; preventDefault(): void }) => {
    if (event.button !== 0) return;
    event.preventDefault();
    stopDrag.current?.();
    const body = document.body;
    const previousCursor = body.style.cursor;
    body.style.cursor = 'col-resize';
    body.classList.add('sidebar-resizing');
    setResizing(true);

    const onMove = (move: MouseEvent) => {
      // A release outside the window never reaches us: end the drag at the
      // first move without the button held.
      if ((move.buttons & 1) === 0) {
        stop();
        return;
      }
      const next = clampSidebarWidth(move.clientX);
      setWidth(next);
      writeLocal(SIDEBAR_WIDTH_KEY, String(next));
    };
    const stop = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', stop);
      window.removeEventListener('blur', stop);
      body.style.cursor = previousCursor;
      body.classList.remove('sidebar-resizing');
      setResizing(false);
      stopDrag.current = null;
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', stop);
    window.addEventListener('blur', stop);
    stopDrag.current = stop;
  }, []);

  useEffect(() => () => stopDrag.current?.(), []);

  return { width, collapsed, resizing, setCollapsed, toggleCollapsed, startResize };
}
