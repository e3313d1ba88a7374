import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { DismissButton } from './components/ui/dismiss-button';
import { AccountProvider, useAccount } from './account/AccountProvider';
import { AgentSettingsSheet, CommitNotices, settingsCommitQueue } from './agentSettings';
import { KeyringNotice } from './account/KeyringNotice';
import { MoreMenu } from './account/MoreMenu';
import { SignInScreen } from './account/SignInScreen';
import type { MyAgent } from './account/types';
import { useLinkIntake } from './account/useLinkIntake';
import { invoke, windowLabel } from './bridge';
import { CommandMenu } from './commandMenu/CommandMenu';
import { agentEntries } from './commandMenu/agentEntries';
import { Spinner } from './components/ui/spinner';
import { TooltipProvider } from './components/ui/tooltip';
import { Notices, useNotices } from './layout/Notices';
import { PhoneLayout } from './layout/PhoneLayout';
import { usePhoneNav } from './layout/phoneNav';
import { Sidebar } from './layout/Sidebar';
import { useSidebarState } from './layout/sidebarState';
import { useLayout } from './layout/useLayout';
import { AgentOverview, NoAgents, PickAnAgent } from './layout/Workspace';
import { usePlatform } from './platform';
import { PreferencesDialog } from './preferences/PreferencesDialog';
import { useLastVisit } from './prefs/lastVisit';
import { OpenConversation, useConversationMount } from './chat/OpenConversation';
import { useConversations } from './conversations/useConversations';
import { useDroppedFiles } from './conversations/useDroppedFiles';
import { DropOverlay } from './chat/DropOverlay';
import { totalCount } from './rooms/router';
import { useCoordRouter } from './rooms/useCoordRouter';
import {
  beginAgentDrag,
  dropAgent,
  mainRoomList,
  NewRoomDialog,
  roomMenuEntries,
  RoomsSection,
  useRoomList,
  useRoomOpenEvents,
  type PhoneRooms,
} from './rooms/list';
import { RoomView } from './rooms/view/RoomView';
import { setRoomOpener } from './work/jobList';
import { AgentList } from './roster/AgentList';
import { rosterRowFor, trimUrl, type AgentItem } from './roster/merge';
import { useShortcuts, type PrimaryModifier } from './shortcuts';
import { useReturnFocus } from './layout/returnFocus';
import { DeckHost } from './needsYou/DeckHost';
import { useInbox } from './needsYou/inbox';
import { agentLookup, findAgent } from './needsYou/lookup';
import { DesktopNow, NowRail } from './needsYou/NowViews';
import { nowAgents, nowRooms } from './needsYou/nowInputs';
import { PhoneNow } from './needsYou/PhoneNow';
import { nowTabCount } from './needsYou/phoneNow';
import { useNeedsYou } from './needsYou/useNeedsYou';

function Waiting() {
  return (
    <div className="flex h-full items-center justify-center" data-testid="status-waiting">
      <Spinner label="Loading" size={28} />
    </div>
  );
}

