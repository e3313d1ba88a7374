// The page root's rooms: the open-room operation every way into a room goes
// through, leaving a room, agents dropped onto rooms, and what both layouts
// show of the room list and the open room.
import { useCallback, useEffect, useState, type ReactNode } from 'react';

import type { MyAgent } from '../../model/account';
import { invoke } from '../../bridge';
import type { ConversationsApi } from '../../conversations/useConversations';
import { useLatest } from '../../lib/useLatest';
import type { PhoneNav } from '../../posture/phoneNav';
import type { AgentItem } from '../../roster/merge';
import { setRoomOpener } from '../../work';
import type { CoordRouterApi } from '../useCoordRouter';
import { RoomView } from '../view/RoomView';
import { dropAgent, type DropHost } from './drop';
import { NewRoomDialog } from './NewRoomDialog';
import { useRoomOpenEvents } from './openEvents';
import type { PhoneRooms } from './PhoneRoomRows';
import type { RoomListApi } from './roomList';

type Live = Pick<CoordRouterApi, 'openRoom' | 'setOpenRoom' | 'roomLive' | 'roomTyping' | 'rooms'>;

/** The open room gives way: an agent conversation or the Now view is shown instead. */
export function useClearOpenRoom(live: Pick<CoordRouterApi, 'setOpenRoom'>, phoneNav: PhoneNav): () => void {
  return useCallback(() => {
    live.setOpenRoom(null);
    if (phoneNav.conversation?.kind === 'room') phoneNav.closeConversation();
  }, [live, phoneNav]);
}

export interface RoomsRootDeps {
  signedIn: boolean;
  phone: boolean;
  phoneNav: PhoneNav;
  live: Live;
  conv: Pick<ConversationsApi, 'deselect'>;
  inbox: { roomOpened(roomId: string): void };
  roomList: RoomListApi;
  roomUnread: Readonly<Record<string, number>>;
  agents: readonly MyAgent[];
  notice: DropHost['notice'];
  /** A room took the main area: the needs-you deck and the chosen roster agent give way. */
  roomShown(): void;
  clearOpenRoom(): void;
  openAgent(agent: MyAgent): void;
  /** Opens the agent's conversation with one of its apps in the Apps tool. */
  openAgentApp?(agent: MyAgent, slug: string): void;
}

export interface RoomsRoot {
  /** Shows a room in the main area; opening the open room again reads it afresh. */
  openRoom(roomId: string): void;
  /** An agent of the list dropped on the new-room box or a room row. */
  dropOnTarget(item: AgentItem, target: string): void;
  openNewRoom(): void;
  /** The phone's room list with what its rows show and do. */
  phoneRooms: PhoneRooms;
  /** The open room's view, or null while no room is open. */
  roomView: ReactNode;
  newRoomDialog: ReactNode;
}

export function useRoomsRoot(deps: RoomsRootDeps): RoomsRoot {
  const { signedIn, phone, phoneNav, live, conv, inbox, roomList, roomUnread, agents, notice, clearOpenRoom, openAgent } = deps;
  const [newRoomOpen, setNewRoomOpen] = useState(false);

  const openRoom = (roomId: string) => {
    phoneNav.openConversation({ kind: 'room', id: roomId });
    deps.roomShown();
    conv.deselect();
    inbox.roomOpened(roomId);
    live.setOpenRoom(roomId);
  };
  const openRoomLatest = useLatest(openRoom);
  const openRoomById = useCallback((roomId: string) => openRoomLatest.current(roomId), [openRoomLatest]);
  useEffect(() => {
    setRoomOpener(openRoomById);
    return () => setRoomOpener(null);
  }, [openRoomById]);
  useRoomOpenEvents(openRoomById);
  /** The room view is done: the room was closed, archived or deleted, or the user went back. */
  const leaveRoom = () => {
    clearOpenRoom();
    void roomList.load();
  };
  // Leaving a phone room conversation any way (back, another tab) leaves the room.
  const navRoom = phoneNav.conversation?.kind === 'room' ? phoneNav.conversation.id : null;
  useEffect(() => {
    if (phone && live.openRoom && navRoom !== live.openRoom) live.setOpenRoom(null);
  }, [phone, navRoom, live]);
  const dropOnTarget = (item: AgentItem, target: string) => {
    if (!item.fleetName) return;
    const host = { invoke, roster: agents, loadRooms: () => void roomList.load(), openRoom: openRoomById, notice };
    void dropAgent(host, { name: item.fleetName, display: item.name }, target);
  };
  const openNewRoom = () => setNewRoomOpen(true);

  const phoneRooms: PhoneRooms = {
    rooms: roomList.rooms,
    error: roomList.error,
    live: live.roomLive,
    unread: roomUnread,
    onOpen: openRoomById,
    onNewRoom: openNewRoom,
  };
  // The open room's view, made afresh for every room opened.
  const shownRoom = live.openRoom;
  const roomView = shownRoom ? (
    <RoomView
      key={shownRoom}
      roomId={shownRoom}
      phone={phone}
      onBack={phone ? leaveRoom : undefined}
      roster={agents}
      live={live.roomLive.get(shownRoom)}
      typing={live.roomTyping}
      clearLive={() => live.rooms.clear(shownRoom)}
      drainFinals={(count) => live.rooms.drainFinals(shownRoom, count)}
      stopTurn={(turnSeq, speakerId) => live.rooms.stop(shownRoom, turnSeq, speakerId)}
      closed={leaveRoom}
      changed={() => void roomList.load()}
      openApp={(agentName, app) => {
        const agent = agents.find((a) => a.name === agentName);
        const slug = app && typeof app === 'object' ? (app as { slug?: unknown }).slug : undefined;
        if (!agent) leaveRoom();
        else if (typeof slug === 'string' && deps.openAgentApp) deps.openAgentApp(agent, slug);
        else openAgent(agent);
      }}
      toast={notice}
    />
  ) : null;
  const newRoomDialog = signedIn ? (
    <NewRoomDialog
      open={newRoomOpen}
      onOpenChange={setNewRoomOpen}
      roster={agents}
      onCreated={(roomId) => {
        void roomList.load();
        if (roomId) openRoomById(roomId);
      }}
    />
  ) : null;

  return { openRoom: openRoomById, dropOnTarget, openNewRoom, phoneRooms, roomView, newRoomDialog };
}
