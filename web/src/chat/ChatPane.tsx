// The chat view of one agent's conversation on the page root's conversation
// actions. Where the root hands over its full host (record updates, held
// messages), every handler is the root's own; otherwise the pane keeps the
// Stop state itself and sends through the root's plain send.
import { useEffect, useState } from 'react';

import { invoke } from '../bridge';
import { BUILD_STAMP } from '../build';
import { useConversationActions, type ConversationActions } from './actions';
import { withLive, type ConversationRecord } from '../model/conversation';
import { vaultStore } from '../fleet';
import { deviceId } from '../storage';
import { ChatView, type ChatCallbacks } from './ChatView';
import { chatCallbacks, stopWasRefused } from './controller';
import { downloadSharedFile } from './files/resolve';
import { asMirror, STOPPING } from '../conversations/mirror';
import type { SetupMount } from './setupMount';

export interface ChatPaneProps {
  record: ConversationRecord;
  name: string;
  banner: string | null;
  bannerAllowance?: boolean;
  statusSentence?: string;
  statusState?: string;
  /** The agent's availability kind; the recorder needs it available or working. */
  availabilityKind?: string;
  /** A workspace agent (its allowance and AI connection come from the workspace). */
  workspace?: boolean;
  hasComputer: boolean;
  /** The reason of the agent's availability; "admission_auth" means its AI is not connected. */
  availabilityReason?: string;
  phone?: boolean;
  /** The open conversation's connection setup. */
  setup?: SetupMount;
  /** The user drives this agent's computer. */
  driving?: boolean;
  onGiveBack?(): void;
}

/** The pane's own handlers without the root's host: a plain send, and Stop marked here. */
function plainCallbacks(
  root: ConversationActions,
  record: ConversationRecord,
  setup: SetupMount | undefined,
  stopping: { stop(): void; refused(): void; stopMirror(taskId: string): void; mirrorRefused(taskId: string): void },
): ChatCallbacks {
  const id = record.id;
  return {
    setDraft: (text) => root.setDraft(id, text),
    send: (draft) => root.send(id, draft),
    resend: (text) => root.send(id, text),
    stop: () => {
      // During a setup, Stop pauses the setup and cancels nothing itself.
      if (setup?.controller.target) return setup.controller.stop();
      stopping.stop();
      void invoke('cancel_task', { agentId: id }).catch((failure: unknown) => {
        if (stopWasRefused(failure)) stopping.refused();
      });
    },
    stopMirror: () => {
      if (setup?.controller.target) return setup.controller.stop();
      const taskId = record.mirrorTaskId;
      if (!taskId) return;
      stopping.stopMirror(taskId);
      void invoke('cancel_remote_task', { agentId: id, taskId }).catch((failure: unknown) => {
        if (stopWasRefused(failure)) stopping.mirrorRefused(taskId);
      });
    },
    attach: () => undefined,
    removeAttachment: () => undefined,
    removeQueued: () => undefined,
    storeSecret: vaultStore(id),
    download: (file) => void downloadSharedFile(id, file, root.toast),
    toast: root.toast,
  };
}

export function ChatPane(p: ChatPaneProps) {
  const root = useConversationActions();
  const id = p.record.id;
  const [stopping, setStopping] = useState<'no' | 'asked' | 'refused'>('no');
  const [mirrorStopping, setMirrorStopping] = useState<string | null>(null);
  const [mirrorRefused, setMirrorRefused] = useState<string | null>(null);
  useEffect(() => {
    if (!p.record.live.streaming) setStopping('no');
  }, [p.record.live.streaming]);

  const own = root.host ? chatCallbacks(root.host, id) : null;
  const callbacks: ChatCallbacks = {
    ...(own
      ? {
          ...own,
          send: (draft, attachments) => {
            root.sent(id, p.record.contextId);
            own.send(draft, attachments);
          },
        }
      : plainCallbacks(root, p.record, p.setup, {
          stop: () => setStopping('asked'),
          refused: () => setStopping((s) => (s === 'asked' ? 'refused' : s)),
          stopMirror: setMirrorStopping,
          mirrorRefused: (taskId) => {
            setMirrorStopping((s) => (s === taskId ? null : s));
            setMirrorRefused(taskId);
          },
        })),
    back: root.back,
    openSettings: root.openSettings,
    openApp: (card) => root.openApp(id, card),
    openTool: root.openTool,
    lookOver: root.lookOver,
    loadOlder: () => root.loadHistory?.(id, 'older'),
    loadNewer: () => root.loadHistory?.(id, 'newer'),
    loadLatest: () => root.loadHistory?.(id, 'latest'),
    inviteOpen: root.inviteOpen,
    inviteDismiss: root.inviteDismiss,
    giveBack: p.onGiveBack,
  };

  let record = p.record;
  if (!root.host && stopping !== 'no' && record.live.streaming) record = withLive(record, stopping === 'asked' ? { stopping: true } : { stopping: false, stopRefused: true });
  const mirror = asMirror(record.mirror);
  if (!root.host && mirror && mirrorStopping && mirrorStopping === record.mirrorTaskId) record = { ...record, mirror: { ...mirror, status: STOPPING } };
  else if (!root.host && mirror && mirrorRefused && mirrorRefused === record.mirrorTaskId) record = { ...record, mirror: { ...mirror, stopRefused: true } };

  return (
    <ChatView
      record={record}
      drafts={root.drafts}
      name={p.name}
      banner={p.banner}
      bannerAllowance={p.bannerAllowance}
      workspace={p.workspace}
      statusSentence={p.statusSentence}
      statusState={p.statusState}
      availabilityKind={p.availabilityKind}
      hasComputer={p.hasComputer}
      aiConnected={p.availabilityReason !== 'admission_auth'}
      phone={p.phone}
      canAttach={!!root.host}
      report={{ clientVersion: BUILD_STAMP.label, platform: 'linux', deviceId: deviceId() }}
      callbacks={callbacks}
      invite={root.invite?.invite ?? null}
      inviteLabel={root.invite?.label}
      setup={p.setup}
      driving={p.driving}
    />
  );
}
