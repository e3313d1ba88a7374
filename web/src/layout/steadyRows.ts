// The sidebar's agent rows redraw only when what they show changes.
import { useRef } from 'react';

import type { ConversationsApi, RowState } from '../conversations/useConversations';
import type { AgentItem } from '../roster/merge';

export interface SteadyRows {
  shown: string;
  row(item: AgentItem): RowState;
  hasConversation(id: string): boolean;
  unread: Readonly<Record<string, number>>;
}

/**
 * The agent list's row state as functions that stay the same until a row would
 * show something else. The conversations' own `row` is a new function on every
 * record update (each drawn chunk of a reply), and the list would redraw and
 * measure every row with it; a streaming agent's row changes only when its
 * status does, at the start and the end of the turn.
 */
export function useSteadyRows(items: readonly AgentItem[], row: (item: AgentItem) => RowState, records: ConversationsApi['records'], unread: Readonly<Record<string, number>>): SteadyRows {
  const states = items.map(row);
  const open = items.map((item) => records.has(item.id));
  const counts = items.map((item) => unread[item.id] ?? 0);
  const shown = JSON.stringify([items.map((item) => item.id), states, open, counts]);
  const steady = useRef<SteadyRows | null>(null);
  if (steady.current?.shown !== shown) {
    const byId = new Map(items.map((item, i) => [item.id, states[i]]));
    const withConversation = new Set(items.filter((_, i) => open[i]).map((item) => item.id));
    steady.current = {
      shown,
      row: (item) => byId.get(item.id) ?? row(item),
      hasConversation: (id) => withConversation.has(id),
      unread,
    };
  }
  return steady.current;
}
