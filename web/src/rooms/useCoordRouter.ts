// The main window's live workspace state: it listens to the coordinator
// stream for the life of the page and routes every frame (see router.ts),
// holds the unread counts, the invitation, the desktop jump and the room
// live records, and runs the presence and typing reports while signed in.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { AccountState, MyAgent } from '../model/account';
import { onSignedOut } from '../model/lifecycle';
import { invoke, listen } from '../bridge';
import { readSetupPresence } from '../connectionSetup';
import { notifyReply } from '../conversations/notify';
import type { ConversationsApi } from '../conversations/useConversations';
import { coalescedBy } from '../lib/coalesce';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { useLatest } from '../lib/useLatest';
import { deviceId, prefsStore } from '../storage';
import { rosterRowFor, trimUrl } from '../roster/merge';
import { desktopJumpStep } from './desktopJump';
import { browserEvents, mainView, MainTyping, RoomTyping, startMainPresence, startRoomPresence } from './presence';
import type { Json, RoomLiveMap } from './roomLive';
import { RoomStore } from './roomStore';
import { agentNameOfUrl, bumpCount, dropCounts, InviteSlot, routeFrame, zeroCount, type DesktopJump, type Invite, type RouterHost, type RouterState } from './router';

type Counts = Readonly<Record<string, number>>;

export interface CoordRouterDeps {
  account: AccountState;
  conv: ConversationsApi;
  /** The page runs as the desktop client in the shell. */
  desktopClient: boolean;
  platformOs: string;
  /** The conversation mirrors of turns that run on other devices. */
  mirrors?: { chatEvent(frame: Json): void; reconcile(): void };
  reloadNeedsYou?: () => void;
  reloadJobs?: () => void;
  loadRooms?: () => void;
  /** A room event changes the room list's entry with this id in place. */
  patchRoomEntry?: (roomId: string, patch: (entry: Json) => Json) => void;
  /** The agent tools panel on its desktop tab; `newAttempt` raises the setup version. */
  openSetupDesktop?: (newAttempt: boolean) => void;
  /** Shows an agent's desktop (a desktop jump). */
  openDesktop?: (agent: MyAgent) => void;
  toast?: (text: string) => void;
}

export interface CoordRouterApi {
  roomUnread: Counts;
  agentUnread: Counts;
  invite: Invite | null;
  clearInvite(): void;
  desktopJump: DesktopJump | null;
  clearDesktopJump(): void;
  roomLive: RoomLiveMap;
  rooms: RoomStore;
  openRoom: string | null;
  setOpenRoom(roomId: string | null): void;
  /** The unread count the sidebar shows for an agent row. */
  agentBadge(key: string, agentName: string | null | undefined): number;
  /** Opening a conversation reads its messages. */
  conversationOpened(key: string, agentName: string | null | undefined): void;
  /** Every change of a conversation's draft. */
  draftChanged(key: string, draft: string): void;
  /** The composer sent its draft and already reported the end of typing. */
  draftSent(): void;
  roomTyping: RoomTyping | null;
}

