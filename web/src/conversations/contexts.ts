// The chat context of each conversation, kept across restarts under the
// conversation scope (coordinator and user), so one identity never resumes
// another's conversations.
import { CONVERSATION_KEY_PREFIXES, identityKey } from '../model/identity';
import { readLocal, removeLocal, writeLocal } from '../storage';

export const CONTEXT_KEY_PREFIX = 'a2a.chat.ctx.v2:';
export { CONVERSATION_KEY_PREFIXES };

/** The conversation scope: the same text as the account's identity key. */
export const conversationScope = identityKey;

export function contextKey(scope: string, agentId: string): string {
  return `${CONTEXT_KEY_PREFIX}${scope}:${encodeURIComponent(agentId)}`;
}

export function readStoredContext(scope: string | null, agentId: string): string | null {
  if (!scope) return null;
  const value = readLocal(contextKey(scope, agentId));
  return value ? value : null;
}

/** Stores the context; storing none removes the key. Nothing without a scope. */
export function storeContext(scope: string | null, agentId: string, contextId: string | null | undefined): void {
  if (!scope) return;
  if (contextId) writeLocal(contextKey(scope, agentId), contextId);
  else removeLocal(contextKey(scope, agentId));
}
