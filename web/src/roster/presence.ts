// Live presence from the coordinator stream, which wins over the roster row.
import type { MyAgent } from '../model/account';

export interface Presence {
  online: boolean;
  lastSeen: number | null;
}

export type PresenceMap = ReadonlyMap<string, Presence>;

/** The map after one coordinator-stream frame; the same map when it is not a presence frame. */
export function applyPresenceEvent(map: PresenceMap, frame: unknown): PresenceMap {
  if (!frame || typeof frame !== 'object') return map;
  const f = frame as Record<string, unknown>;
  if (f.type !== 'agent.presence' || typeof f.agent !== 'string' || f.agent === '') return map;
  const next = new Map(map);
  next.set(f.agent, {
    online: !!f.online,
    lastSeen: typeof f.last_seen === 'number' && Number.isFinite(f.last_seen) ? f.last_seen : null,
  });
  return next;
}

/** The online flag and last-seen time to show for a roster row. */
export function presenceOf(agent: MyAgent, map: PresenceMap): Presence {
  const live = map.get(agent.name);
  if (!live) return { online: agent.online, lastSeen: agent.lastSeen };
  return { online: live.online, lastSeen: live.lastSeen ?? agent.lastSeen };
}
