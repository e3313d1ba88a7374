import { AgentStateLine } from '../figures/AgentFace';
import { ChevronLeft, Hash, MessageCircle, Sun, UserRound, Users } from 'lucide-react';
import type { ComponentType, ReactNode } from 'react';
import { MoreMenu } from '../account';
import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { dayHeading } from '../i18n';
import { cn } from '../lib/cn';
import { PreferencesContent } from '../preferences/PreferencesDialog';
import { ChatsRoomRows, NewRoomButton, RoomsTabBody, type PhoneRooms } from '../rooms/list';
import { AgentFace, agentTitle } from '../figures/AgentFace';
import { PHONE_TABS, type PhoneNav, type PhoneTab } from '../posture/phoneNav';
import { RosterLoading } from '../figures/RosterLoading';
import { AgentOverview, EmptyState, NoAgents } from './Workspace';

const TAB_LABEL: Record<PhoneTab, string> = {
  now: 'Now',
  chats: 'Chats',
  rooms: 'Rooms',
  team: 'Team',
  you: 'You',
};

const TAB_ICON: Record<PhoneTab, ComponentType<{ className?: string; 'aria-hidden'?: boolean }>> = {
  now: Sun,
  chats: MessageCircle,
  rooms: Hash,
  team: Users,
  you: UserRound,
};

export interface PhoneLayoutProps {
  nav: PhoneNav;
  agents: readonly MyAgent[];
  /** The room list with what its rows show and do. */
  rooms: PhoneRooms;
  /** The open room's view, shown over the tabs while a room conversation is open. */
  roomView?: ReactNode;
  /** The open agent conversation, shown over the tabs while the phone opens it. */
  conversation?: ReactNode;
  /** The Now tab's view. */
  now?: ReactNode;
  /** When the user last left the main view (ms), for what is new since. */
  lastVisit: number;
  onOpenAgent(agent: MyAgent): void;
  onOpenMyTeam(): void;
  /** Signed in and the roster has not answered yet. */
  loading?: boolean;
  /** Unread totals shown on the tabs (Chats: agents, Rooms: rooms). */
  tabUnread?: Partial<Record<PhoneTab, number>>;
}

function AgentList({ agents, onOpen }: { agents: readonly MyAgent[]; onOpen(agent: MyAgent): void }) {
  return (
    <ul className="grid gap-1">
      {agents.map((agent) => (
        <li key={agent.name}>
          <Button
            variant="bare"
            onClick={() => onOpen(agent)}
            className="flex w-full cursor-pointer items-center gap-3 rounded-xl px-3 py-3 text-left transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring active:bg-accent"
          >
            <AgentFace agent={agent} size={40} className="[&>[data-status]]:border-background" />
            <span className="min-w-0 flex-1">
              <span className="block truncate font-medium">{agentTitle(agent)}</span>
              <AgentStateLine agent={agent} className="block truncate text-sm text-muted-foreground" />
            </span>
          </Button>
        </li>
      ))}
    </ul>
  );
}

function Screen({ title, action, children }: { title: ReactNode; action?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center justify-between gap-2 px-4 pt-[max(0.75rem,env(safe-area-inset-top))] pb-2">
        <h1 className="min-w-0 truncate text-2xl font-semibold">{title}</h1>
        <div className="flex shrink-0 items-center gap-1">
          {action}
          <MoreMenu />
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-4">{children}</div>
    </div>
  );
}

