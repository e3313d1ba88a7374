// Live turns: sending a message, taking the "a2a://stream" events of turns
// this page started (and only those), and turning the command's result into
// the final reply message.
import type { FileLink, JsonValue, StreamEvt, StreamMsg } from '../a2a/streamMsg';
import { errorText, type Invoke, type SendArgs, type SendResult } from '../bridge';
import { firstChars } from '../lib/text';
import { ReportBook, reportTurnFailure } from '../work';
import type { Drafts } from './drafts';
import { notificationBody } from './notify';
import { ChunkPacer } from './pacer';
import { emptyLive, withLive, type ChatMessage, type Consultation, type ConversationRecord, type Conversations, type LiveTurn } from '../model/conversation';

export type { SendResult };

export interface TurnEntry {
  agentId: string;
  /** Seconds, fractional. */
  startedAt: number;
  scope: string | null;
}

/** Origin message id → the turn this page started; an entry lives until its command settles. */
export class TurnRegistry {
  readonly entries = new Map<string, TurnEntry>();

  register(origin: string, entry: TurnEntry): void {
    this.entries.set(origin, entry);
  }
  remove(origin: string): void {
    this.entries.delete(origin);
  }
  clear(): void {
    this.entries.clear();
  }
  /** Whether an event of this agent and origin belongs to a live turn of this scope after the reset time. */
  accepts(agentId: string, origin: string | null | undefined, scope: string | null, resetTime: number): boolean {
    if (!origin) return false;
    const entry = this.entries.get(origin);
    return !!entry && entry.agentId === agentId && entry.scope === scope && entry.startedAt >= resetTime;
  }
  /** Removes the agent's turns that started before the cutoff; their origin ids. */
  removeBefore(agentId: string, cutoff: number): string[] {
    const removed: string[] = [];
    for (const [origin, entry] of this.entries)
      if (entry.agentId === agentId && entry.startedAt < cutoff) {
        this.entries.delete(origin);
        removed.push(origin);
      }
    return removed;
  }
}

interface EngineInfo {
  [key: string]: unknown;
}

/** What a running turn collects for its final reply. */
export interface TurnBuffers {
  steps: string[];
  consults: Consultation[];
  refs: Array<Record<string, unknown>>;
  appCards: Array<{ slug: string; title: string; agent: string | null }>;
  panelCards: Array<Record<string, unknown>>;
  capabilityHelp: Array<Record<string, unknown>>;
  modelActions: Array<Record<string, unknown>>;
  engine: EngineInfo | null;
  providerError: JsonValue | null;
}

export function emptyBuffers(): TurnBuffers {
  return { steps: [], consults: [], refs: [], appCards: [], panelCards: [], capabilityHelp: [], modelActions: [], engine: null, providerError: null };
}

const SUCCESS_STATES = new Set(['canceled', 'cancelled', 'aborted', 'stopped', 'completed', 'input-required', 'auth-required']);
/** States in which a task waits for the user: the conversation's next message answers it. */
const WAITING_STATES = new Set(['input-required', 'auth-required']);
const PROPOSAL_ID = /^mpr_[0-9a-f]{24}$/;
const APP_SLUG = /^[a-z0-9-]{1,48}$/;
const LOCALE = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,3}$/;

export function turnFailed(state: string): boolean {
  return !SUCCESS_STATES.has(state);
}

export function pageLocale(language: string | undefined = globalThis.navigator?.language): string | undefined {
  return language && LOCALE.test(language) ? language : undefined;
}

function nonBlank(v: unknown): string | undefined {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;
}

function text(v: unknown, max: number): string {
  return typeof v === 'string' ? firstChars(v.trim(), max) : '';
}

/** The engine record of an "engine" message. */
export function engineOf(msg: Record<string, unknown>): EngineInfo {
  const out: EngineInfo = {
    framework: msg.framework,
    model: msg.model,
    provider: msg.provider,
    label: msg.label,
    model_ref: msg.model_ref,
    runtime_role: msg.runtime_role,
    placement_generation: msg.placement_generation,
    software_revision: msg.software_revision,
    task: msg.task,
    source: msg.source,
  };
  if (!msg.label) delete out.label;
  if (!msg.model_ref) delete out.model_ref;
  for (const key of ['trust_class', 'provider_label', 'attribution']) {
    const v = nonBlank(msg[key]);
    if (v) out[key] = v;
  }
  return out;
}