/** A web-console page in the system browser; a failure leaves the page as it was. */
function openConsolePath(path: string) {
  void (async () => {
    const base = await invoke<string>('console_base_url');
    await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/+$/, '')}${path}` });
  })().catch(() => undefined);
}

function MainView() {
  const account = useAccount();
  const platform = usePlatform();
  const mobile = platform.mobile || account.isMobile;
  const layout = useLayout({ mobile, signedIn: account.signedIn });
  const lastVisit = useLastVisit();
  const sidebar = useSidebarState();
  const phoneNav = usePhoneNav();
  const { notices, show: notice, dismiss } = useNotices();

  const [selectedAgent, setSelectedAgent] = useState<string | null>(null);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [commandMenuOpen, setCommandMenuOpen] = useState(false);
  const [needsYouOpen, setNeedsYouOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  useReturnFocus(commandMenuOpen);
  useReturnFocus(needsYouOpen);
  useReturnFocus(preferencesOpen);

  const primaryModifier: PrimaryModifier = platform.primaryModifier === 'command' ? 'command' : 'control';
  const commandMenuKeys = primaryModifier === 'command' ? '⌘ K' : 'Ctrl K';
  const agents = account.agents;
  const phone = layout.phoneLayout;
  const conv = useConversations(account, notice);
  const drops = useDroppedFiles(conv.selected, conv.update);
  const [deckFirst, setDeckFirst] = useState<string | null>(null);
  const openDeck = useCallback((firstId: string | null) => {
    setDeckFirst(firstId);
    setNeedsYouOpen(true);
  }, []);
  const needs = useNeedsYou({
    signedIn: account.signedIn,
    identityKey: account.identityKey,
    attention: !mobile && windowLabel() !== undefined,
    onOpenDeck: () => openDeck(null),
  });
  const lookup = useMemo(() => agentLookup(agents), [agents]);
  const roomList = useRoomList(account.signedIn);
  const live = useCoordRouter({
    account,
    conv,
    reloadNeedsYou: () => void needs.reload(),
    desktopClient: !mobile && windowLabel() !== undefined,
    platformOs: platform.os,
    mirrors: conv.mirrors,
    openDesktop: (agent) => setSelectedAgent(agent.name),
    toast: notice,
    loadRooms: () => void mainRoomList.reload(),
    patchRoomEntry: mainRoomList.patch,
  });
  const inbox = useInbox({
    signedIn: account.signedIn,
    context: () => ({
      openRoomId: live.openRoom,
      isSelectedAgent: (name) => !!conv.selected && rosterRowFor(agents, conv.selected)?.name === name,
    }),
    addReachOut: conv.addReachOut,
  });
  // A row's badge: the replies counted by its conversation and the stream's messages.
  const unread = useMemo(() => {
    const out: Record<string, number> = {};
    for (const i of conv.items)
      out[i.id] =
        (conv.unread[i.id] ?? 0) +
        live.agentBadge(i.id, i.fleetName) +
        (inbox.agentUnread[i.id] ?? 0) +
        (i.fleetName ? (inbox.agentUnread[i.fleetName] ?? 0) : 0);
    return out;
  }, [conv.items, conv.unread, live, inbox.agentUnread]);
  // A room's count: the stream's where it has one, else the inbox's.
  const roomUnread = useMemo(() => ({ ...inbox.roomUnread, ...live.roomUnread }), [inbox.roomUnread, live.roomUnread]);
  const [newRoomOpen, setNewRoomOpen] = useState(false);
  /** The open room gives way: an agent conversation or the Now view is shown instead. */
  const clearOpenRoom = useCallback(() => {
    live.setOpenRoom(null);
    if (phoneNav.conversation?.kind === 'room') phoneNav.closeConversation();
  }, [live, phoneNav]);

  // Signing out forgets which agent was open.
  useEffect(() => {
    if (!account.signedIn) setSelectedAgent(null);
  }, [account.signedIn]);
  // Changes still waiting to commit belong to the account and cell they were made in.
  useEffect(() => settingsCommitQueue.setScope(account.settingsScope), [account.settingsScope]);

  /** Opens an item of the merged list: connects it, or returns to its conversation. */
  const openItem = useCallback(
    (item: AgentItem) => {
      clearOpenRoom();
      setSelectedAgent(item.fleetName ?? null);
      live.conversationOpened(item.id, item.fleetName);
      inbox.markAgentRead(item.id, item.fleetName);
      setNeedsYouOpen(false);
      void conv.open(item);
      if (phone) phoneNav.openConversation({ kind: 'agent', id: item.fleetName ?? item.id });
    },
    [conv, live, inbox, phone, phoneNav, clearOpenRoom],
  );

  /** Opens a roster agent the user chose (links, command menu, phone list). */
  const openAgent = useCallback(
    (agent: MyAgent) => {
      const item = conv.items.find((i) => trimUrl(i.id) === trimUrl(agent.url));
      if (item) openItem(item);
      else {
        clearOpenRoom();
        setSelectedAgent(agent.name);
      }
    },
    [conv.items, openItem, clearOpenRoom],
  );

  /** Shows a room in the main area; opening the open room again reads it afresh. */
  const openRoom = (roomId: string) => {
    phoneNav.openConversation({ kind: 'room', id: roomId });
    setNeedsYouOpen(false);
    setSelectedAgent(null);
    conv.deselect();
    inbox.roomOpened(roomId);
    live.setOpenRoom(roomId);
  };
  const openRoomLatest = useRef(openRoom);
  openRoomLatest.current = openRoom;
  const openRoomById = useCallback((roomId: string) => openRoomLatest.current(roomId), []);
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

  useShortcuts(
    { primaryModifier, desktopLayout: !phone, driving: false, agentCount: account.signedIn ? conv.items.length : 0 },
    {
      toggleCommandMenu: () => setCommandMenuOpen((open) => !open),
      openNeedsYou: () => openDeck(null),
      openAgentAt: (index) => {
        const item = conv.items[index];
        if (item) openItem(item);
      },
      openPreferences: () => setPreferencesOpen(true),
      giveBackComputer: () => undefined,
    },
  );

  const desktopProgram = !mobile && windowLabel() !== undefined;
  useLinkIntake(
    {
      signedIn: account.signedIn,
      rosterLoaded: account.rosterLoaded,
      agents,
      openAgent: selectedAgent,
      workingAgents: [],
      recentAgent: null,
      desktopProgram,
    },
    {
      showNow: (needsYou) => {
        phoneNav.closeConversation();
        phoneNav.selectTab('now');
        if (needsYou) openDeck(null);
      },
      showRooms: () => {
        phoneNav.closeConversation();
        phoneNav.selectTab('rooms');
      },
      talk: (agent) => openAgent(agent),
      watch: (agent) => openAgent(agent),
      openDesktop: (agent) => setSelectedAgent(agent.name),
      notice,
    },
  );

  const open = useConversationMount({
    scope: account.identityKey,
    signedIn: account.signedIn,
    conv,
    live,
    agents,
    selectedAgent,
    platformOs: platform.os,
    toast: notice,
    phoneOpen: phone ? (phoneNav.conversation?.kind === 'agent' ? phoneNav.conversation.id : null) : undefined,
  });
  const { record, selected, selectedItem, selectedRow, settingsAgent } = open;
  const shownName = settingsAgent ? settingsAgent.displayName?.trim() || settingsAgent.name : '';
  useEffect(() => setSettingsOpen(false), [settingsAgent?.name]);
  const conversationView = (
    <OpenConversation
      mount={open}
      conv={conv}
      live={live}
      agents={agents}
      phone={phone}
      pagePosture={layout.pagePosture}
      toast={notice}
      back={phone ? phoneNav.closeConversation : undefined}
      openSettings={settingsAgent ? () => setSettingsOpen(true) : undefined}
    />
  );
  /** Back to the Now view, the way the rail's "Now" does: no deck, room or conversation. */
  const showNow = () => {
    setNeedsYouOpen(false);
    clearOpenRoom();
    if (conv.selected) conv.close(conv.selected);
    setSelectedAgent(null);
    if (phone) phoneNav.selectTab('now');
  };
  const nowList = nowAgents(conv.items, agents, conv.row);

  const phoneRooms: PhoneRooms = {
    rooms: roomList.rooms,
    error: roomList.error,
    live: live.roomLive,
    unread: roomUnread,
    onOpen: openRoomById,
    onNewRoom: () => setNewRoomOpen(true),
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
      openApp={(agentName) => {
        const agent = agents.find((a) => a.name === agentName);
        if (agent) openAgent(agent);
        else leaveRoom();
      }}
      toast={notice}
    />
  ) : null;

  let body;
  if (!account.known) {
    body = <Waiting />;
  } else if (!account.signedIn) {
    body = (
      <div className="relative h-full overflow-y-auto">
        <div className="absolute top-3 right-3 z-10">
          <MoreMenu />
        </div>
        <SignInScreen />
      </div>
    );
  } else if (phone) {
    body = (
      <PhoneLayout
        nav={phoneNav}
        agents={agents}
        rooms={phoneRooms}
        roomView={roomView}
        conversation={open.onScreen ? conversationView : null}
        now={
          <PhoneNow
            visible={needs.visible}
            loaded={needs.loaded}
            lookup={lookup}
            agents={nowList}
            rooms={nowRooms(roomList.rooms, roomUnread, live.roomLive)}
            email={account.status?.email ?? null}
            unreadOf={(agent) => unread[conv.items.find((i) => i.fleetName === agent.name)?.id ?? ''] ?? 0}
            decide={needs.decide}
            toast={notice}
            onOpenDeck={openDeck}
            onOpenAgent={openAgent}
            onOpenRoom={openRoomById}
            onSelectTab={phoneNav.selectTab}
          />
        }
        lastVisit={lastVisit}
        onOpenAgent={openAgent}
        onOpenMyTeam={() => void account.openMyTeam()}
        tabUnread={{ now: nowTabCount(needs.visible, nowList), chats: totalCount(live.agentUnread), rooms: totalCount(roomUnread) }}
      />
    );
  } else {
    body = (
      <div className="flex h-full">
        <Sidebar
          state={sidebar}
          agents={agents}
          selectedAgent={selected?.name ?? null}
          onSelectAgent={openAgent}
          onOpenPreferences={() => setPreferencesOpen(true)}
          onOpenCommandMenu={() => setCommandMenuOpen(true)}
          commandMenuKeys={commandMenuKeys}
          now={
            <NowRail
              collapsed={sidebar.collapsed}
              visible={needs.visible}
              lookup={lookup}
              current={!needsYouOpen && !conv.selected && !selected && !live.openRoom}
              deckOpen={needsYouOpen}
              onNow={showNow}
              onOpenDeck={openDeck}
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
              onOpen={openItem}
              onHover={conv.hover}
              onForget={(item) => void conv.forget(item)}
              onNewAgent={conv.newAgent}
              onDragStart={(event, item) =>
                beginAgentDrag(
                  event.nativeEvent,
                  event.currentTarget,
                  { fleetName: account.signedIn ? (item.fleetName ?? null) : null, name: item.name },
                  { onTarget: (target) => dropOnTarget(item, target) },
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
              onNewRoom={() => setNewRoomOpen(true)}
              live={live.roomLive}
              unread={roomUnread}
              openRoom={live.openRoom}
              collapsed={sidebar.collapsed}
              onOpen={openRoomById}
            />
          }
        />
        <main className="relative flex min-w-0 flex-1 flex-col" data-testid="main-area">
          {drops.overlay && <DropOverlay />}
          <div className="absolute top-3 right-3 z-10">
            <MoreMenu />
          </div>
          {roomView ? (
            roomView
          ) : record && selectedItem ? (
            conversationView
          ) : (
          <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto py-16">
            {conv.items.length === 0 ? (
              <NoAgents onOpenMyTeam={() => void account.openMyTeam()} />
            ) : selected ? (
              <AgentOverview agent={selected} />
            ) : conv.connecting === null ? (
              <DesktopNow
                visible={needs.visible}
                lookup={lookup}
                agents={nowList}
                rooms={nowRooms(roomList.rooms, roomUnread, live.roomLive)}
                onOpenRoom={openRoomById}
                email={account.status?.email ?? null}
                onOpenDeck={openDeck}
                onOpenAgent={openAgent}
              />
            ) : (
              <PickAnAgent commandMenuKeys={commandMenuKeys} onOpenCommandMenu={() => setCommandMenuOpen(true)} />
            )}
          </div>
          )}
          {needsYouOpen && (
            <DeckHost
              mode="panel"
              items={needs.visible}
              firstId={deckFirst}
              lookup={lookup}
              decide={needs.decide}
              snooze={needs.snooze}
              onAsk={(item) => {
                const agent = findAgent(agents, item.agent);
                if (agent) openAgent(agent);
              }}
              onClose={() => setNeedsYouOpen(false)}
            />
          )}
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

  return (
    <div className="h-full bg-background text-foreground">
      {body}
      {account.signedIn && (
        <CommandMenu
          open={commandMenuOpen}
          onOpenChange={setCommandMenuOpen}
          agents={agents}
          onOpenAgent={openAgent}
          rooms={roomMenuEntries(roomList.rooms)}
          onOpenRoom={openRoomById}
          agentEntries={agentEntries(conv.items, conv.selected, conv.records, openItem, conv.close)}
          computer={record && selectedItem && (!phone || open.onScreen) ? { name: open.title, onOpenTool: open.computer.open } : null}
          needsYou={{
            count: needs.visible.length,
            onOpen: () => {
              showNow();
              openDeck(null);
            },
          }}
        />
      )}
      {account.signedIn && (
        <NewRoomDialog
          open={newRoomOpen}
          onOpenChange={setNewRoomOpen}
          roster={agents}
          onCreated={(roomId) => {
            void roomList.load();
            if (roomId) openRoomById(roomId);
          }}
        />
      )}
      {!phone && <PreferencesDialog open={preferencesOpen} onOpenChange={setPreferencesOpen} />}
      {account.signedIn && settingsAgent && (
        <AgentSettingsSheet
          open={settingsOpen}
          onOpenChange={setSettingsOpen}
          agentName={settingsAgent.name}
          shownName={shownName}
          statusSentence={selectedRow?.status.sentence}
          mood={selectedRow?.status.mood}
          asleep={selectedRow?.availability.kind === 'parked'}
          placementKind={settingsAgent.lifecycle?.placement?.desiredKind ?? null}
          phoneLayout={phone}
          openConsole={openConsolePath}
          onChanged={() => void account.refreshRoster()}
        />
      )}
      {!settingsOpen && <CommitNotices className="pointer-events-auto fixed bottom-4 left-1/2 z-50 w-full max-w-md -translate-x-1/2" />}
      {account.signedIn && phone && needsYouOpen && (
        <DeckHost
          mode="dialog"
          items={needs.visible}
          firstId={deckFirst}
          lookup={lookup}
          decide={needs.decide}
          snooze={needs.snooze}
          onAsk={(item) => {
            const agent = findAgent(agents, item.agent);
            if (agent) openAgent(agent);
          }}
          onClose={() => setNeedsYouOpen(false)}
        />
      )}
      <Notices notices={notices} onDismiss={dismiss} />
    </div>
  );
}

/** The main window's view: the sign-in screen or the workspace, in the layout the window calls for. */
export default function App() {
  return (
    <AccountProvider>
      <TooltipProvider>
        <MainView />
        <KeyringNotice />
      </TooltipProvider>
    </AccountProvider>
  );
}
