// The device's own surfaces kept in step with the workspace while the user
// is signed in: the launcher badge, the home-screen widget (at most one send
// every 5 s, always the newest data) and a live activity per Agent at work.
// On the desktop every call answers its fallback inside the page, so the
// logic runs and reaches nothing.
//
// Signing out ends the live activities, unregisters their tokens for at
// most 3 s (a silent Cell cannot hold the sign-out longer) and resets the
// device bridge; the account's sign-out runs it first through `deviceSignOut`.
import { useEffect, useMemo, useRef, useState } from 'react';

import { invoke } from '../bridge';
import { useLatest } from '../lib/useLatest';
import { ActivityTracker, type TurnEntry } from './activityTracker';
import { ACTIVITY_TOKEN_EVENT, activityEnd, activityStart, activityUpdate, deviceBadge, deviceReset, listenDevice, widgetData } from './device';
import { widgetSnapshot, type WidgetAgent } from './widget';

export const WIDGET_GAP_MS = 5_000;
export const UNREGISTER_WAIT_MS = 3_000;

export interface DeviceSurfaceInputs {
  signedIn: boolean;
  /** Distinct open needs-you items the user can decide. */
  badge: number;
  widgetAgents: readonly WidgetAgent[];
  widgetNeedsYou: number;
  turns: readonly TurnEntry[];
}

export interface DeviceSurface {
  tracker: ActivityTracker;
  signOut(action: () => Promise<void>): Promise<void>;
}

/**
 * Ends the tracking, unregisters every token (all at once, waiting until
 * they have settled or 3 s have passed), then resets the device bridge.
 */
export async function signOutSequence(tracker: ActivityTracker, tokens: Set<string>, wait = UNREGISTER_WAIT_MS): Promise<void> {
  tracker.reset();
  const taken = [...tokens];
  tokens.clear();
  if (taken.length > 0) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, wait)));
    const all = Promise.allSettled(taken.map((token) => invoke('unregister_live_activity_token', { token })));
    await Promise.race([all, bound]);
    clearTimeout(timer);
  }
  await deviceReset();
}

let mounted: DeviceSurface | null = null;

/** The account's sign-out: the device surface's sequence first, when one is mounted, then `action`. */
export function deviceSignOut(action: () => Promise<void>): Promise<void> {
  return mounted ? mounted.signOut(action) : action();
}

interface Surface extends DeviceSurface {
  /** The sequence alone, for a session that ended without the sign-out action. */
  sequence(): Promise<void>;
}

export function useDeviceSurface(inputs: DeviceSurfaceInputs): DeviceSurface {
  const [signingOut, setSigningOut] = useState(false);
  const active = inputs.signedIn && !signingOut;
  const latest = useLatest({ inputs, signingOut });

  const state = useRef({
    tokens: new Set<string>(),
    ran: false,
    lastKey: '',
    lastAt: 0,
    timer: undefined as ReturnType<typeof setTimeout> | undefined,
  }).current;
  const [tracker] = useState(
    () =>
      new ActivityTracker({
        start: activityStart,
        // The phase only: no progress is sent.
        update: (id, phase) => activityUpdate(id, phase),
        end: activityEnd,
        discard: deviceReset,
      }),
  );

  const surface = useMemo<Surface>(() => {
    const sequence = async () => {
      state.ran = true;
      clearTimeout(state.timer);
      state.lastKey = '';
      state.lastAt = 0;
      await signOutSequence(tracker, state.tokens).catch(() => undefined);
    };
    return {
      tracker,
      async signOut(action) {
        setSigningOut(true);
        latest.current.signingOut = true;
        try {
          await sequence();
          await action();
        } finally {
          setSigningOut(false);
          latest.current.signingOut = false;
          if (latest.current.inputs.signedIn) state.ran = false;
        }
      },
      sequence,
    };
  }, [state, tracker, latest]);

  useEffect(() => {
    mounted = surface;
    return () => {
      if (mounted === surface) mounted = null;
    };
  }, [surface]);

  // Signed in again: the next sign-out runs the sequence afresh. Signed out
  // by other means (the session ended elsewhere): run it now.
  const signedIn = inputs.signedIn;
  useEffect(() => {
    if (signedIn) {
      state.ran = false;
      return;
    }
    if (!state.ran && !latest.current.signingOut) void surface.sequence();
  }, [signedIn, state, surface, latest]);

  const badge = inputs.badge;
  useEffect(() => {
    if (active) void deviceBadge(badge);
  }, [active, badge]);

  const snapshot = useMemo(() => widgetSnapshot(inputs.widgetAgents, inputs.widgetNeedsYou), [inputs.widgetAgents, inputs.widgetNeedsYou]);
  const key = JSON.stringify(snapshot);
  const newest = useLatest(snapshot);
  useEffect(() => {
    clearTimeout(state.timer);
    if (!active || key === state.lastKey) return;
    const wait = Math.max(0, state.lastAt + WIDGET_GAP_MS - Date.now());
    state.timer = setTimeout(() => {
      if (latest.current.signingOut) return;
      const now = Date.now();
      state.lastKey = JSON.stringify(newest.current);
      state.lastAt = now;
      void widgetData({ ...newest.current, updatedAt: now });
    }, wait);
  }, [active, key, state, latest, newest]);
  useEffect(() => () => clearTimeout(state.timer), [state]);

  const turnsKey = JSON.stringify(inputs.turns);
  useEffect(() => {
    if (active) tracker.sync(latest.current.inputs.turns);
  }, [active, turnsKey, tracker, latest]);

  // Live-activity tokens, only from a device that has live activities.
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void listenDevice<{ agent?: unknown; token?: unknown } | null>(ACTIVITY_TOKEN_EVENT, (payload) => {
      const { agent, token } = payload ?? {};
      const now = latest.current;
      if (typeof agent !== 'string' || typeof token !== 'string' || agent === '' || token === '') return;
      if (!now.inputs.signedIn || now.signingOut) return;
      state.tokens.add(token);
      void invoke('register_live_activity_token', { token, agent }).catch(() => undefined);
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [state, latest]);

  return surface;
}
