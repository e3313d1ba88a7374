// The signed-in desktop layout: the sidebar (the Now rail, the agent list and
// the rooms) beside the main area, which shows the open room, else the open
// conversation, else what fits the workspace as it is.
import { useCallback, useRef, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import { MoreMenu } from '../account';
import type { AccountState } from '../model/account';
import type { MyAgent } from '../model/account';
import { DropOverlay } from '../chat/DropOverlay';
import { DismissButton } from '../components/ui/dismiss-button';
import { useConversationActions } from '../chat/actions';
import type { ConversationsApi } from '../conversations/useConversations';
import { DesktopNow, NowRail, type NowAgent, type NowRailProps } from '../needsYou/NowViews';
import { nowRooms } from '../needsYou/nowInputs';
import { beginAgentDrag } from '../roster/agentDrag';
import type { RoomListApi } from '../rooms/list/roomList';
import { RoomsSection } from '../rooms/list/RoomsSection';
import type { CoordRouterApi } from '../rooms/useCoordRouter';
import { AgentList } from '../roster/AgentList';
import type { AgentItem } from '../roster/merge';
import type { PrimaryModifier } from '../shortcuts';
import { Sidebar } from './Sidebar';
import { useSteadyRows } from './steadyRows';
import type { SidebarState } from './sidebarState';
import { RosterLoading } from '../figures/RosterLoading';
import { AgentOverview, NoAgents, PickAnAgent } from './Workspace';

export interface DesktopWorkspaceProps {
  account: Pick<AccountState, 'signedIn' | 'status' | 'errorText' | 'setErrorText' | 'openMyTeam'> & Partial<Pick<AccountState, 'rosterLoaded'>>;
  sidebar: SidebarState;
  agents: readonly MyAgent[];
  conv: Pick<ConversationsApi, 'items' | 'selected' | 'records' | 'connecting' | 'row' | 'rowInputs' | 'hasComputer' | 'hover' | 'forget' | 'newAgent'>;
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
  onNewRoom(): void;
  onDropOnTarget(item: AgentItem, target: string): void;
  /** Inside the shell: agents drag out and jump out into desktop windows of their own. */
  popOut?: boolean;
  /** A drop outside the window, at a physical screen point (null without a ghost). */
  onPopOut?(item: AgentItem, at: { x: number; y: number } | null): void;
  onThisComputer?(item: AgentItem): void;
  onJump?(item: AgentItem): void;
  /** The jump hint beside the selected row's jump button. */
  jumpHint?: ReactNode;
  onOpenPreferences(): void;
  onOpenCommandMenu(): void;
}

type SidebarProps = Pick<
  DesktopWorkspaceProps,
  | 'account'
  | 'sidebar'
  | 'agents'
  | 'conv'
  | 'live'
  | 'roomList'
  | 'selected'
  | 'primaryModifier'
  | 'commandMenuKeys'
  | 'needsYou'
  | 'lookup'
  | 'unread'
  | 'roomUnread'
  | 'deckOpen'
  | 'onNewRoom'
  | 'onDropOnTarget'
  | 'popOut'
  | 'onPopOut'
  | 'onThisComputer'
  | 'onJump'
  | 'onOpenPreferences'
  | 'onOpenCommandMenu'
>;

/** The Now rail, the agent list and the rooms. */
function DesktopSidebar(p: SidebarProps) {
  const actions = useConversationActions();
  const { account, sidebar, conv, live, roomList } = p;
  const rows = useSteadyRows(conv.items, conv.row, conv.rowInputs, conv.records, p.unread, conv.connecting);
  // The list's handlers read the latest props when called, so they are the
  // same functions for the sidebar's life and do not redraw its rows.
  const latest = useRef(p);
  latest.current = p;
  const onForget = useCallback((item: AgentItem) => void latest.current.conv.forget(item), []);
  const onJumpAny = useCallback((item: AgentItem) => latest.current.onJump?.(item), []);
  const onDragStart = useCallback((event: ReactPointerEvent<HTMLElement>, item: AgentItem) => {
    const q = latest.current;
    beginAgentDrag(
      event.nativeEvent,
      event.currentTarget,
      { fleetName: q.account.signedIn ? (item.fleetName ?? null) : null, name: item.name, castId: item.name, mood: q.conv.row(item).status.mood },
      {
        onTarget: (target) => latest.current.onDropOnTarget(item, target),
        popOut: q.popOut,
        onPopOut: (at) => latest.current.onPopOut?.(item, at),
        onThisComputer: () => latest.current.onThisComputer?.(item),
      },
    );
  }, []);
  return (
    <Sidebar
      state={sidebar}
      agents={p.agents}
      selectedAgent={p.selected?.name ?? null}
      onSelectAgent={actions.openAgent}
      onOpenPreferences={p.onOpenPreferences}
      onOpenCommandMenu={p.onOpenCommandMenu}
      commandMenuKeys={p.commandMenuKeys}
      now={
        <NowRail
          collapsed={sidebar.collapsed}
          visible={p.needsYou}
          lookup={p.lookup}
          current={!p.deckOpen && !conv.selected && !p.selected && !live.openRoom}
          deckOpen={p.deckOpen}
          onNow={actions.showNow}
          onOpenDeck={actions.openDeck}
        />
      }
      list={
        <AgentList
          items={conv.items}
          selected={live.openRoom ? null : conv.selected}
          collapsed={sidebar.collapsed}
          signedIn={account.signedIn}
          loading={account.signedIn && account.rosterLoaded === false}
          modifier={p.primaryModifier === 'command' ? '⌘' : 'Ctrl'}
          unread={rows.unread}
          hasConversation={rows.hasConversation}
          row={rows.row}
          hasComputer={conv.hasComputer}
          onOpen={actions.openItem}
          onHover={conv.hover}
          onForget={onForget}
          onNewAgent={conv.newAgent}
          popOut={p.popOut}
          onJump={p.onJump ? onJumpAny : undefined}
          onDragStart={onDragStart}
        />
      }
      rooms={
        <RoomsSection
          rooms={roomList.rooms}
          error={roomList.error}
          includeArchived={roomList.includeArchived}
          onIncludeArchived={roomList.setIncludeArchived}
          onNewRoom={p.onNewRoom}
          live={live.roomLive}
          unread={p.roomUnread}
          openRoom={live.openRoom}
          collapsed={sidebar.collapsed}
          onOpen={actions.openRoom}
          loading={account.signedIn && account.rosterLoaded === false}
        />
      }
    />
  );
}

type IdleProps = Pick<
  DesktopWorkspaceProps,
  'account' | 'conv' | 'live' | 'roomList' | 'selected' | 'commandMenuKeys' | 'needsYou' | 'lookup' | 'nowAgents' | 'roomUnread' | 'onOpenCommandMenu'
>;

/** The main area with no room and no conversation: what fits the workspace as it is. */
function IdleMain(p: IdleProps) {
  const actions = useConversationActions();
  return (
    <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto py-16">
      {p.conv.items.length === 0 && p.account.signedIn && p.account.rosterLoaded === false ? (
        <RosterLoading className="text-sm text-muted-foreground" />
      ) : p.conv.items.length === 0 ? (
        <NoAgents onOpenMyTeam={() => void p.account.openMyTeam()} />
      ) : p.selected ? (
        <AgentOverview agent={p.selected} />
      ) : p.conv.connecting === null ? (
        <DesktopNow
          visible={p.needsYou}
          lookup={p.lookup}
          agents={p.nowAgents}
          rooms={nowRooms(p.roomList.rooms, p.roomUnread, p.live.roomLive)}
          onOpenRoom={actions.openRoom}
          email={p.account.status?.email ?? null}
          onOpenDeck={actions.openDeck}
          onOpenAgent={actions.openAgent}
        />
      ) : (
        <PickAnAgent commandMenuKeys={p.commandMenuKeys} onOpenCommandMenu={p.onOpenCommandMenu} />
      )}
    </div>
  );
}

export function DesktopWorkspace(props: DesktopWorkspaceProps) {
  const { account, deck, dropOverlay, roomView, conversation } = props;
  return (
    <div className="flex h-full">
      <DesktopSidebar {...props} />
      {props.jumpHint}
      <main className="relative flex min-w-0 flex-1 flex-col" data-testid="main-area">
        {dropOverlay && <DropOverlay />}
        <div className="absolute top-3 right-3 z-10">
          <MoreMenu />
        </div>
        {roomView ? roomView : conversation ? conversation : <IdleMain {...props} />}
        {deck}
        {account.errorText && (
          <div role="alert" className="mx-auto mb-4 flex max-w-md items-start gap-3 rounded-lg bg-destructive/10 px-4 py-2 text-sm text-destructive">
            <span className="flex-1">{account.errorText}</span>
            <DismissButton onDismiss={() => account.setErrorText(null)} />
          </div>
        )}
      </main>
    </div>
  );
}
