// What the page keeps of a room view across runs: how far the user has read
// in each room, and whether rooms open on the timeline or the team overview.
// Storage that cannot be read counts as empty; writes that fail are dropped.

const SEEN_PREFIX = 'a2a.room-seen.';
const MODE_KEY = 'a2a.room-view';

export type RoomMode = 'timeline' | 'field';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The highest message id seen in the room, or null when none is stored. */
export function readSeenMark(roomId: string): number | null {
  try {
    const raw = storage()?.getItem(SEEN_PREFIX + roomId);
    if (raw === null || raw === undefined || raw.trim() === '') return null;
    const n = Number(raw);
    return Number.isFinite(n) && n > 0 ? n : null;
  } catch {
    return null;
  }
}

/** Raises the room's seen mark to `id`; a lower or equal id leaves it. */
export function raiseSeenMark(roomId: string, id: number): void {
  if (!(id > 0)) return;
  const held = readSeenMark(roomId);
  if (held !== null && id <= held) return;
  try {
    storage()?.setItem(SEEN_PREFIX + roomId, String(id));
  } catch {
    // A full or locked storage only costs the mark.
  }
}

export function readRoomMode(): RoomMode {
  try {
    return storage()?.getItem(MODE_KEY) === 'field' ? 'field' : 'timeline';
  } catch {
    return 'timeline';
  }
}

export function writeRoomMode(mode: RoomMode): void {
  try {
    storage()?.setItem(MODE_KEY, mode);
  } catch {
    // The mode is a preference; losing it is harmless.
  }
}