/** The file's identity: artifact id, ref, a content digest in the URI, the URI, or name and type. */
export function fileKey(file: FileLink & { artifact_id?: string; ref?: string }): string {
  if (file.artifact_id) return file.artifact_id;
  if (file.ref) return file.ref;
  if (file.uri) {
    const digest = /\/artifacts\/sha256(?::|%3A)([0-9a-f]{64})(?:\/|$)/i.exec(file.uri);
    if (digest) return `sha256:${digest[1].toLowerCase()}`;
    return file.uri;
  }
  return `${file.name}\u0000${file.mime_type ?? ''}`;
}

function mergeFiles(old: FileLink[], added: FileLink[]): FileLink[] {
  const seen = new Set(old.map(fileKey));
  const out = [...old];
  for (const f of added) {
    const key = fileKey(f);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(f);
  }
  return out;
}

function addStep(steps: string[], step: string): string[] {
  return steps[steps.length - 1] === step ? steps : [...steps, step];
}

function replaceBy<T>(list: T[], item: T, key: (t: T) => string): T[] {
  const k = key(item);
  const i = list.findIndex((x) => key(x) === k);
  if (i < 0) return [...list, item];
  const next = [...list];
  next[i] = item;
  return next;
}

/** Card-like messages only fill the buffers; nothing is drawn until the turn ends. */
export function bufferCard(buffers: TurnBuffers, msg: StreamMsg): boolean {
  const m = msg as unknown as Record<string, unknown>;
  const card = (m.card ?? {}) as Record<string, unknown>;
  switch (msg.type) {
    case 'recall':
      for (const ref of (Array.isArray(m.refs) ? m.refs : []) as Array<Record<string, unknown>>) {
        if (!ref || typeof ref.episode_id !== 'string' || !ref.episode_id) continue;
        if (buffers.refs.some((r) => r.episode_id === ref.episode_id)) continue;
        buffers.refs.push(ref);
      }
      return true;
    case 'app_card': {
      if (typeof card.slug !== 'string' || !APP_SLUG.test(card.slug)) return true;
      const agent = text(card.agent, 128);
      const normal = { slug: card.slug, title: text(card.title, 120), agent: agent || null };
      buffers.appCards = replaceBy(buffers.appCards, normal, (c) => c.slug);
      return true;
    }
    case 'panel_card':
      buffers.panelCards = replaceBy(buffers.panelCards, card, (c) => [c.action, c.window_id, c.slug, c.path].join(':'));
      return true;
    case 'capability_help':
      buffers.capabilityHelp = replaceBy(buffers.capabilityHelp, card, (c) => String(c.capability_id));
      return true;
    case 'model_action':
      if (typeof card.proposal_id === 'string' && PROPOSAL_ID.test(card.proposal_id)) buffers.modelActions = replaceBy(buffers.modelActions, card, (c) => String(c.proposal_id));
      return true;
    default:
      return false;
  }
}

function taskMatches(record: ConversationRecord, taskId: string | undefined): boolean {
  return !record.live.taskId || !taskId || record.live.taskId === taskId;
}

export function applyReplaceText(record: ConversationRecord, text: string, taskId: string | undefined): ConversationRecord {
  if (!record.live.streaming || !taskMatches(record, taskId)) return record;
  return withLive(record, { taskId: record.live.taskId ?? taskId ?? null, text });
}

export function applyChunkFlush(record: ConversationRecord, text: string, taskId: string | undefined, nowMs: number): ConversationRecord {
  if (!record.live.streaming || !taskMatches(record, taskId)) return record;
  return {
    ...record,
    routeState: 'connected',
    lastTurnSuccessAt: nowMs,
    live: { ...record.live, taskId: record.live.taskId ?? taskId ?? null, text: record.live.text + text },
  };
}

