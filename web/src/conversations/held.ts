// Messages the user sends while an agent is busy: held as chips, offered to
// the agent at once when it supports that, and otherwise sent one at a time
// as ordinary messages when the agent is free again.
import type { StreamEvt } from '../a2a/streamMsg';
import { errorText, type Invoke, type MidTaskOutcome } from '../bridge';
import { sharedLabels } from '../figures/labels';
import type { Drafts } from './drafts';
import { emptyLive, type ChatMessage, type ConversationRecord, type Conversations } from '../model/conversation';

export type { MidTaskOutcome };

export const MID_TASK_EXTENSION = 'https://fleet.corvane.ai/extensions/mid-task-disposition/v1';

export type HeldStatus = 'pending_disposition' | 'queued' | 'unconfirmed';

export interface HeldMessage {
  id: string;
  text: string;
  voiceContext?: unknown;
  submittedAt: number;
  status: HeldStatus;
  reason?: string;
  /** Files of a message that had no text: held with it, sent with it. */
  attachments?: string[];
}

export interface HeldHost {
  invoke: Invoke;
  records(): Conversations;
  update(change: (old: Conversations) => Conversations): void;
  drafts: Pick<Drafts, 'get' | 'set'>;
  scope(): string | null;
  resetTime(agentId: string): number;
  deviceId(): string;
  locale(): string | undefined;
  toast(text: string): void;
  /** The page's normal send; settles when the turn has ended. */
  normalSend(agentId: string, text: string, attachments: string[], contextId: string | null, voiceContext?: unknown): Promise<void>;
  registerTurn(origin: string, agentId: string, startedAt: number, scope: string | null): void;
  unregisterTurn(origin: string): void;
  /** Forgets the agent's current turn when its origin is this one. */
  forgetCurrent(agentId: string, origin: string): void;
  /** Makes this origin the agent's current turn. */
  setCurrent(agentId: string, origin: string, startedAt: number): void;
  registeredStart(origin: string): number | undefined;
  /** Live fields gathered during the turn: steps, engine and provider error. */
  turnExtras(agentId: string): { steps: string[]; engine: unknown; providerError: unknown };
  forgetProviderError(agentId: string): void;
  dropPacedText(agentId: string): void;
  noteOwnTask(taskId: string): void;
  reportFailure(agentId: string, prompt: string, state: string, text: string): void;
  /** The connection-setup flow has paused this agent's conversation. */
  paused(agentId: string): boolean;
  nowMs?(): number;
  uuid?(): string;
}

const SUCCESS = new Set(['completed', 'input-required', 'canceled', 'cancelled', 'aborted', 'stopped']);

