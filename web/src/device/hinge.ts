// The device's hinge state, from its posture event and one read at start;
// only while the device features exist, so on the desktop nothing is
// installed and nothing is asked.
import { useEffect, useState } from 'react';

import { devicePosture, listenDevice, POSTURE_EVENT } from './device';

const hingeOf = (payload: unknown): string | null => {
  const hinge = payload && typeof payload === 'object' ? (payload as { hinge?: unknown }).hinge : undefined;
  return typeof hinge === 'string' ? hinge : null;
};

export function useHinge(): string | null {
  const [hinge, setHinge] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    // The event is newer than any reply to the start-up read.
    let heard = false;
    let unlisten: (() => void) | null = null;
    void listenDevice<unknown>(POSTURE_EVENT, (payload) => {
      heard = true;
      if (live) setHinge(hingeOf(payload));
    }).then((off) => {
      if (live) unlisten = off;
      else off();
    });
    void devicePosture().then((answer) => {
      if (live && !heard && answer) setHinge(hingeOf(answer));
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
  return hinge;
}

/** The body's mark while the user drives the Agent's desktop with the pane in laptop mode. */
export const LAPTOP_DRIVING_CLASS = 'corvane-laptop-driving';

export function useLaptopDriving(on: boolean): void {
  useEffect(() => {
    if (!on) return;
    document.body.classList.add(LAPTOP_DRIVING_CLASS);
    return () => document.body.classList.remove(LAPTOP_DRIVING_CLASS);
  }, [on]);
}