function TabContent({ tab, agents, rooms, now, loading, onOpenAgent, onOpenMyTeam }: Omit<PhoneLayoutProps, 'nav' | 'lastVisit' | 'roomView' | 'conversation'> & { tab: PhoneTab }) {
  switch (tab) {
    case 'now':
      if (now) return <div className="min-h-0 flex-1 overflow-y-auto">{now}</div>;
      return (
        <Screen title={dayHeading(new Date())}>
          {/* What arrived since the last visit is not read yet: no claim that nothing did. */}
          <EmptyState icon={<Sun />} title="Nothing to show yet" className="py-16">
            New work and replies from your agents show up here.
          </EmptyState>
        </Screen>
      );
    case 'chats':
      return (
        <Screen title="Chats">
          {agents.length === 0 && loading ? (
            <RosterLoading className="px-4 py-16 text-center text-sm text-muted-foreground" />
          ) : agents.length === 0 ? (
            <NoAgents onOpenMyTeam={onOpenMyTeam} />
          ) : (
            <AgentList agents={agents} onOpen={onOpenAgent} />
          )}
          <ChatsRoomRows rooms={rooms} />
        </Screen>
      );
    case 'rooms':
      return (
        <Screen title="Rooms" action={<NewRoomButton onClick={rooms.onNewRoom} />}>
          <RoomsTabBody rooms={rooms} />
        </Screen>
      );
    case 'team':
      return (
        <Screen title="Team">
          {agents.length === 0 && loading ? (
            <RosterLoading className="px-4 py-16 text-center text-sm text-muted-foreground" />
          ) : agents.length === 0 ? (
            <NoAgents onOpenMyTeam={onOpenMyTeam} />
          ) : (
            <AgentList agents={agents} onOpen={onOpenAgent} />
          )}
        </Screen>
      );
    case 'you':
      return (
        <Screen title="You">
          <div className="px-2">
            <PreferencesContent variant="phone" />
          </div>
        </Screen>
      );
  }
}

/** The tabbed layout of narrow windows and phones. */
export function PhoneLayout({ nav, agents, rooms, roomView, conversation, now, loading, onOpenAgent, onOpenMyTeam, tabUnread }: PhoneLayoutProps) {
  const open = nav.conversation;
  const openAgent = open?.kind === 'agent' ? agents.find((agent) => agent.name === open.id) : undefined;

  return (
    <div className="flex h-full flex-col bg-background" data-testid="phone-layout">
      <main className="flex min-h-0 flex-1 flex-col">
        {open?.kind === 'room' && roomView ? (
          <div className="flex min-h-0 flex-1 flex-col">{roomView}</div>
        ) : open?.kind === 'agent' && conversation ? (
          <div className="relative flex min-h-0 flex-1 flex-col">{conversation}</div>
        ) : open ? (
          <div className="flex min-h-0 flex-1 flex-col">
            <header className="flex items-center gap-1 px-2 pt-[max(0.5rem,env(safe-area-inset-top))] pb-2">
              <Button variant="ghost" size="icon" aria-label="Back" onClick={nav.closeConversation}>
                <ChevronLeft />
              </Button>
              {open.kind === 'room' && <MoreMenu className="ml-auto" />}
            </header>
            <div className="min-h-0 flex-1 overflow-y-auto py-4">
              {openAgent ? (
                <AgentOverview agent={openAgent} />
              ) : (
                <EmptyState icon={<MessageCircle />} title="Not available" className="py-16">
                  This conversation is no longer in your workspace.
                </EmptyState>
              )}
            </div>
          </div>
        ) : (
          <TabContent tab={nav.tab} agents={agents} rooms={rooms} now={now} loading={loading} onOpenAgent={onOpenAgent} onOpenMyTeam={onOpenMyTeam} />
        )}
      </main>
      <nav aria-label="Tabs" className="grid grid-cols-5 border-t border-border bg-card pb-[env(safe-area-inset-bottom)]">
        {PHONE_TABS.map((tab) => {
          const Icon = TAB_ICON[tab];
          const current = nav.tab === tab;
          const unread = tabUnread?.[tab] ?? 0;
          return (
            <Button
              key={tab}
              variant="bare"
              aria-label={unread > 0 ? `${TAB_LABEL[tab]}, ${unread} unread` : undefined}
              aria-current={current ? 'page' : undefined}
              onClick={() => nav.selectTab(tab)}
              className={cn(
                'flex cursor-pointer flex-col items-center gap-0.5 py-2 text-[11px] font-medium transition-colors',
                'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset',
                current ? 'text-primary' : 'text-muted-foreground hover:text-foreground',
              )}
            >
              <span className="relative">
                <Icon className="size-[22px]" aria-hidden />
                {unread > 0 && (
                  <span
                    aria-hidden
                    data-testid={`tab-unread-${tab}`}
                    className="absolute -top-1.5 -right-2.5 min-w-4 rounded-full bg-primary px-1 text-[10px] leading-4 text-primary-foreground"
                  >
                    {unread > 99 ? '99+' : unread}
                  </span>
                )}
              </span>
              {TAB_LABEL[tab]}
            </Button>
          );
        })}
      </nav>
    </div>
  );
}
