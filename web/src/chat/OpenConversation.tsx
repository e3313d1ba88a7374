// The open agent conversation as both layouts show it: the chat pane on the
// root's records and handlers, with the agent's computer beside it. The hook
// runs at the root for the page's whole life, so the connection setup and the
// computer keep their state while a room, the Now view or a phone tab is shown.
import { useEffect, useMemo, useRef, useState } from 'react';

import type { MyAgent } from '../model/account';
import { invoke } from '../bridge';
import { useConversationActions, type ConversationActions } from './actions';
import type { ConversationRecord } from '../model/conversation';
import type { ConversationsApi } from '../conversations/useConversations';
import type { RowState } from '../roster/availability';
import { secretNotice } from '../fleet';
import {
  type OpenAppRequest,
  type FrameDock,
  AgentComputer,
  type AgentComputerProps,
  type TurnHandlers,
  type PointReference,
  pointedNotice,
  pointMessage,
  type BandTool,
} from '../workspaceTools';
import type { PaneMode } from '../posture/posture';
import { deviceId } from '../storage';
import type { CoordRouterApi } from '../rooms/useCoordRouter';
import { rosterRowFor, trimUrl, type AgentItem } from '../roster/merge';
import type { WorkspaceTool } from './ChatHeader';
import { ChatPane } from './ChatPane';
import { chatCallbacks, type ChatRootHost } from './controller';
import { useRootSetup, type SetupMount } from './setupMount';

type Live = Pick<CoordRouterApi, 'openRoom' | 'draftChanged' | 'draftSent'> & Partial<Pick<CoordRouterApi, 'invite' | 'clearInvite'>>;

export interface ConversationMountInput {
  scope: string | null;
  signedIn: boolean;
  conv: ConversationsApi;
  live: Live;
  agents: readonly MyAgent[];
  /** The roster agent the user chose, while its conversation is not open yet. */
  selectedAgent: string | null;
  platformOs: string;
  toast(text: string): void;
  /**
   * In the phone layout, the agent conversation the phone shows over its tabs
   * (null: a tab shows); undefined in the desktop layout.
   */
  phoneOpen: string | null | undefined;
}

export interface ConversationMount {
  record: ConversationRecord | undefined;
  /** The roster agent of the open conversation, else the one the user chose. */
  selected: MyAgent | null;
  selectedItem: AgentItem | undefined;
  selectedRow: RowState | null;
  /** The open conversation's workspace agent; only such an agent has a settings sheet. */
  settingsAgent: MyAgent | null;
  /** The name the conversation goes by. */
  title: string;
  /** How the phone layout names the open conversation. */
  targetId: string | null;
  /** The layout shows the open conversation now. */
  onScreen: boolean;
  setup: SetupMount;
  host: ChatRootHost;
  computer: {
    /** The agent whose computer is open. */
    of: string | null;
    tool: BandTool;
    setTool(tool: BandTool): void;
    /** Opens the computer of the open conversation's agent, or of the agent given. */
    open(tool: BandTool, agentId?: string): void;
    /** Opens an agent's computer on one of its apps (an app card's "Open app"). */
    openApp(agentId: string, slug: string, origin: 'chat' | 'room'): void;
    /** The Apps tool acts on each new request once. */
    appRequest: OpenAppRequest | null;
    close(): void;
  };
  /** The agent whose computer the user drives, and the hand-over. */
  driving: {
    agent: string | null;
    takeOver(agentId: string): void;
    giveBack(): void;
    point(agentId: string, name: string, note: string, spot: PointReference): void;
  };
}

