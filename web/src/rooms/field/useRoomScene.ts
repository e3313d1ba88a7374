// Keeps a work scene fresh while the live map is shown: one request at once,
// then one every 2.5 s. The last scene outlives a pause of the map, so coming
// back draws it at once and refreshes it.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../../bridge';
import { useLatest } from '../../lib/useLatest';
import type { Json } from '../roomLive';

export const SCENE_POLL_MS = 2500;

export interface ScenePoll {
  scene: Json | null;
  loading: boolean;
  error: boolean;
  reload(): void;
}

function sceneOf(answer: unknown): Json | null {
  const scene = answer && typeof answer === 'object' ? (answer as Json).scene : null;
  return scene && typeof scene === 'object' && !Array.isArray(scene) ? (scene as Json) : null;
}

interface Held {
  key: string;
  scene: Json | null;
  loading: boolean;
  error: boolean;
}

/**
 * Polls `load` while `on`. `pollKey` names what is asked for (a change
 * restarts the polling); `resetKey` names whose scene is held (a change
 * forgets it, from the very render that changes it). Answers that come back
 * after the polling stopped, or after a newer answer, are dropped.
 */
export function useScenePoller(load: () => Promise<unknown>, on: boolean, pollKey: string, resetKey: string): ScenePoll {
  const [held, setHeld] = useState<Held>({ key: resetKey, scene: null, loading: false, error: false });
  const loadRef = useLatest(load);
  const keyRef = useLatest(resetKey);
  const sceneRef = useRef<{ key: string; scene: Json | null }>({ key: resetKey, scene: null });
  const epoch = useRef(0);
  const issued = useRef(0);
  const settled = useRef(0);
  const pending = useRef(new Set<number>());

  const request = useCallback(() => {
    const seq = ++issued.current;
    const at = epoch.current;
    const key = keyRef.current;
    const own = (h: Held): Held => (h.key === key ? h : { key, scene: null, loading: false, error: false });
    pending.current.add(seq);
    if (sceneRef.current.key !== key || !sceneRef.current.scene) setHeld((h) => ({ ...own(h), loading: true }));
    const settle = (apply: (h: Held) => Held) => {
      pending.current.delete(seq);
      if (at !== epoch.current || key !== keyRef.current || seq < settled.current) return;
      settled.current = seq;
      setHeld((h) => ({ ...apply(own(h)), loading: false }));
    };
    let call: Promise<unknown>;
    try {
      call = loadRef.current();
    } catch (e) {
      call = Promise.reject(e);
    }
    call.then(
      (answer) => {
        const scene = sceneOf(answer);
        settle((h) => {
          sceneRef.current = { key, scene };
          return { ...h, scene, error: false };
        });
      },
      () => settle((h) => ({ ...h, error: true })),
    );
  }, [keyRef, loadRef]);

  // Stopping drops every answer still on its way and ends the loading state.
  const dropInFlight = useCallback(() => {
    epoch.current++;
    pending.current = new Set();
    setHeld((h) => (h.loading ? { ...h, loading: false } : h));
  }, []);

  useEffect(() => {
    if (!on) return;
    const tick = () => {
      // A slow coordinator gets one request at a time, not a growing queue.
      if (pending.current.size === 0) request();
    };
    request();
    const id = setInterval(tick, SCENE_POLL_MS);
    return () => {
      clearInterval(id);
      dropInFlight();
    };
  }, [on, pollKey, request, dropInFlight]);

  useEffect(
    () => () => {
      epoch.current++;
    },
    [],
  );

  const current = held.key === resetKey;
  return {
    scene: current ? held.scene : null,
    loading: current ? held.loading : on,
    error: current ? held.error : false,
    reload: request,
  };
}

/** The room's work scene, polled while the field mode is shown. */
export function useRoomScene(roomId: string, on: boolean, invoke: Invoke = bridgeInvoke): ScenePoll {
  const load = () => invoke('get_room_scene', { roomId });
  return useScenePoller(load, on, roomId, roomId);
}
