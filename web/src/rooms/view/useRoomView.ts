// The state of one open room view: the room and its merged messages, the
// paging back in time, the draft and its posting, the single error line,
// the seen mark and the catch-up summary. A view lives for one room only.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { invoke as bridgeInvoke, errorText, type ArgsOf, type CommandName, type Invoke } from '../../bridge';
import { snapshotStore, useSnapshot } from '../../lib/snapshotStore';
import { sameValue } from '../../lib/sameValue';
import { useLatest } from '../../lib/useLatest';
import { reportUiSignal } from '../../signals';
import type { RoomTyping } from '../presence';
import type { RoomLiveRecord } from '../roomLive';
import { raiseSeenMark, readSeenMark } from './seenMark';
import { CATCHUP_MIN_UNREAD, catchupBullets, highestId, isObj, mergeMessages, unreadOf, type Json, type RoomMsg, type Unread } from './timeline';

export const ROOM_REFRESH_MS = 30_000;

export interface RoomViewDeps {
  roomId: string;
  live: RoomLiveRecord | undefined;
  typing: RoomTyping | null;
  clearLive(): void;
  drainFinals(count: number): void;
  /** The room's transcript messages from the live transcript feed. */
  transcriptEvents: readonly RoomMsg[];
  invoke?: Invoke;
  /** Whether the page is in front of the user; the seen mark only moves then. */
  visible?: () => boolean;
}

export interface RoomViewState {
  room: Json | null;
  setRoom(room: Json): void;
  selfId: string;
  contract: Json | null;
  setContract(contract: Json | null): void;
  messages: readonly RoomMsg[];
  hasMore: boolean;
  loadingOlder: boolean;
  /** Loads the page before the oldest held; resolves whether the list changed. */
  loadOlder(): Promise<boolean>;
  refresh(): void;
  draft: string;
  /** The user changed the draft. */
  setDraft(text: string): void;
  posting: boolean;
  post(): Promise<void>;
  /** Posts a text as it is (the voice panel's road); a failure is thrown on. */
  say(text: string): Promise<void>;
  error: string | null;
  setError(text: string | null): void;
  seenAtOpening: number | null;
  unread: Unread;
  catchup: string[] | null;
  dismissCatchup(): void;
}

const documentVisible = () => typeof document === 'undefined' || document.visibilityState === 'visible';

function messagesOf(answer: unknown): RoomMsg[] {
  return isObj(answer) && Array.isArray(answer.messages) ? answer.messages.filter(isObj) : [];
}

/** What the view holds; one store, so the async flows read it as it is now. */
interface Held {
  room: Json | null;
  selfId: string;
  contract: Json | null;
  messages: readonly RoomMsg[];
  cursor: unknown;
  hasMore: boolean;
  loadingOlder: boolean;
  draft: string;
  posting: boolean;
  error: string | null;
  catchup: string[] | null;
}

const NOTHING_HELD: Held = {
  room: null,
  selfId: '',
  contract: null,
  messages: [],
  cursor: null,
  hasMore: false,
  loadingOlder: false,
  draft: '',
  posting: false,
  error: null,
  catchup: null,
};

/**
 * A change of the held state; a field that says what is held already keeps
 * the held value, and a change that changes nothing is no change, so a
 * refresh that brings back the same room redraws nothing.
 */
function changed(held: Held, patch: Partial<Held>): Held {
  let next: Held | null = null;
  for (const key of Object.keys(patch) as Array<keyof Held>) {
    // The list is replaced only by a merge that took something; its identity says enough.
    if (key === 'messages' ? held.messages === patch.messages : sameValue(held[key], patch[key])) continue;
    next ??= { ...held };
    (next as unknown as Record<string, unknown>)[key] = patch[key];
  }
  return next ?? held;
}

