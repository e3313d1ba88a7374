// The Now view's inputs drawn from the roster rows and the room list.
import type { MyAgent } from '../model/account';
import type { AgentItem } from '../roster/merge';
import type { RoomLiveMap } from '../rooms/roomLive';
import { roomSummary, type RoomEntry } from '../rooms/list/rooms';
import type { NowAgent, NowRoom } from './NowViews';

interface RowLike {
  status: { state: string; sentence: string };
}

export function nowAgents(items: readonly AgentItem[], agents: readonly MyAgent[], row: (item: AgentItem) => RowLike): NowAgent[] {
  const out: NowAgent[] = [];
  const byName = new Map<string, MyAgent>();
  for (const a of agents) if (!byName.has(a.name)) byName.set(a.name, a);
  for (const item of items) {
    const agent = item.kind === 'fleet' && item.fleetName !== undefined ? byName.get(item.fleetName) : undefined;
    if (!agent) continue;
    const status = row(item).status;
    out.push({
      agent,
      name: item.name,
      working: status.state === 'working',
      sentence: status.sentence,
      // The roster does not carry task lines, work start times or waiting chat steps yet.
      taskLine: null,
      workStartMs: null,
      waitingSteps: 0,
    });
  }
  return out;
}

/**
 * The rooms handed to the Now views: every room not archived with its
 * title (else "Room"), unread count, whether a live turn runs and its status
 * line; most unread first, equal counts in the list's order.
 */
export function nowRooms(rooms: readonly RoomEntry[], unread: Readonly<Record<string, number>>, live: RoomLiveMap): NowRoom[] {
  return roomSummary(rooms, unread, live);
}
