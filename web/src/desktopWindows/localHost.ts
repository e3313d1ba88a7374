// Whether an Agent runs on this very computer: the host daemon's Agent name,
// asked through the native side at most once every 30 s and shared by every
// caller meanwhile.
import { invoke as bridgeInvoke, type Invoke } from '../bridge';

export const LOCAL_HOST_CACHE_MS = 30_000;
export const THIS_COMPUTER_LIMIT_MS = 2_500;

let cached: { at: number; request: Promise<string | null> } | null = null;

export function localHostAgentName(invoke: Invoke = bridgeInvoke, now: number = Date.now()): Promise<string | null> {
  if (!cached || now - cached.at > LOCAL_HOST_CACHE_MS) {
    const request = invoke('local_host_agent').then(
      (name) => (typeof name === 'string' ? name : null),
      () => null,
    );
    cached = { at: now, request };
  }
  return cached.request;
}

/** Forgets the cached answer (tests, and nothing else). */
export function forgetLocalHost(): void {
  cached = null;
}

/** Whether the looked-up host Agent is `fleetName`, ignoring case; a lookup slower than 2.5 s counts as no. */
export async function sameHostAgent(lookup: Promise<string | null>, fleetName: string | null | undefined): Promise<boolean> {
  if (!fleetName) return false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), THIS_COMPUTER_LIMIT_MS)));
  const name = await Promise.race([lookup, limit]);
  clearTimeout(timer);
  return name !== null && name.toLowerCase() === fleetName.toLowerCase();
}

export function isOnThisComputer(fleetName: string | null | undefined, invoke: Invoke = bridgeInvoke): Promise<boolean> {
  if (!fleetName) return Promise.resolve(false);
  return sameHostAgent(localHostAgentName(invoke), fleetName);
}
