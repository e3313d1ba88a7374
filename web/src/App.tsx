import { useCallback, useEffect, useMemo, useState } from 'react';

import { AccountProvider, useAccount, KeyringNotice, AccountWaiting, SignedOutView, useLinkIntake } from './account';
import type { MyAgent } from './model/account';
import { CommitNotices, settingsCommitQueue, OpenAgentSettings, useSettingsSheet } from './agentSettings';
import { windowLabel } from './bridge';
import { OpenConversation, openConversationActions, useConversationMount } from './chat/OpenConversation';
import { WorkspaceCommandMenu } from './commandMenu/WorkspaceCommandMenu';
import { TooltipProvider } from './components/ui/tooltip';
import { ConversationActionsProvider, type ConversationActions } from './chat/actions';
import { isSetupInProgress } from './connectionSetup';
import { useConversations } from './conversations/useConversations';
import { JumpHint } from './desktopWindows/JumpHint';
import { openAgentDesktop, runsHereText, type DesktopAgent, type DesktopRequest } from './desktopWindows/opener';
import { useDroppedFiles } from './conversations/useDroppedFiles';
import { useDevice, useHinge, useLaptopDriving } from './device';
import { useLatest } from './lib/useLatest';
import { DesktopWorkspace, Notices, useNotices, PhoneWorkspace, useReturnFocus, useSidebarState, useLayout, type WorkspaceModel } from './layout';
import { usePhoneNav } from './posture/phoneNav';
import { paneMode } from './posture/posture';
import { DeckHost } from './needsYou/DeckHost';
import { useInbox } from './needsYou/inbox';
import { agentLookup, findAgent } from './needsYou/lookup';
import { nowAgents } from './needsYou/nowInputs';
import type { NowAgent } from './needsYou/NowViews';
import { useNeedsYou } from './needsYou/useNeedsYou';
import { usePlatform } from './platform';
import { PreferencesDialog } from './preferences/PreferencesDialog';
import { useLastVisit } from './storage';
import { mainRoomList, useRoomList } from './rooms/list';
import { useClearOpenRoom, useRoomsRoot } from './rooms/list/useRoomsRoot';
import { useCoordRouter } from './rooms/useCoordRouter';
import { agentBadges } from './roster/badges';
import { castIdOf, fleetShownName, rosterRowFor, trimUrl, type AgentItem } from './roster/merge';
import { useShortcuts, type PrimaryModifier } from './shortcuts';

const NO_NOW_AGENTS: readonly NowAgent[] = [];

