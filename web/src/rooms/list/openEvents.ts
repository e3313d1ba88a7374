// The two events that open a room from elsewhere: the recorder's window
// event, and a desktop window's shell event (which also brings the main
// window to the front).
import { useEffect } from 'react';

import { invoke as bridgeInvoke, listen as bridgeListen, type Invoke } from '../../bridge';
import { useLatest } from '../../lib/useLatest';
import { OPEN_RECORDING_ROOM_EVENT } from '../../recording/transport';

export const DESKTOP_OPEN_ROOM_EVENT = 'desktop-open-room';

type Listen = typeof bridgeListen;

/** A room id the events carry: a non-empty text, else nothing. */
export function roomIdOf(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Un-minimises, shows and focuses the calling window; each step's failure is ignored. */
export async function bringToFront(invoke: Invoke = bridgeInvoke): Promise<void> {
  for (const cmd of ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus'] as const) await invoke(cmd).catch(() => undefined);
}

export function useRoomOpenEvents(open: (roomId: string) => void, io: { invoke?: Invoke; listen?: Listen } = {}): void {
  const openRef = useLatest(open);
  const ioRef = useLatest(io);

  useEffect(() => {
    const onRecording = (e: Event) => {
      const id = roomIdOf((e as CustomEvent<unknown>).detail);
      if (id) openRef.current(id);
    };
    window.addEventListener(OPEN_RECORDING_ROOM_EVENT, onRecording);

    let alive = true;
    let stop: (() => void) | null = null;
    const listen = ioRef.current.listen ?? bridgeListen;
    void listen<unknown>(DESKTOP_OPEN_ROOM_EVENT, (e) => {
      const id = roomIdOf(e.payload);
      if (!id) return;
      openRef.current(id);
      void bringToFront(ioRef.current.invoke ?? bridgeInvoke);
    })
      .then((off) => (alive ? (stop = off) : off()))
      .catch(() => undefined);
    return () => {
      alive = false;
      window.removeEventListener(OPEN_RECORDING_ROOM_EVENT, onRecording);
      stop?.();
    };
  }, [ioRef, openRef]);
}
