// Reloads that many causes ask for (stream frames, timers, focus, views):
// at most one runs at a time, and every ask that arrives while it runs
// joins one more run after it, which starts from the state of its own
// moment. A burst of a thousand asks costs two runs, and the last ask is
// still answered by a run that began after it.

/** A reload of its own: at most one in flight and one waiting. */
export function coalesced(run: () => Promise<void>): () => Promise<void> {
  return gate(run, () => undefined);
}

/**
 * Reloads by key (a room, an agent, a query): each key has its own one in
 * flight and one waiting; a key with nothing left to run is forgotten, so
 * keys that come and go do not pile up.
 */
export function coalescedBy<K>(run: (key: K) => Promise<void>): (key: K) => Promise<void> {
  const gates = new Map<K, () => Promise<void>>();
  return (key) => {
    let ask = gates.get(key);
    if (!ask) {
      ask = gate(
        () => run(key),
        () => gates.delete(key),
      );
      gates.set(key, ask);
    }
    return ask();
  };
}

function gate(run: () => Promise<void>, idle: () => void): () => Promise<void> {
  let running: Promise<void> | null = null;
  let waiting: Promise<void> | null = null;
  const begin = (): Promise<void> => {
    let started: Promise<void>;
    try {
      started = run();
    } catch (failure) {
      started = Promise.reject(failure);
    }
    const current: Promise<void> = started.finally(() => {
      if (running !== current) return;
      running = null;
      if (!waiting) idle();
    });
    running = current;
    return current;
  };
  return () => {
    if (waiting) return waiting;
    if (!running) return begin();
    const next = running
      .catch(() => undefined)
      .then(() => {
        waiting = null;
        return begin();
      });
    waiting = next;
    return next;
  };
}