export function useConversationMount({ scope, signedIn, conv, live, agents, selectedAgent, platformOs, toast, phoneOpen }: ConversationMountInput): ConversationMount {
  // The computer that is open, and the tool it shows (Files until one is chosen).
  const [computerOf, setComputerOf] = useState<string | null>(null);
  const [computerTool, setComputerTool] = useState<BandTool>('files');
  const [appRequest, setAppRequest] = useState<OpenAppRequest | null>(null);
  const [drivingAgent, setDrivingAgent] = useState<string | null>(null);

  const record = conv.selected ? conv.records.get(conv.selected) : undefined;
  const selected = useMemo(
    () => (conv.selected ? rosterRowFor(agents, conv.selected) : undefined) ?? agents.find((agent) => agent.name === selectedAgent) ?? null,
    [agents, selectedAgent, conv.selected],
  );
  const selectedItem = conv.items.find((i) => i.id === conv.selected);
  const selectedRow = selectedItem ? conv.row(selectedItem) : null;
  const settingsAgent = selectedItem?.kind === 'fleet' && selected ? selected : null;
  const title = (selectedItem?.kind === 'fleet' && selected ? selected.displayName?.trim() || selected.name : selectedItem?.name) ?? '';
  const targetId = selectedItem ? (selectedItem.fleetName ?? selectedItem.id) : null;
  const onScreen = !live.openRoom && (phoneOpen === undefined || (phoneOpen !== null && phoneOpen === targetId));

  // Leaving the phone's conversation (Back, another tab) shows no conversation,
  // so replies count as unread again and its computer closes.
  const lastPhoneOpen = useRef(phoneOpen);
  const deselect = conv.deselect;
  useEffect(() => {
    const was = lastPhoneOpen.current;
    lastPhoneOpen.current = phoneOpen;
    if (typeof was === 'string' && phoneOpen === null) {
      deselect();
      setComputerOf(null);
    }
  }, [phoneOpen, deselect]);

  // The computer frame has no live screen, so the setup's screen shows as not
  // connected and opens the frame.
  const setup = useRootSetup({
    scope,
    record,
    agentName: (record && rosterRowFor(agents, record.id)?.name) || selectedItem?.name || '',
    shownName: title,
    ready: signedIn && !!selectedItem && record?.routeState === 'connected' && onScreen,
    screenVisible: false,
    platform: platformOs,
    showScreen: () => record && setComputerOf(record.id),
    records: conv.currentRecords,
    held: conv.held,
    hold: conv.setupHold,
  });

  // The open conversation's handlers are the root's own: held messages, attachments, Stop.
  const host: ChatRootHost = {
    invoke,
    records: conv.currentRecords,
    update: conv.update,
    held: conv.held,
    setupActive: (id) => id === record?.id && !!setup.controller.target,
    stopSetup: () => setup.controller.stop(),
    toast,
    setDraft: (id, text) => {
      conv.setDraft(id, text);
      live.draftChanged(id, text);
    },
    noteSecret: (id, label) =>
      conv.update((map) => {
        const r = map.get(id);
        return r ? new Map(map).set(id, { ...r, messages: [...r.messages, { ...secretNotice(label) }] }) : map;
      }),
  };

  return {
    record,
    selected,
    selectedItem,
    selectedRow,
    settingsAgent,
    title,
    targetId,
    onScreen,
    setup,
    host,
    computer: {
      of: computerOf,
      tool: computerTool,
      setTool: setComputerTool,
      open: (tool, agentId) => {
        const of = agentId ?? record?.id;
        if (!of) return;
        setComputerTool(tool);
        setComputerOf(of);
      },
      openApp: (agentId, slug, origin) => {
        setAppRequest({ agentId, slug, origin });
        setComputerTool('apps');
        setComputerOf(agentId);
      },
      appRequest,
      close: () => setComputerOf(null),
    },
    driving: {
      agent: drivingAgent,
      // Taking over shows the screen being driven.
      takeOver: (agentId) => {
        setDrivingAgent(agentId);
        setComputerTool('desktop');
        setComputerOf(agentId);
      },
      giveBack: () => setDrivingAgent(null),
      point: (agentId, name, note, spot) => {
        void host.held.send(agentId, pointMessage(note, spot));
        toast(pointedNotice(name));
      },
    },
  };
}

const BAND_TOOL: Record<WorkspaceTool, BandTool> = { desktop: 'desktop', files: 'files', apps: 'apps', terminal: 'terminal', tasks: 'scheduled', work: 'work' };

export interface OpenConversationActionsInput {
  conv: ConversationsApi;
  live: Live;
  agents: readonly MyAgent[];
  mount: ConversationMount;
  /** Opens a roster agent's conversation (an invitation from an agent that is not open). */
  openAgent?(agent: MyAgent): void;
}

/** The root's conversation actions of the open conversation, on its host. */
export function openConversationActions({
  conv,
  live,
  agents,
  mount,
  openAgent,
}: OpenConversationActionsInput): Pick<
  ConversationActions,
  'host' | 'setDraft' | 'drafts' | 'send' | 'sent' | 'openApp' | 'openTool' | 'lookOver' | 'loadHistory' | 'invite' | 'inviteOpen' | 'inviteDismiss'
