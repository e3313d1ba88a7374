import { lazySnapshotStore, useSnapshot } from '../lib/snapshotStore';
import { PREFS_KEY } from './keys';
import { parseJson, readLocal, writeLocal } from './storage';

export interface Prefs {
  /** Attention notifications when something needs the user's OK. */
  notifyNeedsOk: boolean;
  /** A notification for a reply or message that arrives while the user is elsewhere. */
  notifyReplyDone: boolean;
  /** The count on the launcher icon. */
  appBadge: boolean;
}

export type PrefKey = keyof Prefs;

export const DEFAULT_PREFS: Readonly<Prefs> = Object.freeze({
  notifyNeedsOk: true,
  notifyReplyDone: true,
  appBadge: true,
});

const FIELDS: readonly PrefKey[] = ['notifyNeedsOk', 'notifyReplyDone', 'appBadge'];

/** Defaults, overridden field by field where the stored value is a boolean. */
export function parsePrefs(text: string | null): Prefs {
  const value = parseJson(text);
  const prefs: Prefs = { ...DEFAULT_PREFS };
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return prefs;
  const record = value as Record<string, unknown>;
  for (const field of FIELDS) {
    if (typeof record[field] === 'boolean') prefs[field] = record[field];
  }
  return prefs;
}

const store = lazySnapshotStore(() => parsePrefs(readLocal(PREFS_KEY)));
let followingOtherWindows = false;

function onStorage(event: StorageEvent): void {
  // A null key means another window cleared the storage.
  if (event.key === null || event.key === PREFS_KEY) store.set(parsePrefs(readLocal(PREFS_KEY)));
}

function followOtherWindows(): void {
  if (followingOtherWindows || typeof window === 'undefined') return;
  followingOtherWindows = true;
  window.addEventListener('storage', onStorage);
}

export const prefsStore = {
  get(): Prefs {
    followOtherWindows();
    return store.get();
  },
  set<K extends PrefKey>(key: K, value: Prefs[K]): void {
    const next: Prefs = { ...prefsStore.get(), [key]: value };
    writeLocal(PREFS_KEY, JSON.stringify(next));
    store.set(next);
  },
  subscribe(listener: () => void): () => void {
    followOtherWindows();
    return store.subscribe(listener);
  },
};

/** For tests: forget the cache so the next get() reads storage again. */
export function resetPrefsForTests(): void {
  store.forget();
}

export function usePrefs(): Prefs {
  return useSnapshot(prefsStore);
}
