// The page's one way to hold a value that several parts read and watch: a
// store whose every change replaces the snapshot and tells each listener
// once. Views read it with `useSnapshot(store)`;
// a listener that throws does not keep the others from hearing the change.
import { useCallback, useState, useSyncExternalStore } from 'react';

export interface SnapshotStore<T> {
  get(): T;
  set(next: T): void;
  subscribe(listener: () => void): () => void;
}

export interface LazySnapshotStore<T> extends SnapshotStore<T> {
  /** The next `get` reads the value afresh; nobody is told. */
  forget(): void;
}

function tell(listeners: ReadonlySet<() => void>): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error('store listener failed', error);
    }
  }
}

export function snapshotStore<T>(initial: T): SnapshotStore<T> {
  let snapshot = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => snapshot,
    set(next) {
      snapshot = next;
      tell(listeners);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** A store whose value is read by `read` only when first asked for (and again after `forget`). */
export function lazySnapshotStore<T>(read: () => T): LazySnapshotStore<T> {
  let snapshot: { value: T } | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => (snapshot ??= { value: read() }).value,
    set(next) {
      snapshot = { value: next };
      tell(listeners);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    forget() {
      snapshot = null;
    },
  };
}

/** The store's value in a view, which re-renders on each change. */
export function useSnapshot<T>(store: Pick<SnapshotStore<T>, 'get' | 'subscribe'>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/**
 * A reducer whose state lives in a store of the component: handlers read the
 * latest state at once through `get` (no copy of it kept in a ref), and the
 * view re-renders on each change.
 */
export function useStoreReducer<S, A>(reduce: (state: S, action: A) => S, init: () => S): [S, (action: A) => void, () => S] {
  const [store] = useState(() => snapshotStore(init()));
  const state = useSnapshot(store);
  const dispatch = useCallback(
    (action: A) => {
      const next = reduce(store.get(), action);
      if (next !== store.get()) store.set(next);
    },
    [store, reduce],
  );
  return [state, dispatch, store.get];
}
