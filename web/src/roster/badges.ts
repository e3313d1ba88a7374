// The unread count on each row of the agent list. A reply can be counted by
// the row's conversation, by the coordinator stream, and by the inbox read at
// sign-in; the inbox may key an agent by its URL or by its roster name.
import type { AgentItem } from './merge';

type Counts = Readonly<Record<string, number>>;

export function agentBadges(
  items: readonly AgentItem[],
  conversationUnread: Counts,
  streamBadge: (key: string, agentName: string | null | undefined) => number,
  inboxUnread: Counts,
): Record<string, number> {
  const out: Record<string, number> = {};
  for (const i of items) out[i.id] = (conversationUnread[i.id] ?? 0) + streamBadge(i.id, i.fleetName) + (inboxUnread[i.id] ?? 0) + (i.fleetName ? (inboxUnread[i.fleetName] ?? 0) : 0);
  return out;
}