/** Every other message kind of an accepted event. */
export function applyLiveMsg(record: ConversationRecord, evt: StreamEvt, buffers: TurnBuffers, nowMs: number): ConversationRecord {
  if (record.live.taskId && evt.taskId && evt.taskId !== record.live.taskId) return record;
  const live: LiveTurn = { ...record.live, taskId: record.live.taskId ?? evt.taskId ?? null };
  const next: ConversationRecord = { ...record, routeState: 'connected', lastTurnSuccessAt: nowMs, live };
  const msg = evt.msg as unknown as Record<string, unknown> & { type: string };
  const t = typeof msg.text === 'string' ? msg.text : '';
  switch (msg.type) {
    case 'status':
      live.status = t;
      buffers.steps = addStep(buffers.steps, t);
      live.steps = buffers.steps;
      break;
    case 'voice':
      live.voice = t;
      buffers.steps = addStep(buffers.steps, `💬 ${t}`);
      live.steps = buffers.steps;
      break;
    case 'progress':
      live.progress = (msg.info ?? null) as JsonValue;
      break;
    case 'provider_error':
      live.error = t;
      live.status = t;
      buffers.providerError = (msg.info ?? null) as JsonValue;
      break;
    case 'error':
      live.error = t;
      live.status = t;
      break;
    case 'files':
      live.files = mergeFiles(record.live.files, Array.isArray(msg.files) ? (msg.files as FileLink[]) : []);
      break;
    case 'consult': {
      const info = (msg.info ?? {}) as Record<string, unknown>;
      const id = typeof info.conversation_id === 'string' && info.conversation_id ? info.conversation_id : 'x';
      const body = typeof info.text === 'string' ? info.text : '';
      const list = [...buffers.consults];
      let i = list.findIndex((c) => c.conversationId === id);
      if (i < 0) {
        list.push({
          conversationId: id,
          from: nonBlank(info.from_agent) ?? record.card.name ?? '',
          to: nonBlank(info.to_agent) ?? 'peer',
          question: '',
          reply: '',
          voice: '',
          done: false,
          startedAt: nowMs,
          endedAt: null,
        });
        i = list.length - 1;
      }
      const c = { ...list[i] };
      if (info.kind === 'consult.request') {
        c.question = body;
        c.from = nonBlank(info.from_agent) ?? c.from;
        c.to = nonBlank(info.to_agent) ?? c.to;
      } else if (info.kind === 'consult.delta') c.reply += body;
      else if (info.kind === 'consult.voice') c.voice = body;
      else if (info.kind === 'consult.response') {
        if (body) c.reply = body;
        c.done = true;
        c.endedAt = nowMs;
      }
      list[i] = c;
      buffers.consults = list;
      live.consults = list;
      break;
    }
    case 'engine':
      buffers.engine = engineOf(msg);
      live.engine = buffers.engine;
      break;
    default:
      break;
  }
  return next;
}

/**
 * The text that arrived before a turn was cut short, as a reply of its own
 * above the notice of the interruption; none when nothing arrived.
 */
export function receivedBeforeCut(result: SendResult, origin: string, startedAt: number, nowSeconds: number): ChatMessage | null {
  if (!result.delivery_interrupted || !result.text || result.text === result.error) return null;
  return { role: 'agent', ts: nowSeconds, originMessageId: origin, turnStartedAt: startedAt, state: result.state, text: result.text, files: result.files ?? [] };
}

