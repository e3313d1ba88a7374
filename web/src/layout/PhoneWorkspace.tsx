// The signed-in phone layout: the tabs with the Now view, the room list and
// the open conversation or room over them.
import type { ReactNode } from 'react';

import type { MyAgent } from '../model/account';
import { useConversationActions } from '../chat/actions';
import type { NeedsYouApi } from '../needsYou/useNeedsYou';
import type { NowAgent, NowRailProps } from '../needsYou/NowViews';
import { nowRooms } from '../needsYou/nowInputs';
import { PhoneNow } from '../needsYou/PhoneNow';
import { nowTabCount } from '../needsYou/phoneNow';
import type { PhoneRooms } from '../rooms/list/PhoneRoomRows';
import type { RoomEntry } from '../rooms/list/rooms';
import { totalCount } from '../rooms/router';
import type { CoordRouterApi } from '../rooms/useCoordRouter';
import type { AgentItem } from '../roster/merge';
import { PhoneLayout } from './PhoneLayout';
import type { PhoneNav } from '../posture/phoneNav';

export interface PhoneWorkspaceProps {
  nav: PhoneNav;
  agents: readonly MyAgent[];
  /** The merged agent list, whose rows carry the unread counts. */
  items: readonly AgentItem[];
  email: string | null;
  needs: Pick<NeedsYouApi, 'visible' | 'loaded' | 'decide'>;
  lookup: NowRailProps['lookup'];
  nowAgents: readonly NowAgent[];
  rooms: PhoneRooms;
  roomEntries: readonly RoomEntry[];
  live: Pick<CoordRouterApi, 'roomLive' | 'agentUnread'>;
  unread: Readonly<Record<string, number>>;
  roomUnread: Readonly<Record<string, number>>;
  /** The open room's view, or null while no room is open. */
  roomView: ReactNode;
  /** The open agent conversation while the phone shows it, else null. */
  conversation: ReactNode;
  lastVisit: number;
  /** Signed in and the roster has not answered yet. */
  loading?: boolean;
  onOpenMyTeam(): void;
}

export function PhoneWorkspace({
  nav,
  agents,
  items,
  email,
  needs,
  lookup,
  nowAgents,
  rooms,
  roomEntries,
  live,
  unread,
  roomUnread,
  roomView,
  conversation,
  lastVisit,
  loading,
  onOpenMyTeam,
}: PhoneWorkspaceProps) {
  const actions = useConversationActions();
  return (
    <PhoneLayout
      nav={nav}
      agents={agents}
      loading={loading}
      rooms={rooms}
      roomView={roomView}
      conversation={conversation}
      now={
        <PhoneNow
          visible={needs.visible}
          loaded={needs.loaded}
          lookup={lookup}
          agents={nowAgents}
          rooms={nowRooms(roomEntries, roomUnread, live.roomLive)}
          email={email}
          unreadOf={(agent) => unread[items.find((i) => i.fleetName === agent.name)?.id ?? ''] ?? 0}
          decide={needs.decide}
          toast={actions.toast}
          onOpenDeck={actions.openDeck}
          onOpenAgent={actions.openAgent}
          onOpenRoom={actions.openRoom}
          onSelectTab={nav.selectTab}
        />
      }
      lastVisit={lastVisit}
      onOpenAgent={actions.openAgent}
      onOpenMyTeam={onOpenMyTeam}
      tabUnread={{ now: nowTabCount(needs.visible, nowAgents), chats: totalCount(live.agentUnread), rooms: totalCount(roomUnread) }}
    />
  );
}