export function useRoomView(d: RoomViewDeps): RoomViewState {
  const { roomId } = d;
  const depsRef = useLatest(d);
  const invoke = useCallback(<K extends CommandName>(cmd: K, ...args: ArgsOf<K>) => (depsRef.current.invoke ?? bridgeInvoke)(cmd, ...args), [depsRef]);

  const [store] = useState(() => snapshotStore<Held>(NOTHING_HELD));
  const held = useSnapshot(store);
  const [seenAtOpening] = useState(() => readSeenMark(roomId));

  const alive = useRef(true);
  const catchupAsked = useRef(false);

  const put = useCallback(
    (patch: Partial<Held> | ((h: Held) => Partial<Held>)) => {
      const now = store.get();
      const next = changed(now, typeof patch === 'function' ? patch(now) : patch);
      if (next !== now) store.set(next);
    },
    [store],
  );
  const setRoom = useCallback((room: Json) => put({ room }), [put]);
  const setContract = useCallback((contract: Json | null) => put({ contract }), [put]);
  const setError = useCallback((error: string | null) => put({ error }), [put]);
  const merge = useCallback((incoming: readonly RoomMsg[]) => put((h) => ({ messages: mergeMessages(h.messages, incoming) })), [put]);

  const readRoom = useCallback(async () => {
    try {
      const answer = await invoke('get_room', { roomId });
      if (!alive.current || !isObj(answer)) return;
      put({
        ...(isObj(answer.room) ? { room: answer.room } : {}),
        selfId: typeof answer.self_member_id === 'string' ? answer.self_member_id : '',
        ...(answer.contract !== undefined ? { contract: isObj(answer.contract) ? answer.contract : null } : {}),
      });
    } catch {
      // A failed read leaves the view as it was.
    }
  }, [invoke, roomId, put]);

  const readNewest = useCallback(
    async (first: boolean) => {
      try {
        const answer = await invoke('get_room_messages', { roomId });
        if (!alive.current) return;
        merge(messagesOf(answer));
        if (first && isObj(answer)) put({ cursor: answer.next_before ?? null, hasMore: answer.has_more === true });
      } catch {
        // The next refresh tries again.
      }
    },
    [invoke, roomId, merge, put],
  );

  const refresh = useCallback(() => {
    void readRoom();
    void readNewest(false);
  }, [readRoom, readNewest]);

  // Opening: the room, its newest page, and a refresh every 30 s; leaving drops the live record.
  useEffect(() => {
    alive.current = true;
    void (async () => {
      await readRoom();
      await readNewest(true);
    })();
    const timer = setInterval(refresh, ROOM_REFRESH_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
      // The owner's newest clearLive is meant, not the one of the opening render.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      depsRef.current.clearLive();
    };
  }, [readRoom, readNewest, refresh, depsRef]);

  const loadOlder = useCallback(async (): Promise<boolean> => {
    const { cursor: before, hasMore: more, loadingOlder: running } = store.get();
    if (running || !more || before === null || before === undefined) return false;
    put({ loadingOlder: true });
    try {
      const answer = await invoke('get_room_messages', { roomId, before: before as number });
      if (!alive.current) return false;
      const older = messagesOf(answer);
      put((h) => ({
        ...(older.length > 0 ? { messages: mergeMessages(older, h.messages) } : {}),
        ...(isObj(answer) ? { cursor: answer.next_before ?? null, hasMore: answer.has_more === true } : {}),
        loadingOlder: false,
      }));
      return older.length > 0;
    } catch {
      return false;
    } finally {
      if (store.get().loadingOlder) put({ loadingOlder: false });
    }
  }, [invoke, roomId, put, store]);

  // Live messages the root delivered, taken over and then dropped from the record.
  const finals = d.live?.finals;
  useEffect(() => {
    if (!finals || finals.length === 0) return;
    merge(finals as unknown as RoomMsg[]);
    depsRef.current.drainFinals(finals.length);
  }, [depsRef, finals, merge]);

  const liveRoom = d.live?.room;
  useEffect(() => {
    if (liveRoom) setRoom(liveRoom);
  }, [liveRoom, setRoom]);

  const liveContract = d.live?.contract;
  useEffect(() => {
    if (liveContract !== undefined) setContract(isObj(liveContract) ? liveContract : null);
  }, [liveContract, setContract]);

  const transcriptEvents = d.transcriptEvents;
  useEffect(() => merge(transcriptEvents), [transcriptEvents, merge]);

  // The seen mark follows what the user has in front of them, and never goes down.
  const messages = held.messages;
  useEffect(() => {
    if (!(depsRef.current.visible ?? documentVisible)()) return;
    const top = highestId(messages);
    if (top !== null) raiseSeenMark(roomId, top);
  }, [depsRef, messages, roomId]);

  const selfId = held.selfId;
  const unread = useMemo(() => unreadOf(messages, seenAtOpening, selfId), [messages, seenAtOpening, selfId]);

  useEffect(() => {
    if (seenAtOpening === null || unread.count < CATCHUP_MIN_UNREAD || catchupAsked.current) return;
    catchupAsked.current = true;
    invoke('room_catchup', { roomId, since: seenAtOpening })
      .then((answer) => alive.current && put({ catchup: catchupBullets(answer) }))
      .catch(() => undefined);
  }, [unread.count, seenAtOpening, invoke, roomId, put]);

  const setDraft = useCallback(
    (text: string) => {
      put({ draft: text });
      depsRef.current.typing?.draftChanged(text);
    },
    [depsRef, put],
  );

  const post = useCallback(async () => {
    const { draft: written, posting } = store.get();
    const text = written.trim();
    if (!text || posting) return;
    put({ draft: '', posting: true, error: null });
    depsRef.current.typing?.stop();
    try {
      const answer = await invoke('post_room_message', { roomId, text });
      if (alive.current) merge(messagesOf(answer));
    } catch (failure) {
      reportUiSignal('client.room.post_failed', 'error');
      if (!alive.current) return;
      // The words come back unless the user has started a new message meanwhile.
      put((h) => ({ error: errorText(failure, { record: 'detail' }), ...(h.draft.trim() === '' ? { draft: written } : {}) }));
    } finally {
      put({ posting: false });
    }
  }, [invoke, roomId, merge, put, store, depsRef]);

  /** Posts `text` as it is, for the voice panel: the room's new messages join the timeline; a failure is thrown on. */
  const say = useCallback(
    async (text: string) => {
      const answer = await invoke('post_room_message', { roomId, text });
      if (alive.current) merge(messagesOf(answer));
    },
    [invoke, roomId, merge],
  );

  const dismissCatchup = useCallback(() => put({ catchup: null }), [put]);

  return {
    room: held.room,
    setRoom,
    selfId,
    contract: held.contract,
    setContract,
    messages,
    hasMore: held.hasMore,
    loadingOlder: held.loadingOlder,
    loadOlder,
    refresh,
    draft: held.draft,
    setDraft,
    posting: held.posting,
    post,
    say,
    error: held.error,
    setError,
    seenAtOpening,
    unread,
    catchup: held.catchup,
    dismissCatchup,
  };
}
