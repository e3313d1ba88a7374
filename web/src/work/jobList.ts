// A job list and its reload: the main window keeps one for the page's life,
// a desktop window's Work pane keeps its own. Reloads coalesce: while one is
// under way, every further ask joins one more after it, so a burst of job
// events costs two loads; every successful answer replaces the whole list.
import { useEffect } from 'react';

import { invoke as bridgeInvoke, listen, errorText, type Invoke } from '../bridge';
import { coalesced } from '../lib/coalesce';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import type { JobRecord } from './model';

export interface JobListSnapshot {
  jobs: readonly JobRecord[];
  error: string | null;
}

export interface JobList {
  get(): JobListSnapshot;
  subscribe(listener: () => void): () => void;
  reload(): Promise<void>;
}

export function createJobList(invoke: Invoke = bridgeInvoke): JobList {
  const store = snapshotStore<JobListSnapshot>({ jobs: [], error: null });
  const { set } = store;
  return {
    get: store.get,
    subscribe: store.subscribe,
    reload: coalesced(async () => {
      try {
        const answer = await invoke('list_jobs');
        const jobs = answer && typeof answer === 'object' ? (answer as { jobs?: unknown }).jobs : undefined;
        set({ jobs: Array.isArray(jobs) ? (jobs as JobRecord[]) : [], error: null });
      } catch (failure) {
        set({ jobs: store.get().jobs, error: errorText(failure, { record: 'detail' }) });
      }
    }),
  };
}

/** The main window's job list. */
export const mainJobList: JobList = createJobList(bridgeInvoke);

export function useJobList(list: JobList = mainJobList): JobListSnapshot {
  return useSnapshot(list);
}

/** Every "job.event" frame of the coordinator stream reloads the list. */
export function isJobEvent(frame: unknown): boolean {
  return !!frame && typeof frame === 'object' && (frame as { type?: unknown }).type === 'job.event';
}

/** Mount once in the main window: reloads its job list on job events. */
export function useJobEventReload(list: JobList = mainJobList): void {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void listen<unknown>('coord://stream', (e) => {
      if (isJobEvent(e.payload)) void list.reload();
    }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, [list]);
}

// The main window's operation that opens a room; the rooms view registers it.
let roomOpener: ((roomId: string) => void) | null = null;

export function setRoomOpener(open: ((roomId: string) => void) | null): void {
  roomOpener = open;
}

export function openRoomInMain(roomId: string): void {
  roomOpener?.(roomId);
}
