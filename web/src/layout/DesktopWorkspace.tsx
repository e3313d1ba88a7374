// The signed-in desktop layout: the sidebar (the Now rail, the agent list and
// the rooms) beside the main area, which shows the open room, else the open
// conversation, else what fits the workspace as it is.
import type { ReactNode } from 'react';

import { MoreMenu } from '../account/MoreMenu';
import type { AccountState } from '../account/AccountProvider';
import type { MyAgent } from '../account/types';
import { DropOverlay } from '../chat/DropOverlay';
import { DismissButton } from '../components/ui/dismiss-button';
import type { ConversationsApi } from '../conversations/useConversations';
import { DesktopNow, NowRail, type NowAgent, type NowRailProps } from '../needsYou/NowViews';
import { nowRooms } from '../needsYou/nowInputs';
import { beginAgentDrag } from '../rooms/list/agentDrag';
import type { RoomListApi } from '../rooms/list/roomList';
import { RoomsSection } from '../rooms/list/RoomsSection';
import type { CoordRouterApi } from '../rooms/useCoordRouter';
import { AgentList } from '../roster/AgentList';
import type { AgentItem } from '../roster/merge';
import type { PrimaryModifier } from '../shortcuts';
import { Sidebar } from './Sidebar';
import type { SidebarState } from './sidebarState';
import { AgentOverview, NoAgents, PickAnAgent } from './Workspace';

export interface DesktopWorkspaceProps {
  account: Pick<AccountState, 'signedIn' | 'status' | 'errorText' | 'setErrorText' | 'openMyTeam'>;
  sidebar: SidebarState;
  agents: readonly MyAgent[];
  conv: Pick<
    ConversationsApi,
    'items' | 'selected' | 'records' | 'connecting' | 'row' | 'hasComputer' | 'hover' | 'forget' | 'newAgent'
  >;
  live: Pick<CoordRouterApi, 'openRoom' | 'roomLive'>;
  roomList: Pick<RoomListApi, 'rooms' | 'error' | 'includeArchived' | 'setIncludeArchived'>;
  /** The roster agent of the open conversation, else the one the user chose. */
  selected: MyAgent | null;
  primaryModifier: PrimaryModifier;
  /** How the command-menu shortcut is written ("Ctrl K"). */
  commandMenuKeys: string;
  needsYou: NowRailProps['visible'];
  lookup: NowRailProps['lookup'];
  nowAgents: readonly NowAgent[];
  unread: Readonly<Record<string, number>>;
  roomUnread: Readonly<Record<string, number>>;
  deckOpen: boolean;
  /** The needs-you deck over the main area, while it is open. */
  deck: ReactNode;
  /** Files are dragged over the window. */
  dropOverlay: boolean;
  /** The open room's view, or null while no room is open. */
  roomView: ReactNode;
  /** The open conversation, or null while none is shown. */
  conversation: ReactNode;
  onNow(): void;
  onOpenDeck(firstId: string | null): void;
  onOpenItem(item: AgentItem): void;
  onOpenAgent(agent: MyAgent): void;
  onOpenRoom(roomId: string): void;
  onNewRoom(): void;
  onDropOnTarget(item: AgentItem, target: string): void;
  onOpenPreferences(): void;
  onOpenCommandMenu(): void;
}

export function DesktopWorkspace({
  account,
  sidebar,
  agents,
  conv,
  live,
  roomList,
  selected,
  primaryModifier,
  commandMenuKeys,
  needsYou,
  lookup,
  nowAgents,
  unread,
  roomUnread,
  deckOpen,
  deck,
  dropOverlay,
  roomView,
  conversation,
  onNow,
  onOpenDeck,
  onOpenItem,
  onOpenAgent,
  onOpenRoom,
  onNewRoom,
  onDropOnTarget,
  onOpenPreferences,
  onOpenCommandMenu,
}: DesktopWorkspaceProps) {
  return (
    <div className="flex h-full">
      <Sidebar
        state={sidebar}
        agents={agents}
        selectedAgent={selected?.name ?? null}
        onSelectAgent={onOpenAgent}
        onOpenPreferences={onOpenPreferences}
        onOpenCommandMenu={onOpenCommandMenu}
        commandMenuKeys={commandMenuKeys}
        now={
          <NowRail
            collapsed={sidebar.collapsed}
            visible={needsYou}
            lookup={lookup}
            current={!deckOpen && !conv.selected && !selected && !live.openRoom}
            deckOpen={deckOpen}
            onNow={onNow}
            onOpenDeck={onOpenDeck}
          />
        }
        list={
          <AgentList
            items={conv.items}
            selected={live.openRoom ? null : conv.selected}
            collapsed={sidebar.collapsed}
            signedIn={account.signedIn}
            modifier={primaryModifier === 'command' ? '⌘' : 'Ctrl'}
            unread={unread}
            hasConversation={(id) => conv.records.has(id)}
            row={conv.row}
            hasComputer={conv.hasComputer}
            onOpen={onOpenItem}
            onHover={conv.hover}
            onForget={(item) => void conv.forget(item)}
            onNewAgent={conv.newAgent}
            onDragStart={(event, item) =>
              beginAgentDrag(
                event.nativeEvent,
                event.currentTarget,
                { fleetName: account.signedIn ? (item.fleetName ?? null) : null, name: item.name },
                { onTarget: (target) => onDropOnTarget(item, target) },
              )
            }
          />
        }
        rooms={
          <RoomsSection
            rooms={roomList.rooms}
            error={roomList.error}
            includeArchived={roomList.includeArchived}
            onIncludeArchived={roomList.setIncludeArchived}
            onNewRoom={onNewRoom}
            live={live.roomLive}
            unread={roomUnread}
            openRoom={live.openRoom}
            collapsed={sidebar.collapsed}
            onOpen={onOpenRoom}
          />
        }
      />
      <main className="relative flex min-w-0 flex-1 flex-col" data-testid="main-area">
        {dropOverlay && <DropOverlay />}
        <div className="absolute top-3 right-3 z-10">
          <MoreMenu />
        </div>
        {roomView ? (
          roomView
        ) : conversation ? (
          conversation
        ) : (
          <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto py-16">
            {conv.items.length === 0 ? (
              <NoAgents onOpenMyTeam={() => void account.openMyTeam()} />
            ) : selected ? (
              <AgentOverview agent={selected} />
            ) : conv.connecting === null ? (
              <DesktopNow
                visible={needsYou}
                lookup={lookup}
                agents={nowAgents}
                rooms={nowRooms(roomList.rooms, roomUnread, live.roomLive)}
                onOpenRoom={onOpenRoom}
                email={account.status?.email ?? null}
                onOpenDeck={onOpenDeck}
                onOpenAgent={onOpenAgent}
              />
            ) : (
              <PickAnAgent commandMenuKeys={commandMenuKeys} onOpenCommandMenu={onOpenCommandMenu} />
            )}
          </div>
        )}
        {deck}
        {account.errorText && (
          <div
            role="alert"
            className="mx-auto mb-4 flex max-w-md items-start gap-3 rounded-lg bg-destructive/10 px-4 py-2 text-sm text-destructive"
          >
            <span className="flex-1">{account.errorText}</span>
            <DismissButton onDismiss={() => account.setErrorText(null)} />
          </div>
        )}
      </main>
    </div>
  );
}
