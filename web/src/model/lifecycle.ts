// Where the other parts of the page meet the account's life: which agents
// hold an open connection (sign-out disconnects them), and who must drop
// per-identity state when the user signs out or another identity appears.
import { snapshotStore } from '../lib/snapshotStore';

const connected = new Set<string>();
/** How many sign-outs this page has seen; each one tells the listeners. */
const signOuts = snapshotStore(0);
/** The last change of the identity key. */
const identity = snapshotStore<{ previous: string | null; next: string | null }>({ previous: null, next: null });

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
  return signOuts.subscribe(listener);
}

/** Called on every change of the identity key (sign-in, sign-out, another user). */
export function onIdentityChange(listener: (previous: string | null, next: string | null) => void): () => void {
  return identity.subscribe(() => {
    const { previous, next } = identity.get();
    listener(previous, next);
  });
}

export function announceSignedOut(): void {
  connected.clear();
  signOuts.set(signOuts.get() + 1);
}

export function announceIdentityChange(previous: string | null, next: string | null): void {
  identity.set({ previous, next });
}
