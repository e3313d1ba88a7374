// Who the page is signed in as, and the stored conversation state that must
// not leak from one identity to the next.
import type { CoordinatorStatus } from './account';

/** Local-storage prefixes of chat contexts and "always allow" answers. */
export const CONVERSATION_KEY_PREFIXES = ['a2a.chat.ctx.v2:', 'cowork.always.v2:', 'a2a.chat.ctx:', 'cowork.always.'] as const;

/**
 * base (trimmed, one trailing "/" removed, lower case) + "|" + e-mail
 * (trimmed, lower case), percent-encoded; null unless both parts are there.
 */
export function identityKey(status: Pick<CoordinatorStatus, 'baseUrl' | 'email'> | null | undefined): string | null {
  if (!status) return null;
  let base = (status.baseUrl ?? '').trim();
  if (base.endsWith('/')) base = base.slice(0, -1);
  base = base.toLowerCase();
  const email = (status.email ?? '').trim().toLowerCase();
  if (!base || !email) return null;
  return encodeURIComponent(`${base}|${email}`);
}

/** The scope pending agent-settings changes belong to; null while signed out. */
export function settingsScope(status: CoordinatorStatus | null | undefined): string | null {
  if (!status?.signedIn) return null;
  const key = identityKey(status);
  if (!key) return null;
  return `${key}|${status.cell?.cellId ?? ''}`;
}

function localStore(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** Removes every conversation key of the previous identity from local storage. */
export function clearConversationKeys(storage: Storage | null = localStore()): void {
  if (!storage) return;
  const doomed: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && CONVERSATION_KEY_PREFIXES.some((p) => key.startsWith(p))) doomed.push(key);
  }
  for (const key of doomed) {
    try {
      storage.removeItem(key);
    } catch {
      // A storage that refuses removal keeps the key; nothing else to do.
    }
  }
}

/** Whether going from `previous` to `next` is another user or coordinator. */
export function isIdentitySwitch(previous: string | null, next: string | null): boolean {
  return !!previous && !!next && previous !== next;
}
