// The sidebar's "Rooms": the toggle for archived rooms, the "New Room"
// button, the box an agent is dropped on to start a room, and one row per
// room with its status line and unread badge, drawn as a window so that ten
// thousand rooms cost what a screenful does.
import { Archive, Hash, Plus, SquarePlus } from 'lucide-react';
import { useMemo } from 'react';

import { WindowedList } from '../../components/WindowedList';
import { Button } from '../../components/ui/button';
import { CastScene } from '../../figures/AgentCast';
import { Tooltip } from '../../components/ui/tooltip';
import { cn } from '../../lib/cn';
import type { RoomLiveMap } from '../roomLive';
import { DROP_ATTRIBUTE, SCROLL_ATTRIBUTE } from '../../roster/agentDrag';
import { badgeCount, badgeText, isArchived, roomId, roomTitle, rowName, sidebarRooms, statusLine, type RoomEntry } from './rooms';
import { RosterLoading } from '../../figures/RosterLoading';

export interface RoomsSectionProps {
  rooms: readonly RoomEntry[];
  error: string | null;
  includeArchived: boolean;
  onIncludeArchived(on: boolean): void;
  onNewRoom(): void;
  live: RoomLiveMap;
  unread: Readonly<Record<string, number>>;
  openRoom: string | null;
  collapsed: boolean;
  onOpen(roomId: string): void;
  /** Signed in and the roster has not answered yet: no claim that there are no rooms. */
  loading?: boolean;
}

/** A row's height with its bottom spacing, before one is measured. */
const ROW_EXPANDED = 50;
const ROW_COLLAPSED = 46;

const headerButton =
  'flex size-6 shrink-0 cursor-pointer items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring';

export function RoomsSection(props: RoomsSectionProps) {
  const { collapsed, includeArchived, error } = props;
  // Archived rooms come under a heading of their own, after the others.
  const shown = useMemo(() => sidebarRooms(props.rooms, false), [props.rooms]);
  const archived = useMemo(() => (includeArchived ? props.rooms.filter(isArchived) : []), [props.rooms, includeArchived]);
  const toggleLabel = includeArchived ? 'Hide archived Rooms' : 'Show archived Rooms';
  return (
    <section aria-label="Rooms" className="min-w-0 pt-2" data-testid="rooms-section">
      {!collapsed && (
        <div className="flex min-w-0 items-center justify-between gap-2 px-2 pt-2 pb-1.5">
          <h2 className="font-sans text-xs font-semibold tracking-wide text-muted-foreground uppercase">Rooms</h2>
          <div className="flex items-center gap-0.5">
            <Tooltip content={toggleLabel} side="bottom">
              <Button
                variant="bare"
                aria-label={toggleLabel}
                aria-pressed={includeArchived}
                onClick={() => props.onIncludeArchived(!includeArchived)}
                className={cn(headerButton, includeArchived && 'bg-accent text-foreground')}
              >
                <Archive size={14} aria-hidden />
              </Button>
            </Tooltip>
            <Tooltip content="New Room" side="bottom">
              <Button variant="bare" aria-label="New Room" onClick={props.onNewRoom} className={headerButton}>
                <Plus size={14} aria-hidden />
              </Button>
            </Tooltip>
          </div>
        </div>
      )}
      <div
        {...{ [DROP_ATTRIBUTE]: 'new-room' }}
        className={cn(
          'agent-new-room-drop mb-1 items-center gap-2 rounded-lg border border-dashed border-primary/50 text-sm text-muted-foreground',
          collapsed ? 'justify-center p-2' : 'px-2 py-2',
        )}
      >
        <SquarePlus size={16} aria-hidden className="shrink-0" />
        {!collapsed && <span>Drop to start a Room</span>}
      </div>
      {!collapsed && error !== null && <p className="px-2 py-1 text-sm text-muted-foreground">Rooms couldn’t load. Try again in a moment.</p>}
      {!collapsed && error === null && shown.length === 0 && props.loading && <RosterLoading />}
      {!collapsed && error === null && shown.length === 0 && archived.length === 0 && !props.loading && (
        <div className="flex flex-col items-start gap-1 px-2 py-1">
          <CastScene scene="table" size={32} />
          <p className="text-sm text-muted-foreground">No Rooms yet. Bring two Agents together.</p>
        </div>
      )}
      {shown.length > 0 && (
        <WindowedList
          items={shown}
          keyOf={roomId}
          estimate={collapsed ? ROW_COLLAPSED : ROW_EXPANDED}
          current={props.openRoom}
          scroller={`[${SCROLL_ATTRIBUTE}]`}
          renderRow={(room, _index, tabIndex) => <RoomRow {...props} room={room} tabIndex={tabIndex} />}
        />
      )}
      {includeArchived && !collapsed && (
        <h3 className="px-2 pt-3 pb-1 font-sans text-xs font-semibold tracking-wide text-muted-foreground uppercase" data-testid="archived-heading">
          Archived
        </h3>
      )}
      {includeArchived && !collapsed && error === null && archived.length === 0 && <p className="px-2 py-1 text-sm text-muted-foreground">No archived Rooms.</p>}
      {archived.length > 0 && (
        <WindowedList
          aria-label="Archived Rooms"
          items={archived}
          keyOf={roomId}
          estimate={collapsed ? ROW_COLLAPSED : ROW_EXPANDED}
          current={props.openRoom}
          scroller={`[${SCROLL_ATTRIBUTE}]`}
          renderRow={(room, _index, tabIndex) => <RoomRow {...props} room={room} tabIndex={tabIndex} />}
        />
      )}
    </section>
  );
}

function RoomRow({ room, live, unread, openRoom, collapsed, onOpen, tabIndex }: RoomsSectionProps & { room: RoomEntry; tabIndex: 0 | -1 }) {
  const id = roomId(room);
  const current = id === openRoom;
  const count = collapsed ? 0 : badgeCount(room, unread, openRoom);
  const name = rowName(room);
  return (
    <Tooltip content={roomTitle(room)} side="right">
      <Button
        variant="bare"
        {...{ [DROP_ATTRIBUTE]: `room:${id}` }}
        data-testid="room-row"
        tabIndex={tabIndex}
        aria-current={current ? 'page' : undefined}
        aria-label={collapsed ? name : undefined}
        onClick={() => onOpen(id)}
        className={cn(
          'flex w-full min-w-0 cursor-pointer items-center gap-3 rounded-lg text-left transition-colors',
          'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
          collapsed ? 'justify-center p-1.5' : 'px-2 py-1.5',
          current ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/60',
        )}
      >
        <span aria-hidden className="inline-flex size-8 shrink-0 items-center justify-center rounded-lg bg-muted text-muted-foreground">
          <Hash size={16} />
        </span>
        {!collapsed && (
          <span className="min-w-0 flex-1 overflow-hidden">
            <span dir="auto" className="block truncate text-sm font-medium">
              {name}
            </span>
            <span className="block truncate text-xs text-muted-foreground" data-testid="room-status">
              {statusLine(room, live.get(id))}
            </span>
          </span>
        )}
        {count > 0 && (
          <span data-testid="room-unread" className="shrink-0 rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-foreground">
            {badgeText(count)}
          </span>
        )}
      </Button>
    </Tooltip>
  );
}