/** The final reply message of a settled turn. */
export function replyMessage(result: SendResult, buffers: TurnBuffers, origin: string, startedAt: number, nowSeconds: number): ChatMessage {
  const failed = turnFailed(result.state);
  const providerError = result.provider_error ?? buffers.providerError;
  const base = { role: 'agent' as const, ts: nowSeconds, originMessageId: origin, turnStartedAt: startedAt, state: result.state };
  if (result.error) {
    const errorCode = result.agent_unreachable === true ? 'agent_unreachable' : result.delivery_interrupted ? 'delivery_interrupted' : null;
    return {
      ...base,
      text: result.error,
      error: true,
      ...(errorCode ? { errorCode } : {}),
      steps: buffers.steps,
      providerError,
      receipt: result.receipt,
    };
  }
  if (!result.text && failed) {
    return { ...base, text: `Task ${result.state}.`, error: true, steps: buffers.steps, providerError, receipt: result.receipt };
  }
  const reply: ChatMessage = { ...base, text: result.text, files: result.files ?? [], error: failed, providerError, receipt: result.receipt };
  if (failed) reply.error = true;
  else delete reply.error;
  if (buffers.steps.length) reply.steps = buffers.steps;
  if (buffers.consults.length) reply.consults = buffers.consults;
  if (buffers.refs.length) reply.refs = buffers.refs;
  if (buffers.appCards.length) reply.appCards = buffers.appCards;
  if (buffers.panelCards.length) reply.panelCards = buffers.panelCards;
  if (buffers.capabilityHelp.length) reply.capabilityHelp = buffers.capabilityHelp;
  if (buffers.modelActions.length) reply.modelActions = buffers.modelActions;
  if (buffers.engine) reply.engine = buffers.engine;
  return reply;
}

/** What the turn engine needs from the page root. */
export interface TurnHost {
  invoke: Invoke;
  scope(): string | null;
  resetTime(agentId: string): number;
  records(): Conversations;
  /** Applies a change through the guarded update. */
  update(change: (old: Conversations) => Conversations): void;
  drafts: Pick<Drafts, 'get' | 'set'>;
  selected(): string | null;
  deviceId(): string;
  touchMru(agentId: string): void;
  storeContext(agentId: string, contextId: string | null): void;
  bumpUnread(agentId: string): void;
  notifyReply(title: string, body: string): void;
  fleetName(agentId: string): string | undefined;
  checkLiveness(agentId: string): void;
  drainHeld(agentId: string): void;
  /** The held-message flow: every accepted event first, then the dispositions it owns. */
  beforeEvent?(evt: StreamEvt): void;
  disposition?(evt: StreamEvt): void;
  clientVersion(): string;
  platform(): string;
  nowMs?(): number;
  uuid?(): string;
  /** The page's report keys, shared with the user's own reports. */
  reports?: ReportBook;
}

function updateRecord(map: Conversations, id: string, fn: (r: ConversationRecord) => ConversationRecord): Conversations {
  const record = map.get(id);
  if (!record) return map;
  const next = fn(record);
  if (next === record) return map;
  const out = new Map(map);
  out.set(id, next);
  return out;
}

/** The page's side of live turns: one per page root. */
export class TurnEngine {
  readonly registry = new TurnRegistry();
  readonly pacer = new ChunkPacer();
  readonly ownTaskIds = new Set<string>();
  private readonly current = new Map<string, { origin: string; startedAt: number }>();
  private readonly buffers = new Map<string, TurnBuffers>();
  private readonly reported = new ReportBook();
  /** Agent → the task its last turn left waiting for the user, in that turn's context. */
  private readonly waiting = new Map<string, { taskId: string; contextId: string }>();

  constructor(private readonly host: TurnHost) {}

  private now(): number {
    return this.host.nowMs ? this.host.nowMs() : Date.now();
  }

  private uuid(): string {
    return this.host.uuid ? this.host.uuid() : crypto.randomUUID();
  }

  bufferOf(agentId: string): TurnBuffers {
    let b = this.buffers.get(agentId);
    if (!b) this.buffers.set(agentId, (b = emptyBuffers()));
    return b;
  }

  currentTurn(agentId: string): { origin: string; startedAt: number } | undefined {
    return this.current.get(agentId);
  }

  /** A mid-task message the agent took as an interrupt becomes the live turn. */
  setCurrent(agentId: string, origin: string, startedAt: number): void {
    this.current.set(agentId, { origin, startedAt });
  }

  forgetCurrent(agentId: string, origin: string): void {
    if (this.current.get(agentId)?.origin === origin) this.current.delete(agentId);
  }