function makeId(host: HeldHost): string {
  if (host.uuid) return host.uuid();
  try {
    return crypto.randomUUID();
  } catch {
    return `c-${Date.now()}-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
  }
}

export function queueOf(record: ConversationRecord | undefined): HeldMessage[] {
  return (record?.queue ?? []) as HeldMessage[];
}

function withQueue(map: Conversations, id: string, fn: (q: HeldMessage[], r: ConversationRecord) => HeldMessage[]): Conversations {
  const r = map.get(id);
  if (!r) return map;
  const q = queueOf(r);
  const next = fn(q, r);
  if (next === q) return map;
  return new Map(map).set(id, { ...r, queue: next });
}

function setEntry(q: HeldMessage[], entryId: string, fields: Partial<HeldMessage>): HeldMessage[] {
  const i = q.findIndex((e) => e.id === entryId);
  if (i < 0) return q;
  const out = [...q];
  out[i] = { ...out[i], ...fields };
  if (fields.reason === undefined && 'reason' in fields) delete out[i].reason;
  return out;
}

function drainable(e: HeldMessage): boolean {
  return e.status === 'queued' || (e.status === 'unconfirmed' && e.voiceContext == null);
}

export function supportsMidTask(record: ConversationRecord): boolean {
  const ext = (record.card.capabilities as { extensions?: Array<{ uri?: string }> } | undefined)?.extensions;
  return Array.isArray(ext) && ext.some((x) => x && x.uri === MID_TASK_EXTENSION);
}

export class HeldMessages {
  /** Agent id → the entry being handed to the normal send right now. */
  private readonly handing = new Map<string, string>();

  constructor(private readonly host: HeldHost) {}

  private now(): number {
    return this.host.nowMs ? this.host.nowMs() : Date.now();
  }

  /** The composer's send, given the draft and attachments the attempt began with. */
  composerSend(agentId: string, draft: string, attachments: string[], contextId: string | null): void {
    const r = this.host.records().get(agentId);
    if (!r || r.contextId !== contextId || this.host.drafts.get(agentId) !== draft || r.attachments !== attachments) return;
    const text = draft.trim();
    if (text !== '' || attachments.length > 0) {
      this.host.drafts.set(agentId, '');
      this.host.update((map) => {
        const cur = map.get(agentId);
        return cur ? new Map(map).set(agentId, { ...cur, attachments: [] }) : map;
      });
    }
    if (r.live.streaming) {
      // Files alone are no mid-task message: they wait, with their files, for
      // the agent to be free, instead of going out as an empty text.
      if (text === '' && attachments.length > 0) {
        const entry: HeldMessage = { id: makeId(this.host), text, submittedAt: this.now() / 1000, status: 'queued', reason: 'held locally', attachments };
        this.host.update((map) => withQueue(map, agentId, (q) => [...q, entry]));
        return;
      }
      if (attachments.length > 0) this.host.toast("Files can't be attached to a mid-task message — dropping them.");
      void this.midTask(agentId, text, undefined);
      return;
    }
    void this.host.normalSend(agentId, text, attachments, r.contextId);
  }

  /** Sends from the voice conversation, retries and other features. */
  send(agentId: string, text: string, voiceContext?: unknown): void {
    const trimmed = text.trim();
    const r = this.host.records().get(agentId);
    if (!trimmed || !r) return;
    if (r.live.streaming || (voiceContext != null && r.mirror)) void this.midTask(agentId, trimmed, voiceContext);
    else void this.host.normalSend(agentId, trimmed, [], r.contextId, voiceContext);
  }

  remove(agentId: string, entryId: string): void {
    this.host.update((map) => withQueue(map, agentId, (q) => (q.some((e) => e.id === entryId) ? q.filter((e) => e.id !== entryId) : q)));
  }

  async midTask(agentId: string, text: string, voiceContext: unknown): Promise<void> {
    const host = this.host;
    const record = host.records().get(agentId);
    if (!record) return;
    const id = makeId(host);
    const submittedAt = this.now() / 1000;
    const scope = host.scope();
    const taskId = record.live.taskId ?? record.mirrorTaskId;
    const holds = () => host.scope() === scope && submittedAt >= host.resetTime(agentId);
    const change = (fn: (q: HeldMessage[]) => HeldMessage[]) => {
      if (holds()) host.update((map) => withQueue(map, agentId, fn));
    };
    const entry: HeldMessage = { id, text, submittedAt, status: 'pending_disposition' };
    if (voiceContext != null) entry.voiceContext = voiceContext;
    change((q) => [...q, entry]);
    if (!supportsMidTask(record)) {
      change((q) => setEntry(q, id, { status: 'queued', reason: 'held locally (agent has no mid-task support)' }));
      return;
    }
    if (!taskId) {
      change((q) => setEntry(q, id, { status: 'queued', reason: 'held locally' }));
      return;
    }
    host.registerTurn(id, agentId, submittedAt, scope);
    try {
      const outcome = await host.invoke('send_message_during_task', {
        agentId,
        text,
        activeTaskId: taskId,
        voiceContext: voiceContext ?? null,
        contextId: record.contextId,
        clientMsgId: id,
        deviceId: host.deviceId(),
        locale: host.locale() ?? null,
      });
      if (!holds()) return;
      if (outcome?.outcome === 'queued') change((q) => setEntry(q, id, { status: 'queued', reason: outcome.reason ?? undefined }));
      else if (outcome?.outcome === 'accepted') this.accepted(agentId, id, text, submittedAt, outcome);
      else change((q) => setEntry(q, id, { status: 'unconfirmed', reason: 'no acknowledgement from agent' }));
    } catch (failure) {
      if (holds()) change((q) => setEntry(q, id, { status: 'unconfirmed', reason: errorText(failure) }));
    } finally {
      host.unregisterTurn(id);
      host.forgetCurrent(agentId, id);
    }
  }

  private accepted(agentId: string, id: string, text: string, submittedAt: number, outcome: MidTaskOutcome): void {
    const host = this.host;
    const state = outcome.state ?? '';
    const failed = !SUCCESS.has(state);
    const extras = host.turnExtras(agentId);
    const providerError = outcome.provider_error ?? extras.providerError ?? null;
    const user: ChatMessage = { role: 'user', text, ts: submittedAt, originMessageId: id, turnStartedAt: submittedAt };
    const ts = this.now() / 1000;
    const base = { role: 'agent' as const, originMessageId: id, turnStartedAt: submittedAt, ts, state };
    const reply: ChatMessage =
      failed && !outcome.text
        ? { ...base, text: `Task ${state}.`, error: true, providerError: providerError as ChatMessage['providerError'] }
        : {
            ...base,
            text: outcome.text ?? '',
            files: outcome.files ?? [],
            ...(failed ? { error: true } : {}),
            steps: extras.steps,
            ...(extras.engine ? { engine: extras.engine } : {}),
            providerError: providerError as ChatMessage['providerError'],
          };
    if (failed) host.reportFailure(agentId, text, state, reply.text);
    host.update((map) => {
      const r = map.get(agentId);
      if (!r) return map;
      return new Map(map).set(agentId, {
        ...r,
        messages: [...r.messages, user, reply],
        queue: queueOf(r).filter((e) => e.id !== id),
        live: emptyLive(),
      });
    });
    host.forgetProviderError(agentId);
    this.drain(agentId);
  }

  /** The queue branch of the stream listener, for events the turn registry accepted. */
  beforeEvent(evt: StreamEvt): void {
    const msg = evt.msg;
    if (msg.type !== 'disposition' || msg.info.decision !== 'interrupt' || !evt.originMessageId) return;
    const start = this.host.registeredStart(evt.originMessageId);
    if (start !== undefined) this.host.setCurrent(evt.agentId, evt.originMessageId, start);
  }

  onDisposition(evt: StreamEvt): void {
    const msg = evt.msg;
    if (msg.type !== 'disposition') return;
    const host = this.host;
    const info = msg.info;
    const interrupt = info.decision === 'interrupt' && !!evt.taskId;
    if (interrupt) {
      host.dropPacedText(evt.agentId);
      host.noteOwnTask(evt.taskId!);
      host.forgetProviderError(evt.agentId);
    }
    host.update((map) => {
      const r = map.get(evt.agentId);
      if (!r) return map;
      let next: ConversationRecord = { ...r, routeState: 'connected', lastTurnSuccessAt: this.now() };
      if (interrupt)
        next = {
          ...next,
          // The interrupting message starts a turn of its own.
          live: { ...emptyLive(), streaming: true, taskId: evt.taskId!, originMessageId: info.client_msg_id ?? next.live.originMessageId },
          mirror: null,
          mirrorTaskId: null,
        };
      if (info.client_msg_id) {
        const q = queueOf(next);
        next.queue = info.decision === 'queue' ? setEntry(q, info.client_msg_id, { status: 'queued', reason: info.reason ?? undefined }) : q.filter((e) => e.id !== info.client_msg_id);
      }
      return new Map(map).set(evt.agentId, next);
    });
  }

  /** Hands the first drainable entry to the normal send; one per call. */
  drain(agentId: string): void {
    const host = this.host;
    let taken: HeldMessage | null = null;
    host.update((map) => {
      const r = map.get(agentId);
      if (!r || r.historyEvicted || r.live.streaming || r.mirror || host.paused(agentId)) return map;
      const q = queueOf(r);
      const entry = q.find(drainable);
      // One hand-over per agent at a time: a second drain before the first
      // send has started would otherwise take the next entry too.
      if (!entry || this.handing.has(agentId)) return map;
      this.handing.set(agentId, entry.id);
      taken = entry;
      return new Map(map).set(agentId, { ...r, queue: q.filter((e) => e !== entry) });
    });
    const entry = taken as HeldMessage | null;
    if (!entry) return;
    const scope = host.scope();
    queueMicrotask(() => {
      this.handing.delete(agentId);
      if (host.scope() !== scope || entry.submittedAt < host.resetTime(agentId)) return;
      const r = host.records().get(agentId);
      if (!r) return;
      if (host.paused(agentId) || r.historyEvicted) {
        host.update((map) => withQueue(map, agentId, (q) => [entry, ...q]));
        return;
      }
      void host.normalSend(agentId, entry.text, entry.attachments ?? [], r.contextId, entry.voiceContext);
    });
  }

  /** Run after the records change: drains every free agent that holds something. */
  drainAll(records: Conversations): void {
    for (const [id, r] of records) if (!r.historyEvicted && !r.live.streaming && !r.mirror && !this.host.paused(id) && queueOf(r).some(drainable)) this.drain(id);
  }
}

export function chipView(e: HeldMessage): { label: string; tone: 'muted' | 'warning' | 'accent'; title: string; prefix: string } {
  const title = e.reason ? `${e.reason}\n${e.text}` : e.text;
  if (e.status === 'pending_disposition') return { label: 'Checking delivery', tone: 'muted', title, prefix: '' };
  // A message whose delivery is not confirmed may be at work already: the chip says so whole.
  if (e.status === 'unconfirmed') return { label: sharedLabels().uncertain, tone: 'warning', title, prefix: '⚠ ' };
  return { label: sharedLabels().queued, tone: 'accent', title, prefix: '' };
}
