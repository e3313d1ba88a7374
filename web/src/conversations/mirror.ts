// Turns of an agent that run elsewhere (another device, another client) and
// that this page only watches: the mirror on the record, the coordinator's
// chat events, and reconciling after the event stream reconnects.
import type { Invoke, LiveTurn, LiveTurns } from '../bridge';
import type { ChatMessage, ConversationRecord, Conversations } from '../model/conversation';

export type { LiveTurn };

export interface MirrorTurn {
  text: string;
  status: string;
  voice: string;
  steps: string[];
  progress: unknown;
  lastTextSeq: number;
  lastStatusSeq: number;
  lastVoiceSeq: number;
  lastProgressSeq: number;
  /** The agent answered Stop that this task cannot be stopped: it works on. */
  stopRefused?: boolean;
}

export const STOPPING = 'stopping…';
const ENDED = new Set(['canceled', 'cancelled', 'aborted', 'stopped', 'completed', 'failed', 'rejected', 'input-required', 'input_required']);
const NOT_ERROR = new Set(['canceled', 'cancelled', 'aborted', 'stopped', 'completed', 'input-required']);

export function newMirror(): MirrorTurn {
  return { text: '', status: '', voice: '', steps: [], progress: null, lastTextSeq: -1, lastStatusSeq: -1, lastVoiceSeq: -1, lastProgressSeq: -1 };
}

export function asMirror(v: unknown): MirrorTurn | null {
  return v && typeof v === 'object' ? (v as MirrorTurn) : null;
}

export function turnRunning(turn: LiveTurn): boolean {
  return turn.done !== true && !ENDED.has(turn.state ?? '');
}

export function turnTime(turn: LiveTurn): number {
  return turn.user_ts ?? turn.started_ts ?? 0;
}

export function mirrorFromTurn(turn: LiveTurn): MirrorTurn {
  const seq = turn.seq ?? 0;
  return {
    text: turn.text ?? '',
    status: turn.state === 'canceling' ? STOPPING : (turn.status ?? ''),
    voice: turn.voice ?? '',
    steps: (turn.steps ?? []).map((s) => (s.kind === 'voice' ? `💬 ${s.text ?? ''}` : (s.text ?? ''))),
    progress: turn.progress ?? null,
    lastTextSeq: seq,
    lastStatusSeq: seq,
    lastVoiceSeq: seq,
    lastProgressSeq: seq,
  };
}

function stepAdded(steps: string[], step: string): string[] {
  return steps[steps.length - 1] === step ? steps : [...steps, step];
}

export function finalReply(fields: { text: string; ts: number; state?: string | null; origin?: string | null; receipt?: unknown }): ChatMessage {
  const state = fields.state || 'completed';
  const msg: ChatMessage = { role: 'agent', text: fields.text, ts: fields.ts, state };
  if (fields.origin) msg.originMessageId = fields.origin;
  if (!NOT_ERROR.has(state)) msg.error = true;
  if (fields.receipt != null) msg.receipt = fields.receipt as ChatMessage['receipt'];
  return msg;
}

export interface ChatEventHost {
  deviceId(): string;
  ownTaskIds: ReadonlySet<string>;
  erasedOrigins(agentId: string): ReadonlySet<string> | undefined;
  resetTime(agentId: string): number;
  /** The record id of a workspace agent's roster name. */
  recordIdFor(agentName: string): string | undefined;
  applyRetentionCutoff(agentName: string, cutoff: number, forced: boolean): void;
  update(change: (old: Conversations) => Conversations): void;
}

type Evt = Record<string, unknown>;
const s = (v: unknown) => (typeof v === 'string' ? v : '');
const n = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** The record after one chat delta; the same record when the delta is stale. */
export function applyDelta(record: ConversationRecord, e: Evt): ConversationRecord {
  const m = { ...(asMirror(record.mirror) ?? newMirror()) };
  const seq = n(e.seq);
  const text = s(e.text);
  switch (e.kind) {
    case 'status':
      if (seq < m.lastStatusSeq) return record;
      m.status = text;
      m.lastStatusSeq = seq;
      if (text) m.steps = stepAdded(m.steps, text);
      break;
    case 'voice':
      if (seq < m.lastVoiceSeq) return record;
      m.voice = text;
      m.lastVoiceSeq = seq;
      if (text) m.steps = stepAdded(m.steps, `💬 ${text}`);
      break;
    case 'progress':
      if (seq < m.lastProgressSeq || e.progress == null) return record;
      m.progress = e.progress;
      m.lastProgressSeq = seq;
      break;
    default: {
      const delta = s(e.delta);
      if (!delta || seq <= m.lastTextSeq) return record;
      m.text = e.replace === true ? delta : m.text + delta;
      m.lastTextSeq = seq;
    }
  }
  return { ...record, mirror: m, mirrorTaskId: s(e.task_id) || record.mirrorTaskId };
}

