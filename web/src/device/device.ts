// The page's device functions. Each first reads the capability record; with
// the features absent it answers its fallback without calling native code,
// so on the desktop `device_capabilities` is the only device command the
// page sends. A failed command, or one that answers null, also gives the
// fallback: no device function ever fails.
import { invoke, listen, type ArgsOf, type CommandName, type Event, type ResultOf } from '../bridge';
import { readCapabilities } from './capabilities';

export type HapticKind = 'light' | 'medium' | 'selection' | 'success' | 'warning' | 'error';
export type ActivityPhase = 'working' | 'stopped' | 'needs_you' | 'done';

/** The events a device with these features sends; nothing sends them on the desktop. */
export const POSTURE_EVENT = 'device://posture';
export const OPEN_EVENT = 'device://open';
export const ACTIVITY_TOKEN_EVENT = 'device://activity-token';

export const BADGE_CAP = 9999;

export interface WidgetSnapshot {
  rows: Array<{ agent: string; status: string; needsYou: number }>;
  needsYou: number;
  updatedAt?: number;
}

async function whenAvailable<T, K extends CommandName>(fallback: T, cmd: K, ...args: ArgsOf<K>): Promise<NonNullable<ResultOf<K>> | T> {
  const caps = await readCapabilities();
  if (caps.available !== true) return fallback;
  try {
    const answer = await invoke(cmd, ...args);
    return answer ?? fallback;
  } catch {
    return fallback;
  }
}

export function devicePosture(): Promise<{ hinge?: unknown } | null> {
  return whenAvailable(null, 'device_posture');
}

export function haptic(kind: HapticKind): Promise<boolean> {
  return whenAvailable(false, 'device_haptic', { kind });
}

export function deviceOwnerCheck(reason: string): Promise<boolean> {
  return whenAvailable(false, 'device_authenticate', { reason });
}

/** The count rounded down and held within 0 to 9999. */
export function badgeCount(count: number): number {
  if (!Number.isFinite(count)) return count === Infinity ? BADGE_CAP : 0;
  return Math.min(BADGE_CAP, Math.max(0, Math.floor(count)));
}

export function deviceBadge(count: number): Promise<boolean> {
  return whenAvailable(false, 'device_set_badge', { count: badgeCount(count) });
}

/** Sends the widget's data, stamped now when it has no time; none clears the widget. */
export function widgetData(snapshot: WidgetSnapshot | null, now: () => number = Date.now): Promise<boolean> {
  return (async () => {
    const caps = await readCapabilities();
    if (caps.available !== true) return false;
    const json = snapshot ? JSON.stringify({ ...snapshot, updatedAt: snapshot.updatedAt ?? now() }) : null;
    try {
      return (await invoke('device_widget_snapshot', { json })) ?? false;
    } catch {
      return false;
    }
  })();
}

export function activityStart(agent: string, name: string, castSeed: string, title: string): Promise<string | null> {
  return whenAvailable(null, 'device_activity_start', { agent, name, castSeed, title });
}

export function activityUpdate(id: string, phase: ActivityPhase, step?: number | null, steps?: number | null): Promise<boolean> {
  return whenAvailable(false, 'device_activity_update', { id, phase, step: step ?? null, steps: steps ?? null });
}

export function activityEnd(id: string, phase?: ActivityPhase): Promise<boolean> {
  return whenAvailable(false, 'device_activity_end', { id, phase: phase ?? 'done' });
}

export function deviceReset(): Promise<boolean> {
  return whenAvailable(false, 'device_reset');
}

/**
 * Listens to a device event while the features are available; otherwise the
 * listener does nothing and nothing is installed.
 */
export async function listenDevice<T>(name: string, handler: (payload: T) => void): Promise<() => void> {
  const caps = await readCapabilities();
  if (caps.available !== true) return () => undefined;
  try {
    return await listen<T>(name, (event: Event<T>) => handler(event.payload));
  } catch {
    return () => undefined;
  }
}
