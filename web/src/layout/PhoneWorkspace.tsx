// The signed-in phone layout: the tabs with the Now view, the room list and
// the open conversation or room over them.
import type { ReactNode } from 'react';

import { useConversationActions } from '../chat/actions';
import { nowRooms } from '../needsYou/nowInputs';
import { PhoneNow } from '../needsYou/PhoneNow';
import { nowTabCount } from '../needsYou/phoneNow';
import { totalCount } from '../rooms/router';
import { PhoneLayout } from './PhoneLayout';
import type { PhoneNav } from '../posture/phoneNav';
import type { WorkspaceModel } from './workspaceModel';
import { CoordinatorBanner, useCoordinatorWatch } from './CoordinatorBanner';

export interface PhoneWorkspaceProps {
  model: WorkspaceModel;
  nav: PhoneNav;
  /** The open agent conversation while the phone shows it, else null. */
  conversation: ReactNode;
  lastVisit: number;
}

export function PhoneWorkspace({ model, nav, conversation, lastVisit }: PhoneWorkspaceProps) {
  const actions = useConversationActions();
  const { account, agents, conv, live, roomList, rooms, needs, lookup, nowAgents, unread, roomUnread } = model;
  useCoordinatorWatch(account.signedIn);
  return (
    <>
      <CoordinatorBanner />
      <PhoneLayout
        nav={nav}
        agents={agents}
        loading={!account.rosterLoaded}
        rooms={rooms.phoneRooms}
        roomView={rooms.roomView}
        conversation={conversation}
        now={
          <PhoneNow
            visible={needs.visible}
            loaded={needs.loaded}
            lookup={lookup}
            agents={nowAgents}
            rooms={nowRooms(roomList.rooms, roomUnread, live.roomLive)}
            email={account.status?.email ?? null}
            unreadOf={(agent) => unread[conv.items.find((i) => i.fleetName === agent.name)?.id ?? ''] ?? 0}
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
        onOpenMyTeam={() => void account.openMyTeam()}
        tabUnread={{ now: nowTabCount(needs.visible, nowAgents), chats: totalCount(live.agentUnread), rooms: totalCount(roomUnread) }}
      />
    </>
  );
}
