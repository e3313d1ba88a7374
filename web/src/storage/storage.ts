// Small memories of the page live in the web view's storage. Storage can be
// missing, full or refused (private modes, quotas): reads fall back and
// writes are best effort, so a broken storage never breaks the page.

type Area = 'local' | 'session';

function area(which: Area): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    return which === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return area('local')?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    area('local')?.setItem(key, value);
  } catch {
    // The in-memory value stays; the next write tries again.
  }
}

export function removeLocal(key: string): void {
  try {
    area('local')?.removeItem(key);
  } catch {
    // Nothing to do: an unreadable storage holds nothing we could remove.
  }
}

/** Removes every local key that begins with one of the prefixes. */
export function removeLocalKeys(prefixes: readonly string[]): void {
  const store = area('local');
  if (!store || prefixes.length === 0) return;
  try {
    const doomed: string[] = [];
    for (let i = 0; i < store.length; i += 1) {
      const key = store.key(i);
      if (key !== null && prefixes.some((prefix) => key.startsWith(prefix))) doomed.push(key);
    }
    // Removing while walking the indexes would skip keys.
    for (const key of doomed) store.removeItem(key);
  } catch {
    // Best effort, like every other write.
  }
}

export function readSession(key: string): string | null {
  try {
    return area('session')?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string): void {
  try {
    area('session')?.setItem(key, value);
  } catch {
    // Ignored as for local storage.
  }
}

/** Parses JSON, answering undefined for anything unreadable. */
export function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