  /** The automatic report of a failed mid-task reply, in the conversation's context. */
  reportFailure(agentId: string, prompt: string, state: string, text: string): void {
    this.report(agentId, this.host.records().get(agentId)?.contextId ?? null, prompt, state, text);
  }

  /** Ends the agent's live turn at once (a retention cutoff removed it). */
  endLiveTurn(agentId: string): void {
    this.current.delete(agentId);
    this.pacer.cancel(agentId);
    this.buffers.set(agentId, emptyBuffers());
  }

  /** A scope change forgets every turn. */
  resetScope(): void {
    this.registry.clear();
    this.current.clear();
    this.waiting.clear();
  }

  dispose(): void {
    this.pacer.dispose();
  }

  async sendTurn(agentId: string, text: string, attachments: string[], contextId: string | null, voiceContext: unknown = null): Promise<void> {
    const host = this.host;
    const origin = this.uuid();
    const startedAt = this.now() / 1000;
    const scope = host.scope();
    const holds = () => host.scope() === scope && startedAt >= host.resetTime(agentId);
    if (!holds()) return;
    const record = host.records().get(agentId);
    if (!record) return;

    this.registry.register(origin, { agentId, startedAt, scope });
    this.current.set(agentId, { origin, startedAt });
    const context = contextId ?? this.uuid();
    const user: ChatMessage = {
      role: 'user',
      text,
      ts: startedAt,
      attachments: attachments.map((p) => p.split(/[/\\]/).pop() ?? p),
      originMessageId: origin,
    };
    host.touchMru(agentId);
    const buffers = emptyBuffers();
    this.buffers.set(agentId, buffers);
    host.update((map) =>
      updateRecord(map, agentId, (r) => ({
        ...r,
        live: { ...emptyLive(), streaming: true, originMessageId: origin },
        originArchiveId: null,
        messages: [...r.messages, user],
      })),
    );

    const command = record.card.capabilities?.streaming === true ? 'send_message_stream' : 'send_message';
    const locale = pageLocale();
    const args: SendArgs = {
      agentId,
      text,
      attachments,
      contextId: context,
      deviceId: host.deviceId(),
      originMessageId: origin,
      voiceContext,
    };
    if (locale) args.locale = locale;
    const waiting = this.waiting.get(agentId);
    if (waiting && waiting.contextId === context) args.taskId = waiting.taskId;

    try {
      const result = await host.invoke(command, args);
      if (holds()) this.settle(agentId, origin, startedAt, result, context, text);
    } catch (failure) {
      if (holds()) this.fail(agentId, origin, startedAt, failure, context, text);
    } finally {
      this.registry.remove(origin);
      if (this.current.get(agentId)?.origin === origin) this.current.delete(agentId);
      host.drainHeld(agentId);
    }
  }

  private settle(agentId: string, origin: string, startedAt: number, result: SendResult, sentContext: string, prompt: string): void {
    const host = this.host;
    const buffers = this.bufferOf(agentId);
    const nowMs = this.now();
    const failed = turnFailed(result.state);
    const unreachable = result.agent_unreachable === true;
    const reply = replyMessage(result, buffers, origin, startedAt, nowMs / 1000);
    const received = receivedBeforeCut(result, origin, startedAt, nowMs / 1000);
    const context = result.recovery_context_id || result.context_id || sentContext;
    host.storeContext(agentId, context);
    if (WAITING_STATES.has(result.state) && result.task_id) this.waiting.set(agentId, { taskId: result.task_id, contextId: context });
    else if (this.waiting.get(agentId)?.contextId === context) this.waiting.delete(agentId);
    // The answer carries the whole text: chunks still waiting for the pacer
    // are in it, and must not reach the next turn.
    const running = host.records().get(agentId);
    if (!(result.task_id && running?.live.taskId && result.task_id !== running.live.taskId)) this.pacer.cancel(agentId);
    host.update((map) =>
      updateRecord(map, agentId, (r) => {
        const takenOver = !!result.task_id && !!r.live.taskId && result.task_id !== r.live.taskId;
        return {
          ...r,
          live: takenOver ? r.live : emptyLive(),
          // The agent answered none of the attempts to recover the turn: it is
          // not reachable now, whatever its stream said before it broke off.
          routeState: unreachable ? 'unreachable' : 'connected',
          lastTurnSuccessAt: unreachable ? null : failed ? r.lastTurnSuccessAt : nowMs,
          contextId: context,
          messages: received ? [...r.messages, received, reply] : [...r.messages, reply],
        };
      }),
    );
    const record = host.records().get(agentId);
    if (reply.error) this.report(agentId, context, prompt, result.state, reply.text);
    if (reply.text && !result.error) {
      const name = record?.card.name || 'Agent';
      host.notifyReply(`${name} replied`, notificationBody(reply.text));
    }
    if (host.selected() !== agentId) host.bumpUnread(agentId);
    if (unreachable) host.checkLiveness(agentId);
  }

