// The command menu's agent entries: talk to any agent of the merged list
// other than the open one, or disconnect the open one.
import type { Conversations } from '../model/conversation';
import type { AgentItem } from '../roster/merge';

export interface MenuEntry {
  id: string;
  label: string;
  /** A short word shown at the entry's end; empty for none. */
  hint: string;
  run(): void;
}

export function agentEntries(items: readonly AgentItem[], selected: string | null, records: Conversations, open: (item: AgentItem) => void, close: (id: string) => void): MenuEntry[] {
  const entries: MenuEntry[] = items
    .filter((item) => item.id !== selected)
    .map((item) => ({
      id: `agent:${item.id}`,
      label: `Talk to ${item.name}`,
      hint: records.has(item.id) ? 'Agent' : 'connects',
      run: () => open(item),
    }));
  if (selected !== null) {
    const name = records.get(selected)?.card.name?.trim() || items.find((i) => i.id === selected)?.name || selected;
    entries.push({ id: `disconnect:${selected}`, label: `Disconnect ${name}`, hint: '', run: () => close(selected) });
  }
  return entries;
}
