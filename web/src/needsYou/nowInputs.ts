// The Now view's inputs drawn from the roster rows and the room list.
import type { MyAgent } from '../account/types';
import type { AgentItem } from '../roster/merge';
import type { NowAgent, NowRoom } from './NowViews';

interface RowLike {
  status: { state: string; sentence: string };
}

export function nowAgents(items: readonly AgentItem[], agents: readonly MyAgent[], row: (item: AgentItem) => RowLike): NowAgent[] {
  const out: NowAgent[] = [];
  for (const item of items) {
    const agent = item.kind === 'fleet' ? agents.find((a) => a.name === item.fleetName) : undefined;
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

type Obj = Record<string, unknown>;

/** Rooms not archived, with their unread counts, highest first. */
export function nowRooms(rooms: readonly unknown[], unread: Readonly<Record<string, number>>): NowRoom[] {
  const out: NowRoom[] = [];
  for (const entry of rooms) {
    if (!entry || typeof entry !== 'object') continue;
    const r = entry as Obj;
    const id = typeof r.id === 'string' ? r.id : null;
    if (!id || r.archived === true || typeof r.archived_at === 'string') continue;
    const title = typeof r.title === 'string' && r.title.trim() ? r.title.trim() : typeof r.name === 'string' ? r.name : id;
    out.push({ id, title, unread: unread[id] ?? 0, speaking: false, line: '' });
  }
  return out.sort((a, b) => b.unread - a.unread);
}
