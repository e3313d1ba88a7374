// The state of one open room view: the room and its merged messages, the
// paging back in time, the draft and its posting, the single error line,
// the seen mark and the catch-up summary. A view lives for one room only.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { invoke as bridgeInvoke, errorText, type Invoke } from '../../bridge';
import { reportUiSignal } from '../../signals';
import type { RoomTyping } from '../presence';
import type { RoomLiveRecord } from '../roomLive';
import { raiseSeenMark, readSeenMark } from './seenMark';
import {
  CATCHUP_MIN_UNREAD,
  catchupBullets,
  highestId,
  isObj,
  mergeMessages,
  unreadOf,
  type Json,
  type RoomMsg,
  type Unread,
} from './timeline';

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

export function useRoomView(d: RoomViewDeps): RoomViewState {
  const { roomId } = d;
  const depsRef = useRef(d);
  depsRef.current = d;
  const invoke = useCallback(<T,>(cmd: string, args?: object) => (depsRef.current.invoke ?? bridgeInvoke)<T>(cmd, args), []);

  const [room, setRoom] = useState<Json | null>(null);
  const [selfId, setSelfId] = useState('');
  const [contract, setContract] = useState<Json | null>(null);
  const [messages, setMessages] = useState<readonly RoomMsg[]>([]);
  const [cursor, setCursor] = useState<unknown>(null);
  const [hasMore, setHasMore] = useState(false);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [draft, setDraftState] = useState('');
  const [posting, setPosting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [seenAtOpening] = useState(() => readSeenMark(roomId));
  const [catchup, setCatchup] = useState<string[] | null>(null);

  const alive = useRef(true);
  const draftRef = useRef('');
  const postingRef = useRef(false);
  const olderRef = useRef(false);
  const catchupAsked = useRef(false);
  const pagingRef = useRef<{ cursor: unknown; hasMore: boolean }>({ cursor: null, hasMore: false });
  pagingRef.current = { cursor, hasMore };

  const merge = useCallback((incoming: readonly RoomMsg[]) => setMessages((held) => mergeMessages(held, incoming)), []);

  const readRoom = useCallback(async () => {
    try {
      const answer = await invoke<unknown>('get_room', { roomId });
      if (!alive.current || !isObj(answer)) return;
      if (isObj(answer.room)) setRoom(answer.room);
      setSelfId(typeof answer.self_member_id === 'string' ? answer.self_member_id : '');
      if (answer.contract !== undefined) setContract(isObj(answer.contract) ? answer.contract : null);
    } catch {
      // A failed read leaves the view as it was.
    }
  }, [invoke, roomId]);

  const readNewest = useCallback(
    async (first: boolean) => {
      try {
        const answer = await invoke<unknown>('get_room_messages', { roomId });
        if (!alive.current) return;
        merge(messagesOf(answer));
        if (first && isObj(answer)) {
          setCursor(answer.next_before ?? null);
          setHasMore(answer.has_more === true);
        }
      } catch {
        // The next refresh tries again.
      }
    },
    [invoke, roomId, merge],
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
      depsRef.current.clearLive();
    };
  }, [readRoom, readNewest, refresh]);

  const loadOlder = useCallback(async (): Promise<boolean> => {
    const { cursor: before, hasMore: more } = pagingRef.current;
    if (olderRef.current || !more || before === null || before === undefined) return false;
    olderRef.current = true;
    setLoadingOlder(true);
    try {
      const answer = await invoke<unknown>('get_room_messages', { roomId, before });
      if (!alive.current) return false;
      const older = messagesOf(answer);
      if (older.length > 0) setMessages((held) => mergeMessages(older, held));
      if (isObj(answer)) {
        setCursor(answer.next_before ?? null);
        setHasMore(answer.has_more === true);
      }
      return older.length > 0;
    } catch {
      return false;
    } finally {
      olderRef.current = false;
      if (alive.current) setLoadingOlder(false);
    }
  }, [invoke, roomId]);

  // Live messages the root delivered, taken over and then dropped from the record.
  const finals = d.live?.finals;
  useEffect(() => {
    if (!finals || finals.length === 0) return;
    merge(finals as unknown as RoomMsg[]);
    depsRef.current.drainFinals(finals.length);
  }, [finals, merge]);

  const liveRoom = d.live?.room;
  useEffect(() => {
    if (liveRoom) setRoom(liveRoom);
  }, [liveRoom]);

  const liveContract = d.live?.contract;
  useEffect(() => {
    if (liveContract !== undefined) setContract(isObj(liveContract) ? liveContract : null);
  }, [liveContract]);

  const transcriptEvents = d.transcriptEvents;
  useEffect(() => merge(transcriptEvents), [transcriptEvents, merge]);

  // The seen mark follows what the user has in front of them, and never goes down.
  useEffect(() => {
    if (!(depsRef.current.visible ?? documentVisible)()) return;
    const top = highestId(messages);
    if (top !== null) raiseSeenMark(roomId, top);
  }, [messages, roomId]);

  const unread = useMemo(() => unreadOf(messages, seenAtOpening, selfId), [messages, seenAtOpening, selfId]);

  useEffect(() => {
    if (seenAtOpening === null || unread.count < CATCHUP_MIN_UNREAD || catchupAsked.current) return;
    catchupAsked.current = true;
    invoke<unknown>('room_catchup', { roomId, since: seenAtOpening })
      .then((answer) => alive.current && setCatchup(catchupBullets(answer)))
      .catch(() => undefined);
  }, [unread.count, seenAtOpening, invoke, roomId]);

  const setDraft = useCallback((text: string) => {
    draftRef.current = text;
    setDraftState(text);
    depsRef.current.typing?.draftChanged(text);
  }, []);

  const post = useCallback(async () => {
    const written = draftRef.current;
    const text = written.trim();
    if (!text || postingRef.current) return;
    draftRef.current = '';
    setDraftState('');
    depsRef.current.typing?.stop();
    postingRef.current = true;
    setPosting(true);
    setError(null);
    try {
      const answer = await invoke<unknown>('post_room_message', { roomId, text });
      if (alive.current) merge(messagesOf(answer));
    } catch (failure) {
      reportUiSignal('client.room.post_failed', 'error');
      if (!alive.current) return;
      setError(errorText(failure, { record: 'detail' }));
      // The words come back unless the user has started a new message meanwhile.
      if (draftRef.current.trim() === '') {
        draftRef.current = written;
        setDraftState(written);
      }
    } finally {
      postingRef.current = false;
      if (alive.current) setPosting(false);
    }
  }, [invoke, roomId, merge]);

  const dismissCatchup = useCallback(() => setCatchup(null), []);

  return {
    room,
    setRoom,
    selfId,
    contract,
    setContract,
    messages,
    hasMore,
    loadingOlder,
    loadOlder,
    refresh,
    draft,
    setDraft,
    posting,
    post,
    error,
    setError,
    seenAtOpening,
    unread,
    catchup,
    dismissCatchup,
  };
}
