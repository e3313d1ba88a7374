// The signed-in desktop layout: the sidebar (the Now rail, the agent list and
// the rooms) beside the main area, which shows the open room, else the open
// conversation, else what fits the workspace as it is.
import { useCallback, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import { MoreMenu } from '../account';
import type { MyAgent } from '../model/account';
import { DropOverlay } from '../chat/DropOverlay';
import { DismissButton } from '../components/ui/dismiss-button';
import { useLatest } from '../lib/useLatest';
import { useConversationActions } from '../chat/actions';
import { DesktopNow, NowRail } from '../needsYou/NowViews';
import { nowRooms } from '../needsYou/nowInputs';
import { beginAgentDrag } from '../roster/agentDrag';
import { RoomsSection } from '../rooms/list/RoomsSection';
import { AgentList } from '../roster/AgentList';
import { castIdOf, type AgentItem } from '../roster/merge';
import type { PrimaryModifier } from '../shortcuts';
import { Sidebar } from './Sidebar';
import { useSteadyRows } from './steadyRows';
import type { SidebarState } from './sidebarState';
import { RosterLoading } from '../figures/RosterLoading';
import { AgentOverview, NoAgents, PickAnAgent } from './Workspace';
import type { WorkspaceModel } from './workspaceModel';
import { CoordinatorBanner, useCoordinatorWatch } from './CoordinatorBanner';
import { useCoordinatorReachable } from '../model/coordinatorReach';
import { FailureText } from '../components/FailureNote';

export interface DesktopWorkspaceProps {
  model: WorkspaceModel;
  sidebar: SidebarState;
  /** The roster agent of the open conversation, else the one the user chose. */
  selected: MyAgent | null;
  /** The open conversation, or null while none is shown. */
  conversation: ReactNode;
  /** The needs-you deck over the main area while it is open, else null. */
  deck: ReactNode;
  /** Files are dragged over the window. */
  dropOverlay: boolean;
  primaryModifier: PrimaryModifier;
  /** How the command-menu shortcut is written ("Ctrl K"). */
  commandMenuKeys: string;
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

type SidebarProps = Omit<DesktopWorkspaceProps, 'conversation' | 'dropOverlay'>;

/** The Now rail, the agent list and the rooms. */
function DesktopSidebar(p: SidebarProps) {
  const actions = useConversationActions();
  const { sidebar } = p;
  const { account, conv, live, roomList, rooms, needs } = p.model;
  const deckOpen = p.deck != null;
  // Out of reach, the banner says it once; the rooms keep what they last had.
  const reachable = useCoordinatorReachable();
  const rows = useSteadyRows(conv.items, conv.row, conv.rowInputs, conv.records, p.model.unread, conv.connecting);
  // The list's handlers read the latest props when called, so they are the
  // same functions for the sidebar's life and do not redraw its rows.
  const latest = useLatest(p);
  const onForget = useCallback((item: AgentItem) => void latest.current.model.conv.forget(item), [latest]);
  const onJumpAny = useCallback((item: AgentItem) => latest.current.onJump?.(item), [latest]);
  const onDragStart = useCallback(
    (event: ReactPointerEvent<HTMLElement>, item: AgentItem) => {
      const q = latest.current;
      beginAgentDrag(
        event.nativeEvent,
        event.currentTarget,
        { fleetName: q.model.account.signedIn ? (item.fleetName ?? null) : null, name: item.name, castId: castIdOf(item), mood: q.model.conv.row(item).status.mood },
        {
          onTarget: (target) => latest.current.model.rooms.dropOnTarget(item, target),
          popOut: q.popOut,
          onPopOut: (at) => latest.current.onPopOut?.(item, at),
          onThisComputer: () => latest.current.onThisComputer?.(item),
        },
      );
    },
    [latest],
  );
  return (
    <Sidebar
      state={sidebar}
      agents={p.model.agents}
      selectedAgent={p.selected?.name ?? null}
      onSelectAgent={actions.openAgent}
      onOpenPreferences={p.onOpenPreferences}
      onOpenCommandMenu={p.onOpenCommandMenu}
      commandMenuKeys={p.commandMenuKeys}
      now={
        <NowRail
          collapsed={sidebar.collapsed}
          visible={needs.visible}
          lookup={p.model.lookup}
          current={!deckOpen && !conv.selected && !p.selected && !live.openRoom}
          deckOpen={deckOpen}
          onNow={actions.showNow}
          onOpenDeck={actions.openDeck}
        />
      }
      list={
        <>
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
          {/* Under the list, in its flow: the hint pushes the rooms down and covers nothing. */}
          {p.jumpHint}
        </>
      }
      rooms={
        <RoomsSection
          rooms={roomList.rooms}
          error={reachable ? roomList.error : null}
          includeArchived={roomList.includeArchived}
          onIncludeArchived={roomList.setIncludeArchived}
          onNewRoom={rooms.openNewRoom}
          live={live.roomLive}
          unread={p.model.roomUnread}
          openRoom={live.openRoom}
          collapsed={sidebar.collapsed}
          onOpen={actions.openRoom}
          loading={account.signedIn && account.rosterLoaded === false}
        />
      }
    />
  );
}

type IdleProps = Pick<DesktopWorkspaceProps, 'model' | 'selected' | 'commandMenuKeys' | 'onOpenCommandMenu'>;

/** The main area with no room and no conversation: what fits the workspace as it is. */
function IdleMain(p: IdleProps) {
  const actions = useConversationActions();
  const { account, conv, live, roomList, needs } = p.model;
  return (
    <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto py-16">
      {conv.items.length === 0 && account.signedIn && account.rosterLoaded === false ? (
        <RosterLoading className="text-sm text-muted-foreground" />
      ) : conv.items.length === 0 ? (
        <NoAgents onOpenMyTeam={() => void account.openMyTeam()} />
      ) : p.selected ? (
        <AgentOverview agent={p.selected} />
      ) : conv.connecting === null ? (
        <DesktopNow
          visible={needs.visible}
          lookup={p.model.lookup}
          agents={p.model.nowAgents}
          rooms={nowRooms(roomList.rooms, p.model.roomUnread, live.roomLive)}
          onOpenRoom={actions.openRoom}
          email={account.status?.email ?? null}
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
  const { deck, dropOverlay, conversation } = props;
  const { account, rooms } = props.model;
  useCoordinatorWatch(account.signedIn);
  return (
    <div className="flex h-full">
      <CoordinatorBanner />
      <DesktopSidebar {...props} />
      <main className="relative flex min-w-0 flex-1 flex-col" data-testid="main-area">
        {dropOverlay && <DropOverlay />}
        <div className="absolute top-3 right-3 z-10">
          <MoreMenu />
        </div>
        {rooms.roomView ? rooms.roomView : conversation ? conversation : <IdleMain {...props} />}
        {deck}
        {account.errorText && (
          <div role="alert" className="mx-auto mb-4 flex max-w-md items-start gap-3 rounded-lg bg-destructive/10 px-4 py-2 text-sm text-destructive">
            <FailureText className="min-w-0 flex-1" text={account.errorText} />
            <DismissButton onDismiss={() => account.setErrorText(null)} />
          </div>
        )}
      </main>
    </div>
  );
}