> {
  const invite = live.invite ?? null;
  const inviter = invite ? agents.find((a) => a.name === invite.agent) : undefined;
  return {
    host: mount.host,
    setDraft: (id, text) => {
      conv.setDraft(id, text);
      live.draftChanged(id, text);
    },
    drafts: conv.drafts,
    send: (id, text) => {
      live.draftSent();
      conv.send(id, text);
    },
    sent: (id, contextId) => {
      live.draftSent();
      const agent = rosterRowFor(agents, id)?.name ?? id;
      void invoke('me_typing', { deviceId: deviceId(), agent, typing: false, contextId }).catch(() => undefined);
    },
    openApp: (id, card) => mount.computer.openApp(id, card.slug, 'chat'),
    openTool: (tool) => mount.computer.open(BAND_TOOL[tool]),
    lookOver: () => mount.computer.open('desktop'),
    loadHistory: (id, direction) => conv.loadHistoryPage(id, direction),
    invite: invite ? { invite, label: inviter ? inviter.displayName?.trim() || inviter.name : 'Agent' } : null,
    inviteDismiss: () => live.clearInvite?.(),
    inviteOpen: () => {
      if (!invite) return;
      live.clearInvite?.();
      if (!inviter) return;
      const item = conv.items.find((i) => trimUrl(i.id) === trimUrl(inviter.url));
      if (!item || conv.selected !== item.id) openAgent?.(inviter);
      if (!item) return;
      if (invite.action === 'desktop') mount.computer.open('desktop', item.id);
      else if (invite.action === 'app' && invite.slug) mount.computer.openApp(item.id, invite.slug, 'chat');
      else mount.computer.open('files', item.id);
    },
  };
}

export interface OpenConversationProps {
  mount: ConversationMount;
  conv: Pick<ConversationsApi, 'hasComputer'>;
  /** A room fills the main area. */
  roomOpen: boolean;
  phone: boolean;
  pagePosture: PaneMode | null;
  /** Inside the shell: the computer's view jumps out into a desktop window of its own. */
  onJumpOut?: AgentComputerProps['onJumpOut'];
}

/** The open conversation and its agent's computer; nothing while none is open. */
/** What the agent's computer may do to the open conversation's turn. */
export function computerTurn(host: ChatRootHost, agentId: string): TurnHandlers {
  const { stop, stopMirror } = chatCallbacks(host, agentId);
  return { stop, stopMirror, send: (message) => void host.held.send(agentId, message) };
}

export function OpenConversation({ mount, conv, roomOpen, phone, pagePosture, onJumpOut }: OpenConversationProps) {
  const { toast } = useConversationActions();
  const { record, selectedItem, selectedRow } = mount;
  const [dock, setDock] = useState<FrameDock | null>(null);
  const [cover, setCover] = useState<FrameDock | null>(null);
  if (!record || !selectedItem) return null;
  const computerShown = mount.computer.of === record.id && !roomOpen;
  // The chat makes room for a docked frame, and for a floating one as far as it covers the chat.
  const aside = dock ?? cover;
  const room = computerShown && aside ? { [aside.side === 'right' ? 'paddingRight' : 'paddingLeft']: aside.width } : undefined;
  const turn = computerShown ? computerTurn(mount.host, record.id) : null;
  return (
    <>
      <div className="flex h-full min-h-0 min-w-0 flex-1 flex-col" style={room}>
        <ChatPane
          record={record}
          name={mount.title}
          banner={selectedRow?.availability.banner ?? null}
          bannerAllowance={selectedRow?.availability.reason === 'admission_allowance'}
          availabilityReason={selectedRow?.availability.reason}
          workspace={!!mount.settingsAgent}
          statusSentence={selectedRow?.status.sentence}
          statusState={selectedRow?.status.state}
          availabilityKind={selectedRow?.availability.kind}
          hasComputer={conv.hasComputer(selectedItem)}
          phone={phone}
          setup={mount.setup}
          driving={mount.driving.agent === record.id}
          onGiveBack={mount.driving.giveBack}
        />
      </div>
      {computerShown && (
        <AgentComputer
          onDock={setDock}
          onCover={setCover}
          openRequest={mount.computer.appRequest}
          agentId={record.id}
          agentName={mount.title}
          agentUrl={record.id}
          tool={mount.computer.tool}
          onToolChange={mount.computer.setTool}
          onClose={mount.computer.close}
          toast={toast}
          record={record}
          turn={turn}
          status={selectedRow?.status ?? null}
          phone={phone}
          pageLayout={pagePosture}
          setup={mount.setup.controller.target ? mount.setup.controller : null}
          driving={mount.driving.agent === record.id}
          onTakeOver={() => mount.driving.takeOver(record.id)}
          onGiveBack={mount.driving.giveBack}
          onPoint={(note, spot) => mount.driving.point(record.id, mount.title, note, spot)}
          onJumpOut={onJumpOut}
        />
      )}
    </>
  );
}
