// The root's handlers behind the chat view's callbacks: Stop, the mirror's
// Stop, attachments, held messages, storing a secret and downloads.
import { errorText, type Invoke } from '../bridge';
import type { ConversationRecord, Conversations } from '../model/conversation';
import { UNEXPECTED_VAULT_ANSWER, VAULT_REFUSED } from '../fleet';
import type { ChatCallbacks } from './ChatView';
import { downloadSharedFile } from './files/resolve';
import type { HeldMessages } from '../conversations/held';
import { asMirror, STOPPING } from '../conversations/mirror';

export interface ChatRootHost {
  invoke: Invoke;
  records(): Conversations;
  update(change: (old: Conversations) => Conversations): void;
  held: HeldMessages;
  toast(text: string): void;
  setDraft(agentId: string, text: string): void;
  /** The connection-setup flow, when one is active for this agent. */
  setupActive?(agentId: string): boolean;
  stopSetup?(agentId: string): void;
  /** Appends the "(stored secret: …)" notice after a successful store. */
  noteSecret?(agentId: string, label: string): void;
}

/** How native begins the refusal of an agent that answered Stop that its task cannot be stopped. */
export const NOT_CANCELABLE = 'task not cancelable';

/** Whether a failed `cancel_task` means the agent works on: its turn is not stopping any more. */
export function stopWasRefused(failure: unknown): boolean {
  return errorText(failure).startsWith(NOT_CANCELABLE);
}

function patch(host: ChatRootHost, id: string, fn: (r: ConversationRecord) => Partial<ConversationRecord> | null): void {
  host.update((map) => {
    const r = map.get(id);
    const fields = r && fn(r);
    return r && fields ? new Map(map).set(id, { ...r, ...fields }) : map;
  });
}

export function chatCallbacks(
  host: ChatRootHost,
  agentId: string,
): Pick<ChatCallbacks, 'setDraft' | 'send' | 'resend' | 'stop' | 'stopMirror' | 'attach' | 'removeAttachment' | 'removeQueued' | 'storeSecret' | 'download' | 'toast'> {
  return {
    setDraft: (text) => host.setDraft(agentId, text),
    send: (draft, attachments) => host.held.composerSend(agentId, draft, attachments, host.records().get(agentId)?.contextId ?? null),
    resend: (text, voice) => host.held.send(agentId, text, voice),
    stop: () => {
      if (host.setupActive?.(agentId)) {
        host.stopSetup?.(agentId);
        return;
      }
      patch(host, agentId, (r) => (r.live.streaming ? { live: { ...r.live, stopping: true } } : null));
      const origin = host.records().get(agentId)?.live.originMessageId;
      void host.invoke('cancel_task', { agentId }).catch((failure: unknown) => {
        // Only the turn that was asked to stop shows that it could not.
        if (!stopWasRefused(failure)) return;
        patch(host, agentId, (r) => (r.live.streaming && r.live.originMessageId === origin ? { live: { ...r.live, stopping: false, stopRefused: true } } : null));
      });
    },
    stopMirror: () => {
      if (host.setupActive?.(agentId)) {
        host.stopSetup?.(agentId);
        return;
      }
      const r = host.records().get(agentId);
      const mirror = asMirror(r?.mirror);
      if (!r || !mirror || !r.mirrorTaskId || mirror.status === STOPPING) return;
      const taskId = r.mirrorTaskId;
      const before = mirror.status;
      patch(host, agentId, (cur) => (asMirror(cur.mirror) ? { mirror: { ...asMirror(cur.mirror)!, status: STOPPING } } : null));
      void host.invoke('cancel_remote_task', { agentId, taskId }).catch((failure: unknown) => {
        if (!stopWasRefused(failure)) return;
        patch(host, agentId, (cur) => {
          const now = asMirror(cur.mirror);
          if (!now || cur.mirrorTaskId !== taskId) return null;
          return { mirror: { ...now, status: now.status === STOPPING ? before : now.status, stopRefused: true } };
        });
      });
    },
    attach: (paths) => patch(host, agentId, (r) => ({ attachments: [...r.attachments, ...paths] })),
    removeAttachment: (index) => patch(host, agentId, (r) => ({ attachments: r.attachments.filter((_, i) => i !== index) })),
    removeQueued: (id) => host.held.remove(agentId, id),
    storeSecret: async (label, value) => {
      // Only the agent's own "ok" is a stored secret; anything else stays in the dialog.
      const text = await host.invoke('vault_store_secret', { agentId, label, value });
      let answer: unknown;
      try {
        answer = JSON.parse(String(text));
      } catch {
        throw new Error(UNEXPECTED_VAULT_ANSWER);
      }
      const fields = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
      if (fields.ok !== true) throw new Error(typeof fields.error === 'string' && fields.error ? fields.error : VAULT_REFUSED);
      host.noteSecret?.(agentId, label);
    },
    download: (file) => void downloadSharedFile(agentId, file, host.toast, host.invoke),
    toast: host.toast,
  };
}
