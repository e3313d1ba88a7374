// Warm-ups: the page asks the coordinator to get agents ready before the user
// talks to them, at most once a minute per agent.
import type { Invoke } from '../bridge';

export const WARM_INTERVAL_MS = 60_000;

export type WarmReason = 'roster' | 'hover';

export class WarmTracker {
  // Never cleared while the page lives, not even at sign-out.
  private readonly lastAsked = new Map<string, number>();

  /** The names due for a warm-up now, recorded as asked. */
  take(names: readonly string[], now: number): string[] {
    const due = names.filter((name) => {
      const last = this.lastAsked.get(name);
      return last === undefined || now - last > WARM_INTERVAL_MS;
    });
    for (const name of due) this.lastAsked.set(name, now);
    return due;
  }
}

/** Asks for the due names, ignoring any failure. */
export function askToWarm(tracker: WarmTracker, invoke: Invoke, names: readonly string[], reason: WarmReason, now = Date.now()): string[] {
  const due = tracker.take(names, now);
  if (due.length > 0) void invoke('warm_agents', { agents: due, reason }).catch(() => undefined);
  return due;
}