/** The chat branch of the coordinator stream listener; other event types are ignored. */
export function onChatEvent(host: ChatEventHost, e: Evt): void {
  const type = s(e.type);
  if (!type.startsWith('chat.')) return;
  const agentName = s(e.agent);
  if (type === 'chat.history.erased') {
    host.applyRetentionCutoff(agentName, n(e.cutoff), true);
    return;
  }
  const id = host.recordIdFor(agentName);
  if (!id) return;
  const origin = s(e.origin_message_id);
  if (origin && host.erasedOrigins(id)?.has(origin)) return;
  if (s(e.origin_device) && s(e.origin_device) === host.deviceId()) {
    const task = s(e.task_id);
    if (!task || host.ownTaskIds.has(task)) return;
  }
  host.update((map) => {
    const r = map.get(id);
    if (!r || r.live.streaming || n(e.ts) < host.resetTime(id)) return map;
    let next: ConversationRecord;
    switch (type) {
      case 'chat.message':
        if (!s(e.body)) return map;
        next = { ...r, messages: [...r.messages, { role: 'user', text: s(e.body), ts: n(e.ts), ...(origin ? { originMessageId: origin } : {}) }] };
        break;
      case 'chat.turn.start':
        next = { ...r, mirror: asMirror(r.mirror) ?? newMirror(), mirrorTaskId: s(e.task_id) || r.mirrorTaskId };
        break;
      case 'chat.turn.delta':
        next = applyDelta(r, e);
        break;
      case 'chat.turn.cancel':
        next = { ...r, mirror: { ...(asMirror(r.mirror) ?? newMirror()), status: STOPPING } };
        break;
      case 'chat.turn.final': {
        const text = s(e.text);
        next = { ...r, mirror: null, mirrorTaskId: null };
        if (text) next.messages = [...r.messages, finalReply({ text, ts: n(e.ts), state: s(e.state), origin, receipt: e.receipt })];
        break;
      }
      default:
        return map;
    }
    if (next === r) return map;
    return new Map(map).set(id, next);
  });
}

export interface LiveTurnsHost {
  invoke: Invoke;
  scope(): string | null;
  resetTime(agentId: string): number;
  recordIdFor(agentName: string): string | undefined;
  applyRetentionCutoff(agentName: string, cutoff: number, forced: boolean): void;
}

/** `chat_live_turns`, with failures and other scopes read as no turns. */
export async function fetchLiveTurns(host: LiveTurnsHost, agent: string | null): Promise<LiveTurn[]> {
  const scope = host.scope();
  let answer: LiveTurns;
  try {
    answer = await host.invoke('chat_live_turns', { agent });
  } catch {
    return [];
  }
  if (host.scope() !== scope || !answer || typeof answer !== 'object') return [];
  for (const p of answer.retention_policies ?? []) if (p && typeof p.agent === 'string') host.applyRetentionCutoff(p.agent, n(p.cutoff), false);
  return (answer.turns ?? []).filter((t) => {
    const id = t && typeof t.agent === 'string' ? host.recordIdFor(t.agent) : undefined;
    return turnTime(t) >= (id ? host.resetTime(id) : 0);
  });
}

export interface ReconcileHost extends LiveTurnsHost {
  records(): Conversations;
  historyGeneration(agentId: string): number;
  refreshHistory(agentId: string): Promise<void>;
  /** The workspace agent name of a record, if it is one. */
  agentNameOf(agentId: string): string | undefined;
  update(change: (old: Conversations) => Conversations): void;
}

/** After the coordinator stream reconnects: mirrors follow the turns as they stand now. */
export async function reconcileMirrors(host: ReconcileHost): Promise<void> {
  const scope = host.scope();
  const generations = new Map([...host.records().keys()].map((id) => [id, host.historyGeneration(id)]));
  const turns = await fetchLiveTurns(host, null);
  if (host.scope() !== scope) return;
  await Promise.all([...host.records().keys()].map((id) => host.refreshHistory(id).catch(() => undefined)));
  if (host.scope() !== scope) return;
  host.update((map) => {
    let out: Map<string, ConversationRecord> | null = null;
    for (const [id, r] of map) {
      if (r.live.streaming || generations.get(id) !== host.historyGeneration(id)) continue;
      const name = host.agentNameOf(id);
      const mine = turns.filter((t) => t.agent === name && turnTime(t) >= host.resetTime(id));
      const running = mine.filter(turnRunning).pop();
      const finished = mine.filter((t) => !turnRunning(t)).pop();
      let next: ConversationRecord = r;
      if (running) {
        const m = asMirror(r.mirror);
        if (!m || m.lastTextSeq < (running.seq ?? 0)) next = { ...r, mirror: mirrorFromTurn(running), mirrorTaskId: running.task_id ?? null };
      } else if (r.mirror) {
        next = { ...r, mirror: null, mirrorTaskId: null };
        if (finished && finished.text)
          next.messages = [
            ...r.messages,
            finalReply({ text: finished.text, ts: finished.updated_ts ?? finished.user_ts ?? 0, state: finished.state, origin: finished.origin_message_id, receipt: finished.receipt }),
          ];
      }
      if (next !== r) (out ??= new Map(map)).set(id, next);
    }
    return out ?? map;
  });
}