  private fail(agentId: string, origin: string, startedAt: number, failure: unknown, sentContext: string | null, prompt: string): void {
    const host = this.host;
    const text = errorText(failure);
    const buffers = this.bufferOf(agentId);
    this.report(agentId, sentContext, prompt, null, text);
    this.pacer.cancel(agentId);
    const nowMs = this.now();
    // The user's words stay in the transcript, where the row's Retry resends
    // them; a copy back in the composer would read as both sent and unsent.
    host.update((map) =>
      updateRecord(map, agentId, (r) => ({
        ...r,
        live: emptyLive(),
        messages: [...r.messages, { role: 'agent', text, error: true, ts: nowMs / 1000, turnStartedAt: startedAt, originMessageId: origin, steps: buffers.steps }],
      })),
    );
    host.checkLiveness(agentId);
  }

  /** The automatic problem report of a failed turn, once per context and prompt. */
  private report(agentId: string, contextId: string | null, prompt: string, state: string | null, uiError: string): void {
    const host = this.host;
    const record = host.records().get(agentId);
    const conversation = {
      agentId,
      agent: host.fleetName(agentId) ?? record?.card.name ?? '',
      contextId,
      messages: record?.messages ?? [],
      historyTail: record?.historyTail ?? [],
    };
    const facts = { clientVersion: host.clientVersion(), platform: host.platform(), deviceId: host.deviceId() };
    const failure = { prompt, errorText: uiError, turnState: state, steps: this.bufferOf(agentId).steps };
    reportTurnFailure(host.invoke, host.reports ?? this.reported, conversation, failure, facts);
  }

  /** The "a2a://stream" listener. */
  onStreamEvent(evt: StreamEvt): void {
    const host = this.host;
    if (!evt || typeof evt !== 'object' || !evt.msg) return;
    const { agentId } = evt;
    const origin = evt.originMessageId ?? null;
    const accepted = () => this.registry.accepts(agentId, origin, host.scope(), host.resetTime(agentId));
    if (!accepted()) return;
    host.beforeEvent?.(evt);
    const guardedUpdate = (fn: (r: ConversationRecord) => ConversationRecord) => host.update((map) => (accepted() ? updateRecord(map, agentId, fn) : map));
    if (evt.taskId) this.ownTaskIds.add(evt.taskId);
    const buffers = this.bufferOf(agentId);
    const msg = evt.msg;
    if (bufferCard(buffers, msg)) return;
    switch (msg.type) {
      case 'replace_text':
        this.pacer.cancel(agentId);
        guardedUpdate((r) => applyReplaceText(r, msg.text, evt.taskId));
        return;
      case 'chunk':
        this.pacer.push(agentId, msg.text, evt.taskId, (flushed, taskId) => guardedUpdate((r) => applyChunkFlush(r, flushed, taskId, this.now())));
        return;
      case 'disposition':
        // Held messages own the record update of a disposition.
        host.disposition?.(evt);
        return;
      default:
        guardedUpdate((r) => applyLiveMsg(r, evt, buffers, this.now()));
    }
  }
}
