// The main window's room list: the rooms of the last successful
// `list_rooms`, the error of the last failed one, and whether archived rooms
// are asked for. The roster refreshes, the room events and the rooms views
// all reload it. Reloads of one query coalesce: while one is under way, every
// further ask joins one more load after it, so a burst of room events costs
// two loads. When loads of different queries overlap (the archive toggle
// flipped), only the latest one to start is kept, so an older answer can
// never overwrite a newer one.
import { useEffect } from 'react';

import { invoke as bridgeInvoke, errorText, type Invoke } from '../../bridge';
import { coalescedBy } from '../../lib/coalesce';
import { snapshotStore, useSnapshot } from '../../lib/snapshotStore';
import type { Json } from '../roomLive';
import { roomId, roomsOf, type RoomEntry } from './rooms';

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
  const store = snapshotStore<RoomListSnapshot>({ rooms: [], error: null, includeArchived: false });
  const { set } = store;
  let latest = 0;
  // A clear also stops the loads that were asked for before it and wait.
  let clears = 0;
  let askedAt = 0;
  const load = coalescedBy(async (includeArchived: boolean) => {
    if (askedAt !== clears) return;
    const ticket = ++latest;
    try {
      const answer = await invoke('list_rooms', { includeArchived });
      if (ticket === latest) set({ ...store.get(), rooms: roomsOf(answer), error: null });
    } catch (failure) {
      if (ticket === latest) set({ ...store.get(), error: errorText(failure, { record: 'detail' }) });
    }
  });
  return {
    get: store.get,
    subscribe: store.subscribe,
    reload() {
      askedAt = clears;
      return load(store.get().includeArchived);
    },
    setIncludeArchived(on) {
      if (on !== store.get().includeArchived) set({ ...store.get(), includeArchived: on });
    },
    patch(id, change) {
      const at = store.get().rooms.findIndex((r) => roomId(r) === id);
      if (at < 0) return;
      const rooms = [...store.get().rooms];
      rooms[at] = change(rooms[at]);
      set({ ...store.get(), rooms });
    },
    clear() {
      latest++;
      clears++;
      if (store.get().rooms.length > 0 || store.get().error !== null) set({ ...store.get(), rooms: [], error: null });
    },
  };
}

/** The main window's room list. */
export const mainRoomList: RoomList = createRoomList(bridgeInvoke);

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
  const snapshot = useSnapshot(list);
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
