// The sidebar's agent rows redraw only when what they show changes.
import { useRef } from 'react';

import type { ConversationsApi } from '../conversations/useConversations';
import type { RowState } from '../roster/availability';
import type { AgentItem } from '../roster/merge';

export interface SteadyRows {
  row(item: AgentItem): RowState;
  hasConversation(id: string): boolean;
  unread: Readonly<Record<string, number>>;
}

interface Kept {
  item: AgentItem;
  record: unknown;
  /** Whether the row was worked out as the agent being connected. */
  connecting: boolean;
  state: RowState;
}

interface Memory {
  inputs: unknown;
  items: readonly AgentItem[] | null;
  kept: Map<string, Kept>;
  steady: SteadyRows | null;
}

const sameState = (a: RowState, b: RowState) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The agent list's row state as functions that stay the same until a row would
 * show something else. The conversations' own `row` is a new function on every
 * record update (each drawn chunk of a reply), and the list would redraw and
 * measure every row with it; a streaming agent's row changes only when its
 * status does, at the start and the end of the turn.
 *
 * A row's state is worked out again only when its item or its record is
 * another object, when it becomes or stops being the `connecting` agent, or
 * when `rowInputs` (what every row reads besides its record and that)
 * changed: a drawn chunk, or a click that opens a conversation, costs the
 * rows it concerns, not the whole roster.
 */
export function useSteadyRows(
  items: readonly AgentItem[],
  row: (item: AgentItem) => RowState,
  rowInputs: unknown,
  records: ConversationsApi['records'],
  unread: Readonly<Record<string, number>>,
  connecting: string | null,
): SteadyRows {
  const memory = useRef<Memory>({ inputs: undefined, items: null, kept: new Map(), steady: null });
  const m = memory.current;
  let changed = m.steady === null || m.items !== items;
  const inputsSame = m.inputs === rowInputs;
  m.inputs = rowInputs;
  const previous = m.steady;
  const kept = m.items === items ? m.kept : new Map<string, Kept>();
  for (const item of items) {
    const record = records.get(item.id);
    const old = m.kept.get(item.id);
    const mine = connecting === item.id;
    if (inputsSame && old && old.item === item && old.record === record && old.connecting === mine) {
      kept.set(item.id, old);
      continue;
    }
    const state = row(item);
    const same = old !== undefined && sameState(old.state, state) && (old.record === undefined) === (record === undefined);
    if (!same) changed = true;
    kept.set(item.id, { item, record, connecting: mine, state: same ? old.state : state });
  }
  if (!changed && previous && previous.unread !== unread) changed = items.some((item) => (previous.unread[item.id] ?? 0) !== (unread[item.id] ?? 0));
  m.items = items;
  m.kept = kept;
  if (changed) {
    m.steady = {
      row: (item) => kept.get(item.id)?.state ?? row(item),
      hasConversation: (id) => kept.get(id)?.record !== undefined,
      unread,
    };
  }
  return m.steady!;
}
