// How a room of the room list reads in the sidebar, the phone rows, the
// command menu and the Now views. Rooms are the coordinator's objects as
// `list_rooms` answers them; only a few of their fields are read here.
import type { Json, RoomLiveMap, RoomLiveRecord } from '../roomLive';

export type RoomEntry = Json;
type Counts = Readonly<Record<string, number>>;

const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);
const filled = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);

/** The rooms of a `list_rooms` answer that carry an id, in the coordinator's order. */
export function roomsOf(answer: unknown): RoomEntry[] {
  const list = isObj(answer) ? answer.rooms : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter((r): r is RoomEntry => isObj(r) && typeof r.id === 'string' && r.id !== '');
}

export function roomId(room: RoomEntry): string {
  return typeof room.id === 'string' ? room.id : '';
}

/** The room's title, else "Room". */
export function roomTitle(room: RoomEntry): string {
  return filled(room.title) ?? 'Room';
}

export function isArchived(room: RoomEntry): boolean {
  if (room.archived === true) return true;
  // A room that says it is not archived is taken at its word; an archive time alone also counts.
  return room.archived !== false && room.archived_at !== undefined && room.archived_at !== null && room.archived_at !== '';
}

export function isClosed(room: RoomEntry): boolean {
  return room.status === 'closed';
}

export function isExternal(room: RoomEntry): boolean {
  return room.external === true;
}

export function hostOrg(room: RoomEntry): string {
  return filled(room.host_org) ?? 'another organization';
}

/** The sidebar's row name: the title with its archived or closed mark. */
export function rowName(room: RoomEntry): string {
  const title = roomTitle(room);
  if (isArchived(room)) return `${title} (archived)`;
  if (isClosed(room)) return `${title} (closed)`;
  return title;
}

export interface RoomMember {
  id: string;
  kind: string;
  display: string;
}

export function roomMembers(room: RoomEntry): RoomMember[] {
  if (!Array.isArray(room.members)) return [];
  const out: RoomMember[] = [];
  for (const m of room.members) {
    if (!isObj(m) || typeof m.id !== 'string') continue;
    out.push({ id: m.id, kind: typeof m.kind === 'string' ? m.kind : '', display: filled(m.display) ?? m.id });
  }
  return out;
}

export function agentMembers(room: RoomEntry): RoomMember[] {
  return roomMembers(room).filter((m) => m.kind === 'agent');
}

/** The display name of the first live turn of the room's live record, if one runs. */
export function speakingName(record: RoomLiveRecord | undefined): string | null {
  if (!record) return null;
  for (const turn of record.live.values()) return turn.display;
  return null;
}

/**
 * The one-line status of a room: who speaks, who hosts it (where `hosted`
 * applies), which agents are in it, else that none are.
 */
export function statusLine(room: RoomEntry, record: RoomLiveRecord | undefined, hosted = true): string {
  const speaker = speakingName(record);
  if (speaker !== null) return `${speaker} is speaking`;
  if (hosted && isExternal(room)) return `Hosted by ${hostOrg(room)}`;
  const names = agentMembers(room).map((m) => m.display);
  return names.length > 0 ? names.join(', ') : 'No Agents yet';
}

/** The sidebar's rooms: archived ones only while the archive toggle is on. */
export function sidebarRooms(rooms: readonly RoomEntry[], includeArchived: boolean): RoomEntry[] {
  return includeArchived ? [...rooms] : rooms.filter((r) => !isArchived(r));
}

/** The rooms of the "Chats" tab, the command menu and the Now views. */
export function activeRooms(rooms: readonly RoomEntry[]): RoomEntry[] {
  return rooms.filter((r) => !isArchived(r));
}

/** The count a row's badge shows: none for the open room or a count of 0. */
export function badgeCount(room: RoomEntry, unread: Counts, openRoom: string | null): number {
  const id = roomId(room);
  if (id === openRoom) return 0;
  const n = unread[id] ?? 0;
  return n > 0 ? n : 0;
}

export function badgeText(count: number): string {
  return count > 9 ? '9+' : String(count);
}

export interface RoomSummary {
  id: string;
  title: string;
  unread: number;
  speaking: boolean;
  line: string;
}

/** Every room that is not archived, most unread first; equal counts keep the list order. */
export function roomSummary(rooms: readonly RoomEntry[], unread: Counts, live: RoomLiveMap): RoomSummary[] {
  return activeRooms(rooms)
    .map((room) => {
      const id = roomId(room);
      const record = live.get(id);
      return {
        id,
        title: roomTitle(room),
        unread: unread[id] ?? 0,
        speaking: speakingName(record) !== null,
        line: statusLine(room, record, false),
      };
    })
    .sort((a, b) => b.unread - a.unread);
}

export interface RoomMenuEntry {
  id: string;
  roomId: string;
  label: string;
  hint: string;
}

export function roomMenuEntries(rooms: readonly RoomEntry[]): RoomMenuEntry[] {
  return activeRooms(rooms).map((room) => ({
    id: `room:${roomId(room)}`,
    roomId: roomId(room),
    label: `Open ${roomTitle(room)}`,
    hint: 'Rooms',
  }));
}

/** The name a room gets without a title, from the chosen agents' names in roster order. */
export function defaultNamePreview(names: readonly string[]): string {
  if (names.length === 0) return 'based on the agents you choose';
  if (names.length === 1) return `${names[0]} room`;
  if (names.length === 2) return `${names[0]} + ${names[1]}`;
  return `${names[0]}, ${names[1]} + ${names.length - 2} more`;
}
