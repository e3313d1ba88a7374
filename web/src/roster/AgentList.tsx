// The "Team" list of the sidebar: one row per merged item with its status
// sentence, unread badge, a jump-out button inside the shell and, for saved
// agents, a forget button. Only the rows near the view are drawn, so a fleet
// of a thousand agents costs the page what a screenful does.
import { ArrowUpRight, Plus, X } from 'lucide-react';
import { memo, useEffect, useMemo, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from 'react';
import { useAppearance } from '../appearance';
import { WindowedList } from '../components/WindowedList';
import { Button } from '../components/ui/button';
import { SCROLL_ATTRIBUTE } from './agentDrag';
import { cn } from '../lib/cn';
import { castMood } from '../figures/castFigure';
import type { RowState } from './availability';
import { RosterLoading } from '../figures/RosterLoading';
import { castIdOf, type AgentItem } from './merge';
import { RowHints } from './RowHints';
import { faceCells, onSheetsDrawn, sheetsDrawn, type FaceCell } from './faceSheets';

export interface AgentListProps {
  items: readonly AgentItem[];
  selected: string | null;
  collapsed: boolean;
  signedIn: boolean;
  /** Signed in and the roster has not answered yet. */
  loading?: boolean;
  /** "Ctrl" or "⌘": the modifier of the Ctrl+digit shortcut. */
  modifier: string;
  unread: Readonly<Record<string, number>>;
  hasConversation(id: string): boolean;
  row(item: AgentItem): RowState;
  hasComputer(item: AgentItem): boolean;
  onOpen(item: AgentItem): void;
  onHover(item: AgentItem): void;
  onForget(item: AgentItem): void;
  /** The "New Agent" button, shown while signed in. */
  onNewAgent?(): void;
  /** A press on the row of an agent that has a computer: it may become a drag onto Rooms or out of the window. */
  onDragStart?(event: ReactPointerEvent<HTMLElement>, item: AgentItem): void;
  /** Inside the shell an agent with a computer can jump out into a desktop window of its own. */
  popOut?: boolean;
  onJump?(item: AgentItem): void;
}

const itemKey = (item: AgentItem) => item.id;
/** A row's height with its bottom spacing, before one is measured. */
const ROW_EXPANDED = 50;
const ROW_COLLAPSED = 46;
/** A row's face, in pixels. */
const FACE = 32;

export function unreadLabel(count: number): string {
  if (count <= 0) return '';
  return `, ${count} unread ${count === 1 ? 'message' : 'messages'}`;
}

// The list draws again only when one of its props does: the sidebar passes
// row state that changes only with what a row shows, so a streaming reply's
// chunks neither redraw the rows nor make the window read layout.
export const AgentList = memo(function AgentList(props: AgentListProps) {
  const { items, collapsed, signedIn, row } = props;
  const { theme } = useAppearance();
  const drawn = useSyncExternalStore(onSheetsDrawn, sheetsDrawn, sheetsDrawn);
  const cellOf = useMemo(
    () => faceCells(items.length, (i) => ({ id: castIdOf(items[i]), mood: row(items[i]).status.mood }), theme, Math.round(FACE * (window.devicePixelRatio || 1))),
    // `drawn`: a sheet's bitmap came, and the rows take it in its markup's place.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, row, theme, drawn],
  );
  return (
    <div className="min-w-0 overflow-x-hidden" data-testid="agent-list">
      {!collapsed && (
        <div className="flex min-w-0 items-center justify-between gap-2 px-2 pt-2 pb-1.5">
          <h2 className="font-sans text-xs font-semibold tracking-wide text-muted-foreground uppercase">Team</h2>
          {signedIn && props.onNewAgent && (
            <Button
              variant="bare"
              onClick={props.onNewAgent}
              className="flex shrink-0 cursor-pointer items-center gap-1 rounded-md px-1.5 py-0.5 text-xs font-medium text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <Plus size={14} aria-hidden />
              New Agent
            </Button>
          )}
        </div>
      )}
      {items.length === 0 && props.loading ? (
        !collapsed && <RosterLoading />
      ) : items.length === 0 ? (
        !collapsed && <p className="px-2 py-1 text-sm text-muted-foreground">{signedIn ? 'Nobody here yet. Start with one Agent.' : 'Sign in to see your team.'}</p>
      ) : (
        <RowHints>
          <WindowedList
            items={items}
            keyOf={itemKey}
            estimate={collapsed ? ROW_COLLAPSED : ROW_EXPANDED}
            current={props.selected}
            scroller={`[${SCROLL_ATTRIBUTE}]`}
            renderRow={(item, index, tabIndex) => <AgentListRow {...props} cellOf={cellOf} item={item} index={index} tabIndex={tabIndex} />}
          />
        </RowHints>
      )}
    </div>
  );
});

// A row draws again only when what it shows changes: scrolling moves the
// window over the list, and the rows already drawn stay as they are.
const AgentListRow = memo(function AgentListRow({
  item,
  index,
  selected,
  collapsed,
  modifier,
  unread,
  hasConversation,
  row,
  hasComputer,
  onOpen,
  onHover,
  onForget,
  onDragStart,
  popOut = false,
  onJump,
  tabIndex,
  cellOf,
}: AgentListProps & { item: AgentItem; index: number; tabIndex: 0 | -1; cellOf(index: number): FaceCell }) {
  const { availability, status } = row(item);
  const count = unread[item.id] ?? 0;
  const open = hasConversation(item.id);
  const dimmed = !open && (availability.kind === 'unavailable' || availability.kind === 'parked');
  const computer = hasComputer(item);
  const draggable = computer && !!onDragStart;
  // The drag hint promises only what this window does.
  const hint = !computer ? ' · no computer yet' : draggable ? (popOut ? ' · drag out to open their desktop in its own window, or onto Rooms' : ' · drag onto Rooms') : '';
  const tooltip = `${item.name}${index < 9 ? ` — ${modifier}+${index + 1}` : ''}${hint}`;
  const isSelected = item.id === selected;
  const jumpable = popOut && computer && !!onJump && !collapsed;
  const [jumping, setJumping] = useState(0);
  useEffect(() => {
    if (!jumping) return;
    const timer = setTimeout(() => setJumping(0), 420);
    return () => clearTimeout(timer);
  }, [jumping]);
  return (
    <div className={cn('group relative flex min-w-0 items-center', dimmed && 'opacity-60', jumping > 0 && 'is-jumping')} data-agent-row-frame>
      <Button
        variant="bare"
        data-hint={tooltip}
        data-agent-id={item.id}
        data-testid="agent-row"
        tabIndex={tabIndex}
        onClick={() => onOpen(item)}
        onPointerEnter={() => onHover(item)}
        onPointerDown={draggable ? (event) => onDragStart!(event, item) : undefined}
        aria-current={isSelected ? 'page' : undefined}
        aria-label={`${item.name}, ${status.sentence}${unreadLabel(count)}`}
        className={cn(
          'flex w-full min-w-0 cursor-pointer items-center gap-3 rounded-lg text-left transition-colors',
          'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
          collapsed ? 'justify-center p-1.5' : 'px-2 py-1.5',
          item.kind === 'saved' && !collapsed && 'pr-8',
          isSelected ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/60',
        )}
      >
        <span aria-hidden data-drag-avatar data-mood={status.mood} className="relative inline-flex size-8 shrink-0">
          <SheetFace cell={cellOf(index)} name={item.name} mood={status.mood} size={FACE} />
        </span>
        {!collapsed && (
          <span className="min-w-0 flex-1 overflow-hidden">
            <span className="block truncate text-sm font-medium">{item.name}</span>
            <span className="block truncate text-xs text-muted-foreground" data-testid="agent-status">
              {status.sentence}
            </span>
          </span>
        )}
        {count > 0 && <span className="shrink-0 rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-foreground">{count > 9 ? '9+' : count}</span>}
      </Button>
      {jumpable && (
        <Button
          variant="bare"
          data-jump-hint
          data-testid="agent-jump"
          title={`Jump ${item.name} out: open their computer in its own window on your Desktop (or drag them out)`}
          aria-label={`Jump ${item.name} out`}
          tabIndex={tabIndex}
          onClick={() => {
            setJumping((n) => n + 1);
            onJump!(item);
          }}
          className={cn(
            'absolute flex size-6 cursor-pointer items-center justify-center rounded-md text-muted-foreground opacity-0 group-hover:opacity-100 group-[.is-hinting]:opacity-100 hover:bg-accent focus-visible:opacity-100',
            item.kind === 'saved' ? 'right-8' : 'right-1',
          )}
        >
          <ArrowUpRight size={14} aria-hidden />
        </Button>
      )}
      {item.kind === 'saved' && !collapsed && (
        <Button
          variant="bare"
          data-hint="Forget this Agent"
          aria-label={`Forget ${item.name}`}
          tabIndex={tabIndex}
          onClick={() => onForget(item)}
          className="absolute right-1 flex size-6 cursor-pointer items-center justify-center rounded-md text-muted-foreground opacity-0 group-hover:opacity-100 hover:bg-accent focus-visible:opacity-100"
        >
          <X size={14} aria-hidden />
        </Button>
      )}
    </div>
  );
});

// A row's face: its cell of the shared sheet, clipped round.
function SheetFace({ cell, name, mood, size }: { cell: FaceCell; name: string; mood: string; size: number }) {
  return (
    <span
      className="corvane-cast inline-block shrink-0 rounded-full align-middle"
      data-mood={castMood(mood)}
      title={name}
      style={{
        width: size,
        height: size,
        backgroundImage: `url("${cell.url}")`,
        backgroundRepeat: 'no-repeat',
        backgroundSize: `${cell.columns * size}px ${cell.rows * size}px`,
        backgroundPosition: `${-cell.column * size}px ${-cell.row * size}px`,
      }}
    />
  );
}
