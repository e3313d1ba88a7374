// The main window's room list: the rooms of the last successful
// `list_rooms`, the error of the last failed one, and whether archived rooms
// are asked for. The roster refreshes, the room events and the rooms views
// all reload it; when loads overlap, only the latest one to start is kept,
// so an older answer can never overwrite a newer one.
import { useEffect, useSyncExternalStore } from 'react';

import { failureText } from '../../account/failure';
import { invoke as bridgeInvoke } from '../../bridge';
import type { Json } from '../roomLive';
import { roomId, roomsOf, type RoomEntry } from './rooms';

type Invoke = <T>(cmd: string, args?: object) => Promise<T>;

export interface RoomListSnapshot {
  rooms: readonly RoomEntry[];
  error: string | null;
  includeArchived: boolean;
}

export interface RoomList {
  get(): RoomListSnapshot;
  subscribe(listener: () => void): () => void;
  reload(): Promise<void>;
  setIncludeArchived(on: boolean): void;
  /** A room event changes the entry with this id in place. */
  patch(roomId: string, change: (entry: Json) => Json): void;
  /** Sign-out: the rooms and the error go; the archive toggle stays as set. */
  clear(): void;
}

export function createRoomList(invoke: Invoke = bridgeInvoke): RoomList {
  let snapshot: RoomListSnapshot = { rooms: [], error: null, includeArchived: false };
  let latest = 0;
  const listeners = new Set<() => void>();
  const set = (next: RoomListSnapshot) => {
    snapshot = next;
    for (const l of [...listeners]) l();
  };
  return {
    get: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async reload() {
      const ticket = ++latest;
      try {
        const answer = await invoke<unknown>('list_rooms', { includeArchived: snapshot.includeArchived });
        if (ticket === latest) set({ ...snapshot, rooms: roomsOf(answer), error: null });
      } catch (failure) {
        if (ticket === latest) set({ ...snapshot, error: failureText(failure) });
      }
    },
    setIncludeArchived(on) {
      if (on !== snapshot.includeArchived) set({ ...snapshot, includeArchived: on });
    },
    patch(id, change) {
      const at = snapshot.rooms.findIndex((r) => roomId(r) === id);
      if (at < 0) return;
      const rooms = [...snapshot.rooms];
      rooms[at] = change(rooms[at]);
      set({ ...snapshot, rooms });
    },
    clear() {
      latest++;
      if (snapshot.rooms.length > 0 || snapshot.error !== null) set({ ...snapshot, rooms: [], error: null });
    },
  };
}

/** The main window's room list. */
export const mainRoomList: RoomList = createRoomList((cmd, args) => bridgeInvoke(cmd, args));

export interface RoomListApi extends RoomListSnapshot {
  load(): Promise<void>;
  setIncludeArchived(on: boolean): void;
  patch: RoomList['patch'];
}

/**
 * The room list as the page root shows it, empty while signed out. It loads
 * when the user becomes signed in and whenever the archive toggle changes while signed in; the
 * roster refreshes and the room events reload it besides.
 */
export function useRoomList(signedIn: boolean, list: RoomList = mainRoomList): RoomListApi {
  const snapshot = useSyncExternalStore(list.subscribe, list.get, list.get);
  const { includeArchived } = snapshot;
  useEffect(() => {
    // Signed out, no rooms are shown; the next sign-in loads them afresh.
    if (signedIn) void list.reload();
    else list.clear();
  }, [signedIn, includeArchived, list]);
  return {
    ...snapshot,
    load: list.reload,
    setIncludeArchived: list.setIncludeArchived,
    patch: list.patch,
  };
}
