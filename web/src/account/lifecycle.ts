// Where the other parts of the page meet the account's life: which agents
// hold an open connection (sign-out disconnects them), and who must drop
// per-identity state when the user signs out or another identity appears.

const connected = new Set<string>();
const signedOutListeners = new Set<() => void>();
const identityListeners = new Set<(previous: string | null, next: string | null) => void>();

/** The conversation side reports each agent it connects to and disconnects from. */
export function noteAgentConnected(agentId: string, isConnected = true): void {
  if (isConnected) connected.add(agentId);
  else connected.delete(agentId);
}

export function connectedAgentIds(): string[] {
  return [...connected];
}

/** Called after a sign-out, once the local state of the account is cleared. */
export function onSignedOut(listener: () => void): () => void {
  signedOutListeners.add(listener);
  return () => signedOutListeners.delete(listener);
}

/** Called on every change of the identity key (sign-in, sign-out, another user). */
export function onIdentityChange(listener: (previous: string | null, next: string | null) => void): () => void {
  identityListeners.add(listener);
  return () => identityListeners.delete(listener);
}

function each<A extends unknown[]>(listeners: Set<(...args: A) => void>, ...args: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch (error) {
      console.error('account listener failed', error);
    }
  }
}

export function announceSignedOut(): void {
  connected.clear();
  each(signedOutListeners);
}

export function announceIdentityChange(previous: string | null, next: string | null): void {
  each(identityListeners, previous, next);
}
