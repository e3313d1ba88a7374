import { useCallback, useEffect, useMemo, useState } from 'react';

import { DismissButton } from './components/ui/dismiss-button';
import { AccountProvider, useAccount } from './account/AccountProvider';
import { KeyringNotice } from './account/KeyringNotice';
import { MoreMenu } from './account/MoreMenu';
import { SignInScreen } from './account/SignInScreen';
import type { MyAgent } from './account/types';
import { useLinkIntake } from './account/useLinkIntake';
import { windowLabel } from './bridge';
import { CommandMenu } from './commandMenu/CommandMenu';
import { Spinner } from './components/ui/spinner';
import { TooltipProvider } from './components/ui/tooltip';
import { NeedsYouPanel } from './layout/NeedsYouPanel';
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
import { autoOpenCandidates, readAgentMru, shouldAutoOpen, touchAgent } from './prefs/mru';
import { useShortcuts, type PrimaryModifier } from './shortcuts';

function Waiting() {
  return (
    <div className="flex h-full items-center justify-center" data-testid="status-waiting">
      <Spinner label="Loading" size={28} />
    </div>
  );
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

  const primaryModifier: PrimaryModifier = platform.primaryModifier === 'command' ? 'command' : 'control';
  const commandMenuKeys = primaryModifier === 'command' ? '⌘ K' : 'Ctrl K';
  const agents = account.agents;
  const phone = layout.phoneLayout;

  // Signing out forgets which agent was open.
  useEffect(() => {
    if (!account.signedIn) setSelectedAgent(null);
  }, [account.signedIn]);

  /** Opens an agent the user chose: its conversation counts as used now. */
  const openAgent = useCallback(
    (agent: MyAgent) => {
      touchAgent(agent.name);
      setSelectedAgent(agent.name);
      if (phone) phoneNav.openConversation({ kind: 'agent', id: agent.name });
    },
    [phone, phoneNav],
  );

  // Once per sign-in, open the agent used last, without showing its conversation.
  const agentOpen = selectedAgent !== null && agents.some((agent) => agent.name === selectedAgent);
  useEffect(() => {
    const gate = {
      done: false,
      agentOpen,
      connecting: false,
      agentCount: agents.length,
      statusKnown: account.known,
      signedIn: account.signedIn,
      rosterLoaded: account.rosterLoaded,
    };
    if (!shouldAutoOpen(gate) || !account.consumeAutoOpen()) return;
    const [first] = autoOpenCandidates(agents, readAgentMru());
    if (first) setSelectedAgent(first.name);
  }, [agentOpen, agents, account.known, account.signedIn, account.rosterLoaded, account]);

  useShortcuts(
    { primaryModifier, desktopLayout: !phone, driving: false, agentCount: account.signedIn ? agents.length : 0 },
    {
      toggleCommandMenu: () => setCommandMenuOpen((open) => !open),
      openNeedsYou: () => setNeedsYouOpen(true),
      openAgentAt: (index) => {
        const agent = agents[index];
        if (agent) openAgent(agent);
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
        if (needsYou) setNeedsYouOpen(true);
      },
      showRooms: () => {
        phoneNav.closeConversation();
        phoneNav.selectTab('rooms');
      },
      talk: (agent) => openAgent(agent),
      watch: (agent) => {
        setSelectedAgent(agent.name);
        if (phone) phoneNav.openConversation({ kind: 'agent', id: agent.name });
      },
      openDesktop: (agent) => setSelectedAgent(agent.name),
      notice,
    },
  );

  const selected = useMemo(() => agents.find((agent) => agent.name === selectedAgent) ?? null, [agents, selectedAgent]);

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
        rooms={account.rooms}
        lastVisit={lastVisit}
        onOpenAgent={openAgent}
        onOpenMyTeam={() => void account.openMyTeam()}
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
        />
        <main className="relative flex min-w-0 flex-1 flex-col" data-testid="main-area">
          <div className="absolute top-3 right-3 z-10">
            <MoreMenu />
          </div>
          <div className="flex min-h-0 flex-1 items-center justify-center overflow-y-auto py-16">
            {agents.length === 0 ? (
              <NoAgents onOpenMyTeam={() => void account.openMyTeam()} />
            ) : selected ? (
              <AgentOverview agent={selected} />
            ) : (
              <PickAnAgent commandMenuKeys={commandMenuKeys} onOpenCommandMenu={() => setCommandMenuOpen(true)} />
            )}
          </div>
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
        <CommandMenu open={commandMenuOpen} onOpenChange={setCommandMenuOpen} agents={agents} onOpenAgent={openAgent} />
      )}
      {!phone && <PreferencesDialog open={preferencesOpen} onOpenChange={setPreferencesOpen} />}
      {account.signedIn && <NeedsYouPanel open={needsYouOpen} onOpenChange={setNeedsYouOpen} />}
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
