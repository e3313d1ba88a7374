import { Command, defaultFilter, useCommandState } from 'cmdk';
import { Search } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import type { MyAgent } from '../model/account';
import { OVERLAY_CLASS } from '../components/ui/dialog';
import { agentTitle, AgentFace } from '../figures/AgentFace';
import { BAND_TOOLS, type BandTool } from '../workspaceTools';
import type { MenuEntry } from './agentEntries';
import type { RoomMenuEntry } from '../rooms/list/rooms';

/** The needs-you queue: how much of it shows, and the way into the deck. */
export interface NeedsYouTarget {
  count: number;
  onOpen(): void;
}

/** The open agent conversation whose computer the menu can open. */
export interface ComputerTarget {
  name: string;
  onOpenTool(tool: BandTool): void;
}

export interface CommandMenuProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  agents: readonly MyAgent[];
  onOpenAgent(agent: MyAgent): void;
  computer?: ComputerTarget | null;
  /** Talk to and disconnect entries over the merged agent list; they stand in for the roster list. */
  agentEntries?: readonly MenuEntry[] | null;
  /** One entry per room that is not archived. */
  rooms?: readonly RoomMenuEntry[];
  onOpenRoom?(roomId: string): void;
  needsYou?: NeedsYouTarget | null;
}

const groupClass =
  '[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:font-semibold [&_[cmdk-group-heading]]:text-muted-foreground';
const itemClass = 'flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-sm data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground';

/** One entry of the menu: what it is matched by, how it is drawn, what it does. */
interface Entry {
  /** Unique among the entries. */
  id: string;
  group: string;
  /** What a search matches, and the menu's own value of the item. */
  text: string;
  keywords?: string[];
  content: ReactNode;
  className: string;
  run(): void;
}

/**
 * Entries drawn at first; more are drawn as the selection or the scroll nears
 * the end. The list shows about nine at a time, and a keystroke that changes
 * what is found mounts every entry drawn anew: a few screens' worth is enough.
 */
const FIRST_ENTRIES = 24;
const MORE_ENTRIES = 24;
const NEAR_END = 5;

function menuEntries({ agents, onOpenAgent, computer, agentEntries, rooms = [], onOpenRoom, needsYou }: CommandMenuProps, close: () => void): Entry[] {
  const out: Entry[] = [];
  if (computer) {
    for (const tool of BAND_TOOLS) {
      const label = `Open ${computer.name}’s computer: ${tool.label}`;
      out.push({
        id: `tool:${tool.key}`,
        group: 'Computer',
        text: label,
        className: itemClass,
        content: (
          <>
            <span className="min-w-0 flex-1 truncate">{label}</span>
            <span className="text-xs text-muted-foreground">pane</span>
          </>
        ),
        run: () => computer.onOpenTool(tool.key),
      });
    }
  }
  if (agentEntries && agentEntries.length > 0) {
    const labels = new Map<string, number>();
    for (const entry of agentEntries) labels.set(entry.label, (labels.get(entry.label) ?? 0) + 1);
    for (const entry of agentEntries) {
      out.push({
        id: entry.id,
        group: 'Agents',
        // Searched by its label; the id only tells apart agents of the same name.
        text: (labels.get(entry.label) ?? 0) > 1 ? `${entry.label} ${entry.id}` : entry.label,
        className: itemClass,
        content: (
          <>
            <span className="min-w-0 flex-1 truncate">{entry.label}</span>
            {entry.hint && <span className="text-xs text-muted-foreground">{entry.hint}</span>}
          </>
        ),
        run: entry.run,
      });
    }
  }
  if (!agentEntries) {
    for (const agent of agents) {
      out.push({
        id: `roster:${agent.name}`,
        group: 'Agents',
        text: agent.name,
        keywords: [agentTitle(agent)],
        className: 'flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-sm data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground',
        content: (
          <>
            <AgentFace agent={agent} size={28} />
            <span className="min-w-0 flex-1 truncate font-medium">{agentTitle(agent)}</span>
            {agent.displayName && agent.displayName !== agent.name && <span className="truncate font-mono text-xs text-muted-foreground">{agent.name}</span>}
          </>
        ),
        run: () => onOpenAgent(agent),
      });
    }
  }
  if (onOpenRoom) {
    for (const room of rooms) {
      out.push({
        id: room.id,
        group: 'Rooms',
        text: room.id,
        keywords: [room.label],
        className: itemClass,
        content: (
          <>
            <span className="min-w-0 flex-1 truncate">{room.label}</span>
            <span className="text-xs text-muted-foreground">{room.hint}</span>
          </>
        ),
        run: () => onOpenRoom(room.roomId),
      });
    }
  }
  if (needsYou) {
    out.push({
      id: 'needs-you',
      group: 'Needs you',
      text: 'Review what needs you',
      className: itemClass,
      content: (
        <>
          <span className="min-w-0 flex-1 truncate">Review what needs you</span>
          <span data-testid="menu-needs-count" className="min-w-5 rounded-full bg-muted px-1.5 text-center text-xs text-muted-foreground">
            {needsYou.count}
          </span>
        </>
      ),
      run: needsYou.onOpen,
    });
  }
  return out.map((entry) => ({
    ...entry,
    run: () => {
      close();
      entry.run();
    },
  }));
}

