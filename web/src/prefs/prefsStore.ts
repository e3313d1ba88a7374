import { useSyncExternalStore } from 'react';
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

type Listener = () => void;

let cache: Prefs | null = null;
const listeners = new Set<Listener>();
let followingOtherWindows = false;

function notify(): void {
  for (const listener of [...listeners]) listener();
}

function reread(): void {
  cache = parsePrefs(readLocal(PREFS_KEY));
  notify();
}

function onStorage(event: StorageEvent): void {
  // A null key means another window cleared the storage.
  if (event.key === null || event.key === PREFS_KEY) reread();
}

function followOtherWindows(): void {
  if (followingOtherWindows || typeof window === 'undefined') return;
  followingOtherWindows = true;
  window.addEventListener('storage', onStorage);
}

export const prefsStore = {
  get(): Prefs {
    followOtherWindows();
    cache ??= parsePrefs(readLocal(PREFS_KEY));
    return cache;
  },
  set<K extends PrefKey>(key: K, value: Prefs[K]): void {
    const next: Prefs = { ...prefsStore.get(), [key]: value };
    cache = next;
    writeLocal(PREFS_KEY, JSON.stringify(next));
    notify();
  },
  subscribe(listener: Listener): () => void {
    followOtherWindows();
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

/** For tests: forget the cache so the next get() reads storage again. */
export function resetPrefsForTests(): void {
  cache = null;
}

export function usePrefs(): Prefs {
  return useSyncExternalStore(prefsStore.subscribe, prefsStore.get, prefsStore.get);
}
