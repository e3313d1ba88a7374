// Taking over an agent's computer and handing it back. The caller owns whether
// the user drives; this hook tells the far side, follows what it confirms,
// and gives control back in the order the publisher needs: first the fitted
// window goes back to its size, then driving ends, then every held key and
// button is let go, and last control itself is released.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';

import type { DesktopControl } from '../desktop/LiveKitDesktopView';
import { useLatest } from '../lib/useLatest';

export type ControlHandle = Pick<DesktopControl, 'send' | 'release' | 'selected' | 'windows'>;

export type GiveBackStep = { kind: 'send'; message: Record<string, unknown> } | { kind: 'release'; reason: string };

const MAX_WINDOW_ID = 4_294_967_295;

export function giveBackSteps(fitted: number | null | undefined, reason = 'give_back'): GiveBackStep[] {
  const steps: GiveBackStep[] = [];
  if (typeof fitted === 'number' && Number.isInteger(fitted) && fitted >= 1 && fitted <= MAX_WINDOW_ID) steps.push({ kind: 'send', message: { kind: 'fit_restore', window: fitted } });
  steps.push({ kind: 'send', message: { kind: 'driving', on: false } }, { kind: 'release', reason }, { kind: 'send', message: { kind: 'control_release' } });
  return steps;
}

export function runGiveBack(handle: ControlHandle, steps: readonly GiveBackStep[]): void {
  for (const step of steps) {
    if (step.kind === 'send') handle.send(step.message);
    else handle.release(step.reason);
  }
}

export interface KeyChord {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Control+Alt+G, with Command and no Shift on a Mac, with Shift and no Meta elsewhere. */
export function isGiveBackShortcut(e: KeyChord, mac: boolean): boolean {
  if (e.code !== 'KeyG' || !e.ctrlKey || !e.altKey) return false;
  return mac ? e.metaKey && !e.shiftKey : e.shiftKey && !e.metaKey;
}

export function giveBackShortcutText(mac: boolean): string {
  return mac ? '⌃⌥⌘G' : 'Ctrl+Alt+Shift+G';
}

/** The words after "You’re driving · ". */
export function drivingStatusText(name: string, confirmed: boolean): string {
  return confirmed ? `${name}’s mouse and keys wait for you` : `${name} can still act`;
}

export interface DrivingViewerCallbacks {
  onLive(live: boolean): void;
  onDriving(on: boolean): void;
  onControlGranted(granted: boolean): void;
}

export interface Driving extends DrivingViewerCallbacks {
  live: boolean;
  confirmed: boolean;
  fitted: number | null;
  /** Asks the far side to reshape the selected window to this width over height. */
  fit(aspect: number): void;
}

export function useDriving({ driving, controlRef, onLost }: { driving: boolean; controlRef: RefObject<ControlHandle | null>; onLost?(): void }): Driving {
  const [live, setLive] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [fitted, setFitted] = useState<number | null>(null);
  // The viewer reports from its own effects, which run before this hook's;
  // it must see this render's driving state, not the last one's.
  const drivingNow = useLatest(driving);
  const fittedNow = useRef<number | null>(null);
  const lost = useLatest(onLost);

  const onLive = useCallback((v: boolean) => {
    setLive(v);
    if (!v) setConfirmed(false);
  }, []);
  const onDriving = useCallback((v: boolean) => setConfirmed(v && drivingNow.current), [drivingNow]);
  const onControlGranted = useCallback(
    (granted: boolean) => {
      if (!drivingNow.current) return;
      if (granted) controlRef.current?.send({ kind: 'driving', on: true });
      else {
        setConfirmed(false);
        lost.current?.();
      }
    },
    [controlRef, drivingNow, lost],
  );

  useEffect(() => {
    if (driving && live) controlRef.current?.send({ kind: 'driving', on: true });
  }, [driving, live, controlRef]);

  const was = useRef(driving);
  useEffect(() => {
    const ended = was.current && !driving;
    was.current = driving;
    if (!ended) return;
    setConfirmed(false);
    const window = fittedNow.current;
    fittedNow.current = null;
    setFitted(null);
    const handle = controlRef.current;
    if (handle) runGiveBack(handle, giveBackSteps(window, 'give_back'));
  }, [driving, controlRef]);

  const fit = useCallback(
    (aspect: number) => {
      const handle = controlRef.current;
      if (!handle || !drivingNow.current || !(aspect > 0.2 && aspect < 5)) return;
      const window = handle.selected();
      handle.send({ kind: 'fit', window, aspect: Math.round(aspect * 1000) / 1000 });
      fittedNow.current = window;
      setFitted(window);
    },
    [controlRef, drivingNow],
  );

  return { live, confirmed, fitted, fit, onLive, onDriving, onControlGranted };
}

/** Where a spot is meant: its place in the shown picture and the window it lies in. */
export interface PointReference {
  nx: number;
  ny: number;
  window: number;
  windowTitle: string | null;
  app: string | null;
}

export function pointReference(handle: ControlHandle | null, nx: number, ny: number): PointReference {
  const window = handle?.selected() ?? 0;
  const w = window > 0 ? handle?.windows().find((x) => x.id === window) : undefined;
  return { nx, ny, window, windowTitle: w?.title ?? null, app: w?.app ?? null };
}
