// Whether the workspace's coordinator answers. The coordinator's event stream
// reconnects on its own and tells the page nothing while it is down, so the
// page learns it from its own requests: a coordinator read that cannot reach
// the server marks it out of reach, any answer (or any stream frame) marks it
// back. While it is out of reach one cheap read asks again every few seconds.
import { useSyncExternalStore } from 'react';

import { errorText, invoke as bridgeInvoke, listen, observeCommands, type Invoke } from '../bridge';
import { failureKind } from '../i18n';
import { snapshotStore } from '../lib/snapshotStore';

/** The commands whose requests go to the coordinator and back, each read often. */
const COORDINATOR_READS = new Set(['list_my_agents', 'me_presence', 'list_rooms', 'needs_you_list', 'fetch_inbox', 'list_jobs', 'room_presence', 'chat_live_turns']);

export const REACH_PROBE_MS = 3_000;

const reach = snapshotStore<boolean>(true);

export function coordinatorReachable(): boolean {
  return reach.get();
}

export function useCoordinatorReachable(): boolean {
  return useSyncExternalStore(reach.subscribe, reach.get, () => true);
}

/** A coordinator command ended: a failure that never reached the server marks it out of reach; an answer marks it back. */
export function noteCoordinatorOutcome(cmd: string, failure: unknown): void {
  if (!COORDINATOR_READS.has(cmd)) return;
  if (failure === null) {
    if (!reach.get()) reach.set(true);
    return;
  }
  const kind = failureKind(errorText(failure, { record: 'detail' }));
  if ((kind === 'connect' || kind === 'timeout') && reach.get()) reach.set(false);
}

export interface ReachWatch {
  invoke?: Invoke;
  /** Where the stream's frames arrive (the bridge's events). */
  listen?: typeof listen;
  setInterval?: typeof setInterval;
  clearInterval?: typeof clearInterval;
}

/**
 * Watches while the user is signed in: the commands' outcomes, the stream's
 * frames, and a probe while out of reach. Returns the stop.
 */
export function watchCoordinatorReach(watch: ReachWatch = {}): () => void {
  const call = watch.invoke ?? bridgeInvoke;
  const startTimer = watch.setInterval ?? setInterval;
  const stopTimer = watch.clearInterval ?? clearInterval;
  let probe: ReturnType<typeof setInterval> | null = null;
  let probing = false;
  const ask = () => {
    if (probing) return;
    probing = true;
    call('list_my_agents')
      .then(
        () => noteCoordinatorOutcome('list_my_agents', null),
        (failure: unknown) => noteCoordinatorOutcome('list_my_agents', failure ?? 'failed'),
      )
      .finally(() => (probing = false));
  };
  const follow = () => {
    if (!reach.get() && probe === null) probe = startTimer(ask, REACH_PROBE_MS);
    if (reach.get() && probe !== null) {
      stopTimer(probe);
      probe = null;
    }
  };
  const unsubscribe = reach.subscribe(follow);
  // An injected invoke is a test's: it reports its outcomes itself.
  const unobserve = watch.invoke ? () => undefined : observeCommands(noteCoordinatorOutcome);
  let unlisten: (() => void) | null = null;
  let stopped = false;
  void (watch.listen ?? listen)<unknown>('coord://stream', () => {
    if (!reach.get()) reach.set(true);
  }).then((stop) => {
    if (stopped) stop();
    else unlisten = stop;
  });
  follow();
  return () => {
    stopped = true;
    unsubscribe();
    unobserve();
    unlisten?.();
    if (probe !== null) stopTimer(probe);
    probe = null;
    if (!reach.get()) reach.set(true);
  };
}