export function useCoordRouter(deps: CoordRouterDeps): CoordRouterApi {
  const [roomUnread, setRoomUnread] = useState<Counts>({});
  const [agentUnread, setAgentUnread] = useState<Counts>({});
  const [invite, setInvite] = useState<Invite | null>(null);
  const [desktopJump, setDesktopJump] = useState<DesktopJump | null>(null);
  const [roomLive, setRoomLive] = useState<RoomLiveMap>(() => new Map());
  // The open room is read by the stream's handlers and the presence reports
  // as it is now, and drawn by the views: one store for both.
  const [openRoomStore] = useState(() => snapshotStore<string | null>(null));
  const openRoom = useSnapshot(openRoomStore);
  const [roomTyping, setRoomTyping] = useState<RoomTyping | null>(null);

  const depsRef = useLatest(deps);
  const routerState = useRef<RouterState>({ setupAttemptKey: '' });

  const conversationKeyFor = (name: string): string | undefined => {
    const { account, conv } = depsRef.current;
    const row = account.agents.find((a) => a.name === name);
    for (const key of conv.records.keys()) {
      if (row && trimUrl(key) === trimUrl(row.url)) return key;
      if (!row && agentNameOfUrl(trimUrl(key)) === name && /\/a\/[^/]+$/.test(trimUrl(key))) return key;
    }
    return undefined;
  };
  const coordinatorName = useCallback(
    (key: string | null): string | null => {
      if (!key) return null;
      const row = rosterRowFor(depsRef.current.account.agents, key);
      if (row) return row.name;
      const name = agentNameOfUrl(trimUrl(key));
      return name !== trimUrl(key) ? name : null;
    },
    [depsRef],
  );

  const inviteSlot = useRef<InviteSlot | null>(null);
  inviteSlot.current ??= new InviteSlot(setInvite);
  const store = useRef<RoomStore | null>(null);
  store.current ??= new RoomStore({
    invoke,
    now: () => Date.now(),
    bumpRoomUnread: (id) => setRoomUnread((m) => bumpCount(m, id)),
    patchRoomEntry: (id, patch) => depsRef.current.patchRoomEntry?.(id, patch),
    loadRooms: () => depsRef.current.loadRooms?.(),
    transcript: (frame) => window.dispatchEvent(new CustomEvent('corvane:transcript', { detail: frame })),
    changed: setRoomLive,
  });
  // An agent's messages in a thread each ask for its history; a burst costs two reads.
  const [refreshHistory] = useState(() => coalescedBy((key: string) => depsRef.current.conv.refreshHistory(key).catch(() => undefined)));
  const typing = useRef<MainTyping | null>(null);
  typing.current ??= new MainTyping(invoke, deviceId);

  const host: RouterHost = {
    now: () => Date.now(),
    desktopClient: () => depsRef.current.desktopClient,
    openRoom: () => openRoomStore.get(),
    selectedConversation: () => depsRef.current.conv.selected,
    conversationKeyFor,
    rosterUrlFor: (name) => depsRef.current.account.agents.find((a) => a.name === name)?.url,
    setDesktopJump,
    reloadNeedsYou: () => depsRef.current.reloadNeedsYou?.(),
    reloadJobs: () => depsRef.current.reloadJobs?.(),
    bumpRoomUnread: (id) => setRoomUnread((m) => bumpCount(m, id)),
    bumpAgentUnread: (key) => setAgentUnread((m) => bumpCount(m, key)),
    clearRoomUnread: (id) => setRoomUnread((m) => zeroCount(m, id)),
    clearAgentUnread: (keys) => setAgentUnread((m) => dropCounts(m, keys)),
    notify: (title, body) => void notifyReply({ invoke, enabled: () => prefsStore.get().notifyReplyDone, focused: () => document.hasFocus() }, title, body),
    refreshConversation: (key) => void refreshHistory(key),
    markInboxRead: (agent) => void invoke('mark_inbox_read', { agent }).catch(() => undefined),
    reachOut: (name, eventId, message) => depsRef.current.conv.addReachOut(name, eventId, message),
    setInvite: (i) => inviteSlot.current!.set(i),
    // The conversations keep agent presence from the same stream themselves.
    setAgentPresence: () => undefined,
    openSetupDesktop: (fresh) => depsRef.current.openSetupDesktop?.(fresh),
    historyErased: (agent, cutoff) => depsRef.current.conv.applyRetentionCutoff(agent, cutoff, true),
    chatEvent: (frame) => depsRef.current.mirrors?.chatEvent(frame),
    reconcileLiveChatTurns: () => depsRef.current.mirrors?.reconcile(),
    loadOpenRoom: (id, reconnect) => void store.current!.loadOpenRoom(id, reconnect),
    roomEvent: (frame, open) => store.current!.apply(frame, open),
  };
  const hostRef = useLatest(host);

  // One listener for the life of the page.
  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    void listen<unknown>('coord://stream', (e) => routeFrame(e.payload, hostRef.current, routerState.current))
      .then((off) => (alive ? (stop = off) : off()))
      .catch(() => undefined);
    return () => {
      alive = false;
      stop?.();
      inviteSlot.current?.dispose();
      store.current?.dispose();
    };
  }, [hostRef]);

  useEffect(
    () =>
      onSignedOut(() => {
        setAgentUnread({});
        typing.current?.stop();
      }),
    [],
  );

  // The main window's presence while signed in, read afresh at every send.
  const signedIn = deps.account.signedIn;
  useEffect(() => {
    if (!signedIn) return;
    return startMainPresence(invoke, browserEvents(), () => {
      const { conv, platformOs } = depsRef.current;
      const room = openRoomStore.get();
      const key = room ? null : conv.selected;
      const agent = coordinatorName(key);
      const contextId = key ? (conv.records.get(key)?.contextId ?? null) : null;
      return {
        deviceId: deviceId(),
        agent: key ? agent : null,
        contextId: key ? contextId : null,
        platform: platformOs,
        view: mainView(room !== null, key !== null, null),
        setup: agent ? readSetupPresence(agent, contextId) : null,
      };
    });
  }, [signedIn, openRoomStore, depsRef, coordinatorName]);

  // Another conversation ends the typing reported to the previous one.
  const selected = deps.conv.selected;
  useEffect(() => () => typing.current?.stop(), [selected]);

  // The open room's presence and typing live exactly as long as it is open.
  useEffect(() => {
    if (!openRoom || !signedIn) {
      setRoomTyping(null);
      return;
    }
    const t = new RoomTyping(invoke, openRoom, deviceId);
    setRoomTyping(t);
    return startRoomPresence(invoke, browserEvents(), openRoom, deviceId, t);
  }, [openRoom, signedIn]);

  // A desktop jump waits for the sign-in and the roster, then shows the agent's desktop.
  const ready = deps.account.signedIn && deps.account.rosterLoaded;
  const agents = deps.account.agents;
  useEffect(() => {
    if (!desktopJump) return;
    const step = desktopJumpStep(desktopJump, Date.now(), ready, agents);
    if (step.kind === 'wait') return;
    setDesktopJump(null);
    if (step.kind === 'open') depsRef.current.openDesktop?.(step.agent);
    else if (step.kind === 'missing') depsRef.current.toast?.(step.text);
  }, [desktopJump, ready, agents, depsRef]);

  const setOpenRoom = useCallback(
    (roomId: string | null) => {
      openRoomStore.set(roomId);
      if (!roomId) return;
      setRoomUnread((m) => zeroCount(m, roomId));
      void invoke('mark_inbox_read', { roomId }).catch(() => undefined);
      void store.current!.loadOpenRoom(roomId, false);
    },
    [openRoomStore],
  );

  const agentBadge = useCallback((key: string, name: string | null | undefined) => (agentUnread[key] ?? 0) + (name && name !== key ? (agentUnread[name] ?? 0) : 0), [agentUnread]);

  const conversationOpened = useCallback((key: string, name: string | null | undefined) => {
    // The inbox marks the conversation read with the coordinator.
    setAgentUnread((m) => dropCounts(m, name ? [key, name] : [key]));
  }, []);

  const draftChanged = useCallback(
    (key: string, draft: string) => {
      const { conv } = depsRef.current;
      typing.current!.report(coordinatorName(key), conv.records.get(key)?.contextId ?? null, draft);
    },
    [coordinatorName, depsRef],
  );

  return useMemo(
    () => ({
      roomUnread,
      agentUnread,
      invite,
      clearInvite: () => inviteSlot.current!.clear(),
      desktopJump,
      clearDesktopJump: () => setDesktopJump(null),
      roomLive,
      rooms: store.current!,
      openRoom,
      setOpenRoom,
      agentBadge,
      conversationOpened,
      draftChanged,
      draftSent: () => typing.current!.forget(),
      roomTyping,
    }),
    [roomUnread, agentUnread, invite, desktopJump, roomLive, openRoom, setOpenRoom, agentBadge, conversationOpened, draftChanged, roomTyping],
  );
}