/**
 * The entries a search finds, best first: matched as the menu always matched
 * them, groups ordered by their best entry, entries by their score (an empty
 * search keeps the given order).
 */
export function findEntries<E extends { group: string; text: string; keywords?: string[] }>(entries: readonly E[], search: string): E[] {
  if (search.trim() === '') return [...entries];
  const scored: Array<{ entry: E; score: number; at: number }> = [];
  entries.forEach((entry, at) => {
    const score = defaultFilter(entry.text, search, entry.keywords);
    if (score > 0) scored.push({ entry, score, at });
  });
  const best = new Map<string, number>();
  const firstAt = new Map<string, number>();
  for (const s of scored) {
    best.set(s.entry.group, Math.max(best.get(s.entry.group) ?? 0, s.score));
    if (!firstAt.has(s.entry.group)) firstAt.set(s.entry.group, s.at);
  }
  scored.sort((a, b) => best.get(b.entry.group)! - best.get(a.entry.group)! || firstAt.get(a.entry.group)! - firstAt.get(b.entry.group)! || b.score - a.score || a.at - b.at);
  return scored.map((s) => s.entry);
}

/** The search field and the entries it finds; mounted afresh each time the menu opens. */
function MenuBody(props: CommandMenuProps) {
  const { agents, onOpenChange } = props;
  const [search, setSearch] = useState('');
  const entries = useMemo(() => menuEntries(props, () => onOpenChange(false)), [props, onOpenChange]);
  const found = useMemo(() => findEntries(entries, search), [entries, search]);
  // Only the first entries found are drawn; more as the reader moves toward the end.
  const [drawn, setDrawn] = useState({ search: '', count: FIRST_ENTRIES });
  const count = drawn.search === search ? drawn.count : FIRST_ENTRIES;
  const shown = found.length > count ? found.slice(0, count) : found;
  const selected = useCommandState((state) => state.value);
  const selectedAt = useMemo(() => shown.findIndex((e) => e.text === selected), [shown, selected]);
  const more = () => {
    if (shown.length < found.length) setDrawn({ search, count: count + MORE_ENTRIES });
  };
  useEffect(() => {
    if (selectedAt >= 0 && selectedAt >= shown.length - NEAR_END && shown.length < found.length) setDrawn({ search, count: count + MORE_ENTRIES });
  }, [selectedAt, shown.length, found.length, search, count]);

  const groups: Array<{ name: string; entries: Entry[] }> = [];
  for (const entry of shown) {
    const last = groups.at(-1);
    if (last && last.name === entry.group) last.entries.push(entry);
    else groups.push({ name: entry.group, entries: [entry] });
  }

  return (
    <>
      <div className="flex items-center gap-2 border-b border-border px-4">
        <Search size={18} aria-hidden className="text-muted-foreground" />
        <Command.Input
          autoFocus
          value={search}
          onValueChange={setSearch}
          placeholder="Find anything"
          className="h-12 flex-1 bg-transparent text-[15px] outline-none placeholder:text-muted-foreground"
        />
      </div>
      <Command.List
        className="max-h-80 overflow-y-auto p-2"
        onScroll={(e) => {
          const el = e.currentTarget;
          if (el.scrollHeight - el.scrollTop - el.clientHeight < 200) more();
        }}
      >
        <Command.Empty className="px-3 py-6 text-center text-sm text-muted-foreground">{agents.length === 0 ? 'No agents in this workspace yet.' : 'No agent matches.'}</Command.Empty>
        {groups.map((group) => (
          <Command.Group key={group.name} heading={group.name} className={groupClass}>
            {group.entries.map((entry) => (
              <Command.Item key={entry.id} value={entry.text} onSelect={entry.run} className={entry.className}>
                {entry.content}
              </Command.Item>
            ))}
          </Command.Group>
        ))}
      </Command.List>
    </>
  );
}

/**
 * "Find anything": a quick switcher over the user's agents, rooms and more.
 * It matches entries itself from an index built once per menu, and draws
 * only the first of what it finds (more as the reader moves down), so a
 * keystroke costs the same with three agents or a thousand.
 */
export function CommandMenu(props: CommandMenuProps) {
  const { open, onOpenChange } = props;
  return (
    <Command.Dialog
      open={open}
      onOpenChange={onOpenChange}
      label="Find anything"
      shouldFilter={false}
      // The menu's own Ctrl+K would fight the shortcut that closes it.
      vimBindings={false}
      loop
      aria-describedby={undefined}
      overlayClassName={OVERLAY_CLASS}
      contentClassName="ui-pop-in fixed top-[14vh] left-1/2 z-50 w-[calc(100vw-2rem)] max-w-lg -translate-x-1/2 overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground shadow-2xl focus:outline-none"
    >
      <MenuBody {...props} />
    </Command.Dialog>
  );
}
