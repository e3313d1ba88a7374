import { Command } from 'cmdk';
import { Search } from 'lucide-react';
import type { MyAgent } from '../account/types';
import { agentTitle, AgentAvatar } from '../layout/AgentAvatar';
import { BAND_TOOLS, type BandTool } from '../workspaceTools/WorkspaceToolsFrame';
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
const itemClass =
  'flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-sm data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground';

/** "Find anything": a quick switcher over the user's agents. */
export function CommandMenu({ open, onOpenChange, agents, onOpenAgent, computer, agentEntries, rooms = [], onOpenRoom, needsYou }: CommandMenuProps) {
  return (
    <Command.Dialog
      open={open}
      onOpenChange={onOpenChange}
      label="Find anything"
      // The menu's own Ctrl+K would fight the shortcut that closes it.
      vimBindings={false}
      loop
      aria-describedby={undefined}
      overlayClassName="ui-fade-in fixed inset-0 z-50 bg-black/40 backdrop-blur-[2px] dark:bg-black/60"
      contentClassName="ui-pop-in fixed top-[14vh] left-1/2 z-50 w-[calc(100vw-2rem)] max-w-lg -translate-x-1/2 overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground shadow-2xl focus:outline-none"
    >
      <div className="flex items-center gap-2 border-b border-border px-4">
        <Search size={18} aria-hidden className="text-muted-foreground" />
        <Command.Input
          autoFocus
          placeholder="Find anything"
          className="h-12 flex-1 bg-transparent text-[15px] outline-none placeholder:text-muted-foreground"
        />
      </div>
      <Command.List className="max-h-80 overflow-y-auto p-2">
        <Command.Empty className="px-3 py-6 text-center text-sm text-muted-foreground">
          {agents.length === 0 ? 'No agents in this workspace yet.' : 'No agent matches.'}
        </Command.Empty>
        {computer && (
          <Command.Group heading="Computer" className={groupClass}>
            {BAND_TOOLS.map((tool) => {
              const label = `Open ${computer.name}’s computer: ${tool.label}`;
              return (
                <Command.Item
                  key={tool.key}
                  value={label}
                  onSelect={() => {
                    onOpenChange(false);
                    computer.onOpenTool(tool.key);
                  }}
                  className={itemClass}
                >
                  <span className="min-w-0 flex-1 truncate">{label}</span>
                  <span className="text-xs text-muted-foreground">pane</span>
                </Command.Item>
              );
            })}
          </Command.Group>
        )}
        {agentEntries && agentEntries.length > 0 && (
          <Command.Group heading="Agents" className={groupClass}>
            {agentEntries.map((entry) => (
              <Command.Item
                key={entry.id}
                // Searched by its label; the id only tells apart agents of the same name.
                value={agentEntries.some((other) => other !== entry && other.label === entry.label) ? `${entry.label} ${entry.id}` : entry.label}
                onSelect={() => {
                  onOpenChange(false);
                  entry.run();
                }}
                className={itemClass}
              >
                <span className="min-w-0 flex-1 truncate">{entry.label}</span>
                {entry.hint && <span className="text-xs text-muted-foreground">{entry.hint}</span>}
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {!agentEntries && agents.length > 0 && (
          <Command.Group
            heading="Agents"
            className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:font-semibold [&_[cmdk-group-heading]]:text-muted-foreground"
          >
            {agents.map((agent) => (
              <Command.Item
                key={agent.name}
                value={agent.name}
                keywords={[agentTitle(agent)]}
                onSelect={() => {
                  onOpenChange(false);
                  onOpenAgent(agent);
                }}
                className="flex cursor-pointer items-center gap-3 rounded-lg px-2 py-2 text-sm data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground"
              >
                <AgentAvatar agent={agent} size={28} />
                <span className="min-w-0 flex-1 truncate font-medium">{agentTitle(agent)}</span>
                {agent.displayName && agent.displayName !== agent.name && (
                  <span className="truncate font-mono text-xs text-muted-foreground">{agent.name}</span>
                )}
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {onOpenRoom && rooms.length > 0 && (
          <Command.Group heading="Rooms" className={groupClass}>
            {rooms.map((room) => (
              <Command.Item
                key={room.id}
                value={room.id}
                keywords={[room.label]}
                onSelect={() => {
                  onOpenChange(false);
                  onOpenRoom(room.roomId);
                }}
                className={itemClass}
              >
                <span className="min-w-0 flex-1 truncate">{room.label}</span>
                <span className="text-xs text-muted-foreground">{room.hint}</span>
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {needsYou && (
          <Command.Group heading="Needs you" className={groupClass}>
            <Command.Item
              value="Review what needs you"
              onSelect={() => {
                onOpenChange(false);
                needsYou.onOpen();
              }}
              className={itemClass}
            >
              <span className="min-w-0 flex-1 truncate">Review what needs you</span>
              <span data-testid="menu-needs-count" className="min-w-5 rounded-full bg-muted px-1.5 text-center text-xs text-muted-foreground">
                {needsYou.count}
              </span>
            </Command.Item>
          </Command.Group>
        )}
      </Command.List>
    </Command.Dialog>
  );
}
