// The mobile client's wake loop: the device learns that the Cell has news
// for it, and the page reloads what may have changed. It runs only while the
// user is signed in and the coordinator status reports a mobile client, so
// never on the desktop.
import { useEffect } from 'react';

import { invoke } from '../bridge';
import { useLatest } from '../lib/useLatest';

export const CELL_WAKE_INTERVAL_MS = 2_000;

export interface CellWakeInputs {
  signedIn: boolean;
  isMobile: boolean;
  /** Reloads the cached Agents and the status, and the roster when still signed in; the inbox follows. */
  onWake: () => Promise<void>;
}

/**
 * Asks `take_cell_wake` at once, then every 2 s and on every window focus,
 * never two calls at a time. Returns the function that stops the loop.
 */
export function startCellWake(onWake: () => Promise<void>): () => void {
  let running = true;
  let busy = false;
  const tick = async () => {
    if (!running || busy) return;
    busy = true;
    try {
      const woke = await invoke('take_cell_wake');
      if (woke === true && running) {
        await onWake();
        await invoke('fetch_inbox');
      }
    } catch {
      // The next tick asks again.
    } finally {
      busy = false;
    }
  };
  void tick();
  const timer = setInterval(() => void tick(), CELL_WAKE_INTERVAL_MS);
  const onFocus = () => void tick();
  window.addEventListener('focus', onFocus);
  return () => {
    running = false;
    clearInterval(timer);
    window.removeEventListener('focus', onFocus);
  };
}

export function useCellWake({ signedIn, isMobile, onWake }: CellWakeInputs): void {
  const wake = useLatest(onWake);
  const on = signedIn && isMobile;
  useEffect(() => {
    if (!on) return;
    return startCellWake(() => wake.current());
  }, [on, wake]);
}
