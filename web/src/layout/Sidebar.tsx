import { AgentStateLine } from '../figures/AgentFace';
import { PanelLeftClose, PanelLeftOpen, Search } from 'lucide-react';
import type { ReactNode } from 'react';
import { AccountArea } from '../account';
import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { Tooltip } from '../components/ui/tooltip';
import { cn } from '../lib/cn';
import { AgentFace, agentTitle } from '../figures/AgentFace';
import { SIDEBAR_COLLAPSED_WIDTH, type SidebarState } from './sidebarState';

export interface SidebarProps {
  state: SidebarState;
  agents: readonly MyAgent[];
  selectedAgent: string | null;
  onSelectAgent(agent: MyAgent): void;
  onOpenPreferences(): void;
  onOpenCommandMenu(): void;
  /** How the command-menu shortcut is written ("Ctrl K"). */
  commandMenuKeys: string;
  /** The agent list to show in place of the plain roster rows. */
  list?: ReactNode;
  /** The Now group above the agents. */
  now?: ReactNode;
  /** The rooms below the agents, scrolling with them. */
  rooms?: ReactNode;
}

function Wordmark({ collapsed }: { collapsed: boolean }) {
  return (
    <div className="flex min-w-0 items-center gap-2">
      <span aria-hidden className="flex size-8 shrink-0 items-center justify-center rounded-xl bg-primary font-heading text-base font-bold text-primary-foreground">
        C
      </span>
      {!collapsed && <span className="truncate font-heading text-lg font-semibold tracking-tight">Corvane</span>}
    </div>
  );
}

function AgentRow({ agent, collapsed, selected, onSelect }: { agent: MyAgent; collapsed: boolean; selected: boolean; onSelect(): void }) {
  const title = agentTitle(agent);
  const row = (
    <Button
      variant="bare"
      onClick={onSelect}
      aria-current={selected ? 'page' : undefined}
      aria-label={collapsed ? title : undefined}
      className={cn(
        'group flex w-full cursor-pointer items-center gap-3 rounded-lg text-left transition-colors',
        'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
        collapsed ? 'justify-center p-1.5' : 'px-2 py-1.5',
        selected ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/60',
      )}
    >
      <AgentFace agent={agent} size={collapsed ? 36 : 32} />
      {!collapsed && (
        <span className="min-w-0 flex-1">
          <span dir="auto" className="block truncate text-sm font-medium">
            {title}
          </span>
          <AgentStateLine agent={agent} className="block truncate text-xs text-muted-foreground" />
        </span>
      )}
    </Button>
  );
  return collapsed ? (
    <Tooltip content={title} side="right">
      {row}
    </Tooltip>
  ) : (
    row
  );
}

/** The desktop sidebar: the agents, the account corner, and a draggable edge. */
export function Sidebar({ state, agents, selectedAgent, onSelectAgent, onOpenPreferences, onOpenCommandMenu, commandMenuKeys, list, now, rooms }: SidebarProps) {
  const { collapsed, width, toggleCollapsed, startResize, resizing } = state;
  const shownWidth = collapsed ? SIDEBAR_COLLAPSED_WIDTH : width;

  return (
    <aside
      aria-label="Sidebar"
      data-testid="sidebar"
      data-collapsed={collapsed ? 'true' : 'false'}
      className="relative flex h-full shrink-0 flex-col border-r border-border bg-sidebar text-sidebar-foreground"
      style={{ width: shownWidth }}
    >
      <div className={cn('flex items-center gap-2 px-3 pt-3 pb-2', collapsed ? 'flex-col' : 'justify-between')}>
        <Wordmark collapsed={collapsed} />
        <Tooltip content={collapsed ? 'Expand sidebar' : 'Collapse sidebar'} side={collapsed ? 'right' : 'bottom'}>
          <Button variant="ghost" size="icon" aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'} onClick={toggleCollapsed}>
            {collapsed ? <PanelLeftOpen /> : <PanelLeftClose />}
          </Button>
        </Tooltip>
      </div>

      <div className={cn('px-3 pb-2', collapsed && 'flex justify-center')}>
        <Tooltip content={`Find anything (${commandMenuKeys})`} side={collapsed ? 'right' : 'bottom'}>
          {collapsed ? (
            <Button variant="ghost" size="icon" aria-label="Find anything" onClick={onOpenCommandMenu}>
              <Search />
            </Button>
          ) : (
            <Button
              variant="bare"
              onClick={onOpenCommandMenu}
              className={cn(
                'flex h-9 w-full cursor-pointer items-center gap-2 rounded-lg border border-border bg-background/60 px-3 text-sm text-muted-foreground transition-colors',
                'hover:bg-background focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
              )}
            >
              <Search size={16} aria-hidden />
              <span className="flex-1 text-left">Find anything</span>
              <kbd className="font-mono text-[11px]">{commandMenuKeys}</kbd>
            </Button>
          )}
        </Tooltip>
      </div>

      {now}

      {/* One scroll area for the agents and the rooms: a dragged agent scrolls it near its edges. */}
      <div data-agent-drag-scroll className="min-h-0 flex-1 overflow-x-hidden overflow-y-auto px-3 pb-3">
        <nav aria-label="Agents">
          {list ?? (
            <>
              {!collapsed && <h2 className="px-2 pt-2 pb-1.5 font-sans text-xs font-semibold tracking-wide text-muted-foreground uppercase">Agents</h2>}
              {agents.length === 0 ? (
                !collapsed && <p className="px-2 py-1 text-sm text-muted-foreground">No agents yet.</p>
              ) : (
                <ul className="grid gap-0.5">
                  {agents.map((agent) => (
                    <li key={agent.name}>
                      <AgentRow agent={agent} collapsed={collapsed} selected={agent.name === selectedAgent} onSelect={() => onSelectAgent(agent)} />
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </nav>
        {rooms}
      </div>

      <AccountArea collapsed={collapsed} onOpenPreferences={onOpenPreferences} />

      {!collapsed && (
        <Tooltip content="Drag to resize" side="right">
          <div
            role="separator"
            aria-orientation="vertical"
            aria-label="Drag to resize"
            aria-valuenow={width}
            data-testid="sidebar-resize"
            onMouseDown={startResize}
            className={cn(
              'absolute top-0 -right-1 z-10 h-full w-2 cursor-col-resize transition-colors',
              'after:absolute after:inset-y-0 after:left-1/2 after:w-px after:-translate-x-1/2 after:transition-colors',
              resizing ? 'after:bg-primary' : 'hover:after:bg-primary/50',
            )}
          />
        </Tooltip>
      )}
    </aside>
  );
}
