// The rooms of the phone layout: rows after the agents in "Chats", and the
// whole list in "Rooms".
import { Hash } from 'lucide-react';
import { Button } from '../../components/ui/button';
import { CastScene } from '../../figures/AgentCast';
import type { RoomLiveMap } from '../roomLive';
import { activeRooms, badgeCount, badgeText, isArchived, roomId, roomTitle, statusLine, type RoomEntry } from './rooms';

export interface PhoneRooms {
  rooms: readonly RoomEntry[];
  error: string | null;
  live: RoomLiveMap;
  unread: Readonly<Record<string, number>>;
  onOpen(roomId: string): void;
  onNewRoom(): void;
}

function Row({ room, name, line, count, onOpen }: { room: RoomEntry; name: string; line: string; count: number; onOpen(id: string): void }) {
  return (
    <li>
      <Button
        variant="bare"
        data-testid="phone-room-row"
        onClick={() => onOpen(roomId(room))}
        className="flex w-full cursor-pointer items-center gap-3 rounded-xl px-3 py-3 text-left transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring active:bg-accent"
      >
        <span aria-hidden className="inline-flex size-10 shrink-0 items-center justify-center rounded-xl bg-muted text-muted-foreground">
          <Hash size={20} />
        </span>
        <span className="min-w-0 flex-1">
          <span dir="auto" className="block truncate font-medium">
            {name}
          </span>
          <span className="block truncate text-sm text-muted-foreground">{line}</span>
        </span>
        {count > 0 && <span className="shrink-0 rounded-full bg-primary px-2 text-xs font-semibold text-primary-foreground">{badgeText(count)}</span>}
      </Button>
    </li>
  );
}

/** The rooms under the agents of the "Chats" tab: the ones not archived. */
export function ChatsRoomRows({ rooms }: { rooms: PhoneRooms }) {
  const shown = activeRooms(rooms.rooms);
  if (shown.length === 0) return null;
  return (
    <ul className="mt-1 grid gap-1" aria-label="Rooms">
      {shown.map((room) => (
        <Row
          key={roomId(room)}
          room={room}
          name={roomTitle(room)}
          line={statusLine(room, rooms.live.get(roomId(room)), false)}
          count={badgeCount(room, rooms.unread, null)}
          onOpen={rooms.onOpen}
        />
      ))}
    </ul>
  );
}

export function NewRoomButton({ onClick }: { onClick(): void }) {
  return (
    <Button size="sm" variant="outline" onClick={onClick}>
      New Room
    </Button>
  );
}

/** The body of the "Rooms" tab. */
export function RoomsTabBody({ rooms }: { rooms: PhoneRooms }) {
  if (rooms.rooms.length === 0) {
    return (
      <div className="flex flex-col items-center gap-2 px-6 py-16 text-center">
        {rooms.error !== null ? (
          // A failed load says so: it is no proof that there are no rooms.
          <>
            <Hash aria-hidden className="size-8 text-muted-foreground" />
            <p className="text-sm text-muted-foreground">Rooms couldn’t load. Try again in a moment.</p>
          </>
        ) : (
          <>
            <CastScene scene="table" />
            <p className="font-medium">No Rooms yet.</p>
            <p className="text-sm text-muted-foreground">Bring two Agents together on one project.</p>
            <NewRoomButton onClick={rooms.onNewRoom} />
          </>
        )}
      </div>
    );
  }
  return (
    <ul className="grid gap-1">
      {rooms.rooms.map((room) => (
        <Row
          key={roomId(room)}
          room={room}
          name={isArchived(room) ? `${roomTitle(room)} (archived)` : roomTitle(room)}
          line={statusLine(room, rooms.live.get(roomId(room)))}
          count={badgeCount(room, rooms.unread, null)}
          onOpen={rooms.onOpen}
        />
      ))}
    </ul>
  );
}
