// The device surface's inputs read from the main page's state: the
// decisions waiting, the roster as the widget shows it, and one turn entry
// per fleet Agent with an open conversation.
import type { MyAgent } from '../model/account';
import type { ConversationRecord } from '../model/conversation';
import type { NeedsYouItem } from '../model/needsYou';
import { fleetShownName, rosterRowFor } from '../roster/merge';
import type { TurnEntry } from './activityTracker';
import type { WidgetAgent } from './widget';

/** A needs-you item created this long before a turn started still counts for it. */
export const TURN_NEEDS_WINDOW_MS = 5_000;

export function decidableCount(items: readonly Pick<NeedsYouItem, 'id' | 'canDecide'>[]): number {
  return new Set(items.filter((i) => i.canDecide).map((i) => i.id)).size;
}

function addressedTo(items: readonly NeedsYouItem[], agent: string): NeedsYouItem[] {
  const wanted = agent.toLowerCase();
  return items.filter((i) => i.agent.toLowerCase() === wanted);
}

export function widgetAgents(agents: readonly MyAgent[], open: readonly NeedsYouItem[], streaming: ReadonlySet<string>): WidgetAgent[] {
  return agents.map((agent) => {
    const needsYou = addressedTo(open, agent.name).length;
    const state = needsYou > 0 ? 'needs-you' : streaming.has(agent.name) ? 'working' : agent.online ? 'free' : 'offline';
    return { name: fleetShownName(agent), state, needsYou };
  });
}

function lastState(record: ConversationRecord): string | null {
  const last = record.messages[record.messages.length - 1];
  if (!last || last.role !== 'agent') return null;
  if (typeof last.state === 'string') return last.state;
  return last.error ? 'failed' : null;
}

export function turnEntries(records: Iterable<ConversationRecord>, agents: readonly MyAgent[], open: readonly NeedsYouItem[]): TurnEntry[] {
  const out: TurnEntry[] = [];
  for (const record of records) {
    const agent = rosterRowFor(agents, record.id);
    if (!agent) continue;
    const streaming = record.live.streaming;
    const last = record.messages[record.messages.length - 1];
    const startedAt = typeof last?.turnStartedAt === 'number' ? last.turnStartedAt : null;
    const asked = streaming && last?.role === 'user' && startedAt !== null && addressedTo(open, agent.name).some((i) => i.createdAtMs >= startedAt - TURN_NEEDS_WINDOW_MS);
    out.push({
      agent: agent.name,
      name: fleetShownName(agent),
      castSeed: agent.name,
      streaming,
      needsYou: asked,
      lastState: lastState(record),
    });
  }
  return out;
}