function MainView() {
  const account = useAccount();
  const platform = usePlatform();
  const mobile = platform.mobile || account.isMobile;
  const layout = useLayout({ mobile, signedIn: account.signedIn });
  const lastVisit = useLastVisit();
  const sidebar = useSidebarState();
  const phoneNav = usePhoneNav();
  const { notices, show: notice, dismiss, hold } = useNotices();

  const [selectedAgent, setSelectedAgent] = useState<string | null>(null);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [commandMenuOpen, setCommandMenuOpen] = useState(false);
  const [needsYouOpen, setNeedsYouOpen] = useState(false);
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
  // Desktop windows: a drop outside the window, the jump buttons, jump requests.
  const popOut = !mobile && windowLabel() !== undefined;
  const desktopAgent = (item: AgentItem): DesktopAgent => {
    const status = conv.row(item).status;
    return {
      id: item.id,
      name: item.name,
      fleetName: account.signedIn ? (item.fleetName ?? null) : null,
      hasComputer: conv.hasComputer(item),
      castId: castIdOf(item),
      mood: status.mood,
      status: status.sentence,
    };
  };
  const openDesktop = (item: AgentItem, request: DesktopRequest) =>
    openAgentDesktop(desktopAgent(item), request, {
      signedIn: account.signedIn,
      setupRunning: (a) => isSetupInProgress(account.identityKey, a.id),
      toast: notice,
      ensureConversation: async (a) => conv.records.has(a.id) || conv.connecting === a.id || (await conv.open(item, false)),
    });
  const desktopJump = (agent: MyAgent) => {
    const name = fleetShownName(agent);
    if (!popOut) return notice(`Open ${name}’s computer from the sidebar.`);
    const item = conv.items.find((i) => trimUrl(i.id) === trimUrl(agent.url)) ?? { id: agent.url, name, fleetName: agent.name, online: null, kind: 'fleet' as const };
    void openDesktop(item, { kind: 'jump' });
  };
  const desktopJumpRef = useLatest(desktopJump);
  const lookup = useMemo(() => agentLookup(agents), [agents]);
  const roomList = useRoomList(account.signedIn);
  const live = useCoordRouter({
    account,
    conv,
    reloadNeedsYou: () => void needs.reload(),
    desktopClient: !mobile && windowLabel() !== undefined,
    platformOs: platform.os,
    mirrors: conv.mirrors,
    openDesktop: (agent) => desktopJumpRef.current(agent),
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
  const unread = useMemo(() => agentBadges(conv.items, conv.unread, live.agentBadge, inbox.agentUnread), [conv.items, conv.unread, live, inbox.agentUnread]);
  // A room's count: the stream's where it has one, else the inbox's.
  const roomUnread = useMemo(() => ({ ...inbox.roomUnread, ...live.roomUnread }), [inbox.roomUnread, live.roomUnread]);
  const clearOpenRoom = useClearOpenRoom(live, phoneNav);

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

  const rooms = useRoomsRoot({
    signedIn: account.signedIn,
    phone,
    phoneNav,
    live,
    conv,
    inbox,
    roomList,
    roomUnread,
    agents,
    notice,
    roomShown: () => {
      setNeedsYouOpen(false);
      setSelectedAgent(null);
    },
    clearOpenRoom,
    openAgent,
    openAgentApp: (agent, slug) => {
      openAgent(agent);
      const item = conv.items.find((i) => trimUrl(i.id) === trimUrl(agent.url));
      if (item) mountRef.current?.computer.openApp(item.id, slug, 'room');
    },
  });

  const device = useDevice({
    signedIn: account.signedIn,
    isMobile: account.isMobile,
    agents,
    needs: needs.visible,
    records: conv.records,
    onCellWake: account.refresh,
  });

  const desktopProgram = !mobile && windowLabel() !== undefined;
  useLinkIntake(
    {
      signedIn: account.signedIn,
      rosterLoaded: account.rosterLoaded,
      agents,
      openAgent: selectedAgent,
      workingAgents: [],
      recentAgent: device.tracker.latestAgent(),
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
      openDesktop: (agent) => desktopJumpRef.current(agent),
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
  // A foldable half open turns a tall page's desktop pane into its laptop mode.
  const hinge = useHinge();
  const pane = paneMode(layout.pagePosture, hinge);
  useLaptopDriving(pane === 'laptop' && open.driving.agent !== null && open.driving.agent === open.record?.id);
  // The rooms wiring comes first and reaches the conversation's computer through this.
  const mountRef = useLatest(open);
  useShortcuts(
    { primaryModifier, desktopLayout: !phone, driving: open.driving.agent !== null, agentCount: account.signedIn ? conv.items.length : 0 },
    {
      toggleCommandMenu: () => setCommandMenuOpen((open) => !open),
      openNeedsYou: () => openDeck(null),
      openAgentAt: (index) => {
        const item = conv.items[index];
        if (item) openItem(item);
      },
      openPreferences: () => setPreferencesOpen(true),
      giveBackComputer: open.driving.giveBack,
    },
  );

  const { record, selected, selectedItem, selectedRow, settingsAgent } = open;
  const [settingsOpen, setSettingsOpen] = useSettingsSheet(settingsAgent?.name);
  const conversationView = (
    <OpenConversation
      mount={open}
      conv={conv}
      roomOpen={!!live.openRoom}
      phone={phone}
      pagePosture={pane}
      onJumpOut={popOut && selectedItem ? ({ view, app }) => openDesktop(selectedItem, { kind: 'jump', view: view === 'desktop' ? '' : view, app }) : undefined}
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
  const { items: convItems, row: convRow } = conv;
  // Every agent's row is read for the Now list, and the rows change with
  // each drawn chunk of a reply: worked out only while a Now view can show it.
  const nowShown = phone || (!rooms.roomView && !(record && selectedItem));
  const nowList = useMemo(() => (nowShown ? nowAgents(convItems, agents, convRow) : NO_NOW_AGENTS), [nowShown, convItems, agents, convRow]);
  const actions: ConversationActions = {
    openItem,
    openAgent,
    openRoom: rooms.openRoom,
    openDeck,
    showNow,
    toast: notice,
    ...openConversationActions({ conv, live, agents, mount: open, openAgent }),
    back: phone ? phoneNav.closeConversation : undefined,
    openSettings: settingsAgent ? () => setSettingsOpen(true) : undefined,
  };
  const deck = (mode: 'panel' | 'dialog') => (
    <DeckHost
      mode={mode}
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
      driving={open.driving.agent !== null}
    />
  );

  const model: WorkspaceModel = { account, agents, conv, live, roomList, rooms, needs, lookup, nowAgents: nowList, unread, roomUnread };

  let body;
  if (!account.known) {
    body = <AccountWaiting />;
  } else if (!account.signedIn) {
    body = <SignedOutView />;
  } else if (phone) {
    body = <PhoneWorkspace model={model} nav={phoneNav} conversation={open.onScreen ? conversationView : null} lastVisit={lastVisit} />;
  } else {
    body = (
      <DesktopWorkspace
        model={model}
        sidebar={sidebar}
        selected={selected}
        conversation={record && selectedItem ? conversationView : null}
        deck={needsYouOpen ? deck('panel') : null}
        dropOverlay={drops.overlay}
        primaryModifier={primaryModifier}
        commandMenuKeys={commandMenuKeys}
        popOut={popOut}
        onPopOut={(item, at) => void openDesktop(item, { kind: 'drop', at })}
        onThisComputer={(item) => notice(runsHereText(item.name))}
        onJump={(item) => void openDesktop(item, { kind: 'jump' })}
        jumpHint={
          popOut && !sidebar.collapsed ? (
            <JumpHint
              armed={!!conv.selected && !live.openRoom && !conv.records.get(conv.selected)?.live.streaming && !isSetupInProgress(account.identityKey, conv.selected)}
              name={selectedItem?.name ?? null}
            />
          ) : null
        }
        onOpenPreferences={() => setPreferencesOpen(true)}
        onOpenCommandMenu={() => setCommandMenuOpen(true)}
      />
    );
  }

  return (
    <ConversationActionsProvider value={actions}>
      <div className="h-full bg-background text-foreground">
        {body}
        {account.signedIn && (
          <WorkspaceCommandMenu
            open={commandMenuOpen}
            onOpenChange={setCommandMenuOpen}
            agents={agents}
            conv={conv}
            rooms={roomList.rooms}
            mount={open}
            phone={phone}
            needsYouCount={needs.visible.length}
            onOpenAgent={openAgent}
            onOpenItem={openItem}
            onOpenRoom={rooms.openRoom}
            onOpenNeedsYou={() => {
              showNow();
              openDeck(null);
            }}
          />
        )}
        {rooms.newRoomDialog}
        {!phone && <PreferencesDialog open={preferencesOpen} onOpenChange={setPreferencesOpen} />}
        {account.signedIn && settingsAgent && (
          <OpenAgentSettings open={settingsOpen} onOpenChange={setSettingsOpen} agent={settingsAgent} row={selectedRow} phoneLayout={phone} onChanged={() => void account.refreshRoster()} />
        )}
        {!settingsOpen && <CommitNotices className="pointer-events-auto fixed bottom-4 left-1/2 z-50 w-full max-w-md -translate-x-1/2" />}
        {account.signedIn && phone && needsYouOpen && deck('dialog')}
        <Notices notices={notices} onDismiss={dismiss} onHold={hold} />
      </div>
    </ConversationActionsProvider>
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
