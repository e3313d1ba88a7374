// The chat view mounted on the page root's conversation API. Where the root
// hands over its full host (record updates, held messages), every handler is
// the root's own; otherwise the pane keeps the Stop state itself and sends
// through the root's plain send.
import { useEffect, useMemo, useRef, useState } from 'react';

import { invoke } from '../bridge';
import { BUILD_STAMP } from '../build';
import type { ConversationRecord } from '../conversations/record';
import { vaultStore } from '../fleet/vaultStore';
import { deviceId } from '../prefs/deviceId';
import { ChatView, type ChatCallbacks } from './ChatView';
import type { AppCardData } from './reply/ReplyCards';
import { chatCallbacks, type ChatRootHost } from './controller';
import { downloadSharedFile } from './files/resolve';
import { asMirror, STOPPING } from './mirror';
import type { SetupMount } from './setupMount';

export interface ChatPaneProps {
  record: ConversationRecord;
  name: string;
  banner: string | null;
  bannerAllowance?: boolean;
  statusSentence?: string;
  /** A workspace agent (its allowance and AI connection come from the workspace). */
  workspace?: boolean;
  hasComputer: boolean;
  /** The reason of the agent's availability; "admission_auth" means its AI is not connected. */
  availabilityReason?: string;
  phone?: boolean;
  onDraft(text: string): void;
  onSend(text: string): void;
  toast(text: string): void;
  back?(): void;
  /** Opens the agent's settings sheet; absent for agents the workspace does not manage. */
  openSettings?(): void;
  host?: ChatRootHost;
  /** Runs when the composer sends through the host (the end of typing). */
  onSent?(): void;
  /** The open conversation's connection setup. */
  setup?: SetupMount;
  /** Opens an app card's app in the agent's Apps tool. */
  openApp?(card: AppCardData): void;
}

export function ChatPane(p: ChatPaneProps) {
  const id = p.record.id;
  const [stopping, setStopping] = useState(false);
  const [mirrorStopping, setMirrorStopping] = useState<string | null>(null);
  useEffect(() => {
    if (!p.record.streaming) setStopping(false);
  }, [p.record.streaming]);

  const setupRef = useRef(p.setup);
  setupRef.current = p.setup;
  const openAppRef = useRef(p.openApp);
  openAppRef.current = p.openApp;

  const { onSend, onSent } = p;
  const callbacks = useMemo<ChatCallbacks>(() => {
    if (p.host) {
      const root = chatCallbacks(p.host, id);
      const send = root.send;
      return {
        ...root,
        send: (draft, attachments) => {
          onSent?.();
          send(draft, attachments);
        },
        back: p.back,
        openSettings: p.openSettings,
        openApp: (card) => openAppRef.current?.(card),
      };
    }
    return {
      setDraft: p.onDraft,
      send: (draft) => onSend(draft),
      resend: (text) => onSend(text),
      stop: () => {
        // During a setup, Stop pauses the setup and cancels nothing itself.
        if (setupRef.current?.controller.target) return setupRef.current.controller.stop();
        setStopping(true);
        void invoke('cancel_task', { agentId: id }).catch(() => undefined);
      },
      stopMirror: () => {
        if (setupRef.current?.controller.target) return setupRef.current.controller.stop();
        const taskId = p.record.mirrorTaskId;
        if (!taskId) return;
        setMirrorStopping(taskId);
        void invoke('cancel_remote_task', { agentId: id, taskId }).catch(() => undefined);
      },
      attach: () => undefined,
      removeAttachment: () => undefined,
      removeQueued: () => undefined,
      storeSecret: vaultStore(id),
      download: (file) => void downloadSharedFile(id, file, p.toast),
      toast: p.toast,
      back: p.back,
      openSettings: p.openSettings,
      openApp: (card) => openAppRef.current?.(card),
    };
  }, [p.host, id, p.onDraft, onSend, onSent, p.toast, p.back, p.openSettings, p.record.mirrorTaskId]);

  let record = p.record;
  if (!p.host && stopping && record.streaming) record = { ...record, stopping: true };
  const mirror = asMirror(record.mirror);
  if (!p.host && mirror && mirrorStopping && mirrorStopping === record.mirrorTaskId) record = { ...record, mirror: { ...mirror, status: STOPPING } };

  return (
    <ChatView
      record={record}
      name={p.name}
      banner={p.banner}
      bannerAllowance={p.bannerAllowance}
      workspace={p.workspace}
      statusSentence={p.statusSentence}
      hasComputer={p.hasComputer}
      aiConnected={p.availabilityReason !== 'admission_auth'}
      phone={p.phone}
      canAttach={!!p.host}
      report={{ clientVersion: BUILD_STAMP.label, platform: 'linux', deviceId: deviceId() }}
      callbacks={callbacks}
      setup={p.setup}
    />
  );
}
