// Filling a conversation from the agent's own history: the first page when
// it opens, paging older and newer, refreshing, a new topic, and forgetting
// what a retention cutoff erased. Every load is checked against the history
// generation and the scope it started under, so a late page never lands in a
// conversation that has moved on.
import type { FileLink } from '../a2a/streamMsg';
import { errorText, type ArgsObject, type Invoke } from '../bridge';
import { mergeReachOuts } from './reachouts';
import { emptyLive, type ChatMessage, type ConversationRecord, type Conversations } from '../model/conversation';
import { bufferCard, emptyBuffers, engineOf, type TurnEngine } from './turns';

export const TIMELINE_LIMIT = 40;
export const TIMELINE_RETRY_MS = 800;
export const REFRESH_RETRY_MS = 5_000;

export const RESTORE_FAILED = 'Couldn’t restore this chat. Please retry.';
export const PAGE_FAILED = 'Couldn’t load these messages. Please retry.';
export const PREPARING_OLDER = 'Preparing older history. Please retry shortly.';

export type HistoryDirection = 'older' | 'newer' | 'latest';

export interface HistoryPage {
  messages: ChatMessage[];
  hasMore: boolean;
  nextBefore: unknown;
  olderCursor: string | null;
  newerCursor: string | null;
  hasNewer: boolean;
  version: number;
  indexing: boolean;
  retentionCutoff: number | null;
  latestSessionId: string | null;
  /** `latest_context_id`, else `latest_session_id`. */
  latestContext: string | null;
}

export interface TimelineOptions {
  cursor?: string | null;
  anchorId?: string | null;
  direction?: 'older' | 'newer' | null;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** The reply parts a history entry's artifacts carry, shaped as a live turn leaves them. */
function artifactParts(artifacts: unknown): Partial<ChatMessage> {
  if (!Array.isArray(artifacts)) return {};
  const buffers = emptyBuffers();
  const refs: Array<Record<string, string>> = [];
  for (const a of artifacts) {
    if (!isObj(a) || typeof a.kind !== 'string') continue;
    if (a.kind === 'recall') {
      for (const ref of Array.isArray(a.refs) ? a.refs : []) {
        if (!isObj(ref)) continue;
        const out: Record<string, string> = {};
        if (typeof ref.passage_id === 'string') out.passage_id = ref.passage_id;
        if (typeof ref.episode_id === 'string') out.episode_id = ref.episode_id;
        if (out.passage_id || out.episode_id) refs.push(out);
      }
      continue;
    }
    const card = isObj(a.card) ? a.card : a;
    if (a.kind === 'capability_help' && !str(card.capability_id)) continue;
    if (['panel_card', 'app_card', 'capability_help', 'model_action'].includes(a.kind)) bufferCard(buffers, { type: a.kind, card } as never);
  }
  const parts: Partial<ChatMessage> = {};
  if (refs.length) parts.refs = refs;
  if (buffers.panelCards.length) parts.panelCards = buffers.panelCards;
  if (buffers.appCards.length) parts.appCards = buffers.appCards;
  if (buffers.capabilityHelp.length) parts.capabilityHelp = buffers.capabilityHelp;
  if (buffers.modelActions.length) parts.modelActions = buffers.modelActions;
  return parts;
}

/** One entry of the agent's timeline as a transcript message; null when it is not an object. */
export function timelineMessage(entry: unknown): ChatMessage | null {
  if (!isObj(entry)) return null;
  const role = entry.role === 'agent' || entry.role === 'assistant' ? 'agent' : 'user';
  const message: ChatMessage = { role, text: typeof entry.text === 'string' ? entry.text : '', ts: num(entry.ts) ?? 0 };
  const id = str(entry.id);
  if (id) message.id = id;
  const turnId = str(entry.turn_id);
  if (turnId) message.turnId = turnId;
  const cursor = str(entry.cursor);
  if (cursor) message.cursor = cursor;
  const origin = str(entry.origin_message_id);
  if (origin) message.originMessageId = origin;
  if (Array.isArray(entry.files) && entry.files.length > 0) message.files = entry.files as FileLink[];
  const state = str(entry.state);
  if (state) {
    message.state = state;
    if (state === 'failed') message.error = true;
  }
  Object.assign(message, artifactParts(entry.artifacts));
  if (isObj(entry.engine) && str(entry.engine.framework)) message.engine = engineOf(entry.engine);
  return message;
}

/** A timeline answer (JSON text, or an already parsed value); null when it cannot be read. */
export function parseTimeline(answer: unknown): HistoryPage | null {
  let body: unknown = answer;
  if (typeof answer === 'string') {
    try {
      body = JSON.parse(answer);
    } catch {
      return null;
    }
  }
  if (!isObj(body)) return null;
  const messages: ChatMessage[] = [];
  for (const entry of Array.isArray(body.messages) ? body.messages : []) {
    const m = timelineMessage(entry);
    if (m) messages.push(m);
  }
  const latestSessionId = str(body.latest_session_id) ?? null;
  return {
    messages,
    hasMore: body.has_more === true,
    nextBefore: body.next_before ?? null,
    olderCursor: str(body.older_cursor) ?? null,
    newerCursor: str(body.newer_cursor) ?? null,
    hasNewer: body.has_newer === true,
    version: num(body.version) ?? 1,
    indexing: body.indexing === true,
    retentionCutoff: num(body.retention_cutoff) ?? null,
    latestSessionId,
    latestContext: str(body.latest_context_id) ?? latestSessionId,
  };
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** One page of the agent's timeline; a failed read is tried once more after 800 ms. */
export async function loadTimeline(
  invoke: Invoke,
  agentId: string,
  before: number | null | undefined,
  options: TimelineOptions = {},
  sleep: (ms: number) => Promise<void> = delay,
): Promise<HistoryPage | null> {
  const args: ArgsObject<'agent_timeline'> = { agentId, limit: TIMELINE_LIMIT };
  if (typeof before === 'number') args.before = before;
  if (options.cursor) args.cursor = options.cursor;
  if (options.anchorId) args.anchorId = options.anchorId;
  if (options.direction) args.direction = options.direction;
  args.version = typeof before === 'number' && !options.cursor ? 1 : 2;
  for (let attempt = 0; attempt < 2; attempt++) {
    if (attempt > 0) await sleep(TIMELINE_RETRY_MS);
    try {
      const page = parseTimeline(await invoke('agent_timeline', args));
      if (page) return page;
    } catch {
      // Tried once more below.
    }
  }
  return null;
}

const sameText = (m: ChatMessage) => `${m.role}\u0000${m.text}\u0000${m.ts}`;

/**
 * The conversation's own messages that a page does not already hold: not the
 * same id, not the same role, text and time, and not a message whose origin
 * and role a page message with an id carries.
 */
function notInPage(page: readonly ChatMessage[], own: readonly ChatMessage[]): ChatMessage[] {
  const ids = new Set<string>();
  const texts = new Set<string>();
  const origins = new Set<string>();
  for (const m of page) {
    if (m.id) ids.add(m.id);
    texts.add(sameText(m));
    if (m.id && m.originMessageId) origins.add(`${m.role}\u0000${m.originMessageId}`);
  }
  const out: ChatMessage[] = [];
  for (const m of own) {
    if (m.id && ids.has(m.id)) continue;
    if (texts.has(sameText(m))) continue;
    if (m.originMessageId && origins.has(`${m.role}\u0000${m.originMessageId}`)) continue;
    texts.add(sameText(m));
    if (m.id) ids.add(m.id);
    out.push(m);
  }
  return out;
}

/** The latest page with what the conversation added itself since (live turns, not older than the page). */
export function mergeLatest(page: readonly ChatMessage[], messages: readonly ChatMessage[], tail: readonly ChatMessage[]): ChatMessage[] {
  let newest = 0;
  for (const m of page) if (m.ts > newest) newest = m.ts;
  const own = [...messages, ...tail].filter((m) => !m.cursor && m.ts >= newest);
  return [...page, ...notInPage(page, own)];
}

const byTime = (a: ChatMessage, b: ChatMessage) => a.ts - b.ts;

/** Adds the page messages not yet present (same role, text and time) and sorts by time. */
export function addMissing(list: readonly ChatMessage[], page: readonly ChatMessage[]): ChatMessage[] {
  const have = new Set(list.map(sameText));
  const added = page.filter((m) => !have.has(sameText(m)));
  if (added.length === 0) return list as ChatMessage[];
  return [...list, ...added].sort(byTime);
}

function startedAt(m: ChatMessage): number {
  return m.turnStartedAt ?? m.ts ?? 0;
}

/** The running turn of another client found when a conversation opens. */
export interface OpeningTurn {
  /** The turn's user message, joined to the transcript. */
  user: ChatMessage | null;
  mirror: unknown;
  mirrorTaskId: string | null;
  seq: number;
}

export interface HistoryHost {
  invoke: Invoke;
  scope(): string | null;
  records(): Conversations;
  update(change: (old: Conversations) => Conversations): void;
  /** Agent id → reset time (seconds); raised here, read by the guarded update. */
  resetTimes: Map<string, number>;
  turns: Pick<TurnEngine, 'registry' | 'currentTurn' | 'endLiveTurn'>;
  readStoredContext(agentId: string): string | null;
  storeContext(agentId: string, contextId: string | null): void;
  /** The last running turn of the agent elsewhere, if any. */
  openingTurn(agentId: string): Promise<OpeningTurn | null>;
  /** Takes the agent's pending reach-outs. */
  takeReachOuts(agentId: string): ChatMessage[];
  /** The record id of a workspace agent's roster name. */
  recordIdFor(agentName: string): string | undefined;
  loadFiles(agentId: string): void;
  loadThreads(agentId: string): void;
  notice(text: string): void;
  nowMs?(): number;
  sleep?(ms: number): Promise<void>;
}

function withRecord(map: Conversations, id: string, fn: (r: ConversationRecord) => ConversationRecord): Conversations {
  const r = map.get(id);
  if (!r) return map;
  const next = fn(r);
  return next === r ? map : new Map(map).set(id, next);
}

function lastTextSeq(mirror: unknown): number {
  const seq = (mirror as { lastTextSeq?: unknown } | null)?.lastTextSeq;
  return typeof seq === 'number' ? seq : -Infinity;
}

export class HistoryEngine {
  private readonly generations = new Map<string, number>();
  /** Agents whose last refresh has not succeeded yet. */
  readonly pendingRefreshes = new Set<string>();
  /** Origin ids of messages and turns a cutoff removed, for all agents. */
  readonly erasedOrigins = new Set<string>();
  private retryTimer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly host: HistoryHost) {}

  private now(): number {
    return this.host.nowMs ? this.host.nowMs() : Date.now();
  }

  private load(agentId: string, before: number | null | undefined, options: TimelineOptions = {}) {
    return loadTimeline(this.host.invoke, agentId, before, options, this.host.sleep);
  }

  generation(agentId: string): number {
    return this.generations.get(agentId) ?? 0;
  }

  private bump(agentId: string): void {
    this.generations.set(agentId, this.generation(agentId) + 1);
  }

  resetTime(agentId: string): number {
    return this.host.resetTimes.get(agentId) ?? 0;
  }

  private raiseReset(agentId: string, cutoff: number | null | undefined): void {
    if (typeof cutoff === 'number' && cutoff > this.resetTime(agentId)) this.host.resetTimes.set(agentId, cutoff);
  }

  /** A scope change forgets what belonged to the old one. */
  resetScope(): void {
    this.host.resetTimes.clear();
    this.erasedOrigins.clear();
    this.pendingRefreshes.clear();
    this.stopRetry();
  }

  dispose(): void {
    this.stopRetry();
  }

  private async setContext(agentId: string, contextId: string | null, reason: string): Promise<string | null | undefined> {
    try {
      return await this.host.invoke('set_context', { agentId, contextId, reason });
    } catch {
      return undefined;
    }
  }

  /** After a connect, and whenever the selected conversation was evicted. */
  async openConversationHistory(agentId: string): Promise<void> {
    const host = this.host;
    const generation = this.generation(agentId);
    const scope = host.scope();
    const record = host.records().get(agentId);
    if (!record) return;
    const restoring = record.historyEvicted && !!record.contextId;
    host.loadFiles(agentId);
    const [page, turn] = await Promise.all([this.load(agentId, undefined), host.openingTurn(agentId).catch(() => null)]);
    if (generation !== this.generation(agentId) || scope !== host.scope()) return;

    if (!page) {
      if (restoring) {
        host.update((map) => withRecord(map, agentId, (r) => ({ ...r, historyError: RESTORE_FAILED, historyRetryDirection: 'latest' })));
        return;
      }
      const stored = host.readStoredContext(agentId);
      if (stored) {
        host.update((map) => withRecord(map, agentId, (r) => (r.contextId === stored ? r : { ...r, contextId: stored })));
        void this.setContext(agentId, stored, 'restore');
      }
      return;
    }

    this.raiseReset(agentId, page.retentionCutoff);
    const candidate = host.readStoredContext(agentId) ?? page.latestContext;
    const reachOuts = host.takeReachOuts(agentId);
    let applied = false;
    host.update((map) =>
      withRecord(map, agentId, (r) => {
        const empty = r.messages.length === 0 && r.historyTail.length === 0;
        if (!r.historyEvicted && !empty) {
          const messages = mergeReachOuts(r.messages, reachOuts);
          return messages === r.messages ? r : { ...r, messages };
        }
        applied = true;
        let messages = mergeLatest(page.messages, r.messages, r.historyTail);
        const user = turn?.user;
        if (user && !messages.some((m) => m.role === 'user' && !!user.originMessageId && m.originMessageId === user.originMessageId)) messages = [...messages, user];
        messages = mergeReachOuts(messages, reachOuts);
        const next: ConversationRecord = {
          ...r,
          messages,
          historyTail: [],
          historyDirection: 'newer',
          timelineCursor: page.nextBefore,
          timelineHasMore: page.hasMore,
          historyOlderCursor: page.olderCursor,
          historyNewerCursor: page.newerCursor,
          historyHasNewer: page.hasNewer,
          historyVersion: page.version,
          historyIndexing: page.indexing,
          historyEvicted: false,
          historyTouched: this.now(),
          historyError: '',
          contextId: restoring ? r.contextId : candidate,
          originArchiveId: page.latestSessionId,
        };
        if (turn) {
          if (!r.live.streaming && lastTextSeq(r.mirror) < turn.seq) next.mirror = turn.mirror;
          next.mirrorTaskId = turn.mirrorTaskId;
        }
        return next;
      }),
    );
    if (!applied || restoring) return;
    const answer = await this.setContext(agentId, candidate, candidate ? 'restore' : 'open');
    if (scope !== host.scope() || typeof answer !== 'string' || answer === candidate) return;
    host.storeContext(agentId, answer);
    host.update((map) => withRecord(map, agentId, (r) => ({ ...r, contextId: answer })));
  }

  /** Brings in what the agent added since; retried every 5 s until it succeeds. */
  async refreshConversationHistory(agentId: string): Promise<void> {
    const host = this.host;
    const scope = host.scope();
    const generation = this.generation(agentId);
    this.pendingRefreshes.add(agentId);
    this.startRetry();
    const page = await this.load(agentId, undefined);
    if (scope !== host.scope() || generation !== this.generation(agentId) || !page) return;
    this.pendingRefreshes.delete(agentId);
    this.raiseReset(agentId, page.retentionCutoff);
    host.update((map) =>
      withRecord(map, agentId, (r) => {
        if (r.historyHasNewer && r.historyVersion === 2) {
          const historyTail = addMissing(r.historyTail, page.messages);
          return historyTail === r.historyTail ? r : { ...r, historyTail };
        }
        const messages = addMissing(r.messages, page.messages);
        return messages === r.messages ? r : { ...r, messages };
      }),
    );
  }

  private startRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryTimer = setInterval(() => {
      const records = this.host.records();
      for (const id of [...this.pendingRefreshes]) {
        if (records.has(id)) void this.refreshConversationHistory(id);
        else this.pendingRefreshes.delete(id);
      }
      if (this.pendingRefreshes.size === 0) this.stopRetry();
    }, REFRESH_RETRY_MS);
  }

  private stopRetry(): void {
    if (this.retryTimer !== null) clearInterval(this.retryTimer);
    this.retryTimer = null;
  }

  /** One page older or newer than the window, or the latest page again. */
  async loadHistoryPage(agentId: string, direction: HistoryDirection): Promise<void> {
    const host = this.host;
    const r = host.records().get(agentId);
    if (!r || r.loadingOlder) return;
    if (direction === 'older' && !r.timelineHasMore && !r.historyIndexing) return;
    const scope = host.scope();
    const generation = this.generation(agentId);
    host.update((map) => withRecord(map, agentId, (x) => ({ ...x, loadingOlder: true, historyError: '', historyRetryDirection: direction })));

    const edge = direction === 'older' ? r.messages[0] : r.messages[r.messages.length - 1];
    const cursor = edge?.cursor ?? (direction === 'older' ? r.historyOlderCursor : r.historyNewerCursor) ?? null;
    const anchor = r.historyVersion === 2 && !r.historyIndexing && edge && !edge.cursor ? (edge.originMessageId ?? null) : null;
    const before = typeof r.timelineCursor === 'number' ? r.timelineCursor : null;
    let kind: HistoryDirection = direction;
    if (direction === 'latest' || r.historyIndexing || (direction === 'newer' && !cursor && !anchor)) kind = 'latest';
    else if (direction === 'older' && !cursor && !anchor && before === null) kind = 'latest';
    const page =
      kind === 'latest'
        ? await this.load(agentId, undefined)
        : anchor
          ? await this.load(agentId, undefined, { anchorId: anchor, direction: kind })
          : cursor
            ? await this.load(agentId, undefined, { cursor, direction: kind })
            : await this.load(agentId, before);

    if (generation !== this.generation(agentId) || scope !== host.scope()) return;
    if (!page) {
      host.update((map) => withRecord(map, agentId, (x) => ({ ...x, historyError: PAGE_FAILED, loadingOlder: false })));
      return;
    }
    this.raiseReset(agentId, page.retentionCutoff);
    host.update((map) =>
      withRecord(map, agentId, (x) => {
        let messages: ChatMessage[];
        let historyTail = x.historyTail;
        if (kind === 'latest') {
          messages = mergeLatest(page.messages, x.messages, x.historyTail);
          historyTail = [];
        } else if (kind === 'older') {
          messages = [...page.messages, ...notInPage(page.messages, x.messages)];
        } else {
          messages = [...notInPage(page.messages, x.messages), ...page.messages];
          if (!page.hasNewer) {
            messages = [...messages, ...notInPage(messages, x.historyTail)];
            historyTail = [];
          }
        }
        const next: ConversationRecord = {
          ...x,
          messages,
          historyTail,
          historyVersion: page.version,
          historyIndexing: page.indexing,
          historyDirection: kind === 'older' ? 'older' : 'newer',
          historyEvicted: false,
          historyTouched: this.now(),
          loadingOlder: false,
          historyError: page.indexing ? PREPARING_OLDER : '',
        };
        if (kind !== 'newer') {
          next.timelineCursor = page.nextBefore;
          next.timelineHasMore = page.hasMore;
          next.historyOlderCursor = page.olderCursor;
        }
        if (kind !== 'older') {
          next.historyNewerCursor = page.newerCursor;
          next.historyHasNewer = page.hasNewer;
        }
        return next;
      }),
    );
  }

  /** Leaves the old conversation behind: a fresh context and an empty transcript. */
  async startNewTopic(agentId: string): Promise<void> {
    const host = this.host;
    this.bump(agentId);
    const scope = host.scope();
    let answer: string | null;
    try {
      const value = await host.invoke('set_context', { agentId, contextId: null, reason: 'new_chat' });
      answer = typeof value === 'string' && value !== '' ? value : null;
    } catch (failure) {
      host.notice(`Couldn't start a new topic: ${errorText(failure)}`);
      return;
    }
    if (scope !== host.scope()) return;
    host.update((map) =>
      withRecord(map, agentId, (r) => ({
        ...r,
        messages: [],
        historyTail: [],
        attachments: [],
        contextId: answer,
        originArchiveId: null,
        timelineCursor: null,
        historyOlderCursor: null,
        historyNewerCursor: null,
        historyDirection: 'newer',
        historyHasNewer: false,
        historyIndexing: false,
        loadingOlder: false,
        historyError: '',
        timelineHasMore: true,
        // A turn still running goes on into the new topic; what it showed so far goes.
        live: { ...emptyLive(), streaming: r.live.streaming, stopping: r.live.stopping, stopRefused: r.live.stopRefused, taskId: r.live.taskId, originMessageId: r.live.originMessageId },
        mirror: null,
        mirrorTaskId: null,
      })),
    );
    host.storeContext(agentId, answer);
    host.loadThreads(agentId);
    host.loadFiles(agentId);
    host.notice('Started a new topic');
  }

  /** The record of a workspace agent name: the roster's URL, else a gateway URL ending in "/a/{name}". */
  private recordOf(agentName: string): string | undefined {
    const records = this.host.records();
    const byRoster = this.host.recordIdFor(agentName);
    if (byRoster && records.has(byRoster)) return byRoster;
    if (!agentName) return undefined;
    for (const id of records.keys()) if (id.endsWith(`/a/${agentName}`) || id.endsWith(`/a/${agentName}/`)) return id;
    return undefined;
  }

  /** The agent's history before `cutoff` (seconds) no longer exists. */
  applyRetentionCutoff(agentName: string, cutoff: number, forced: boolean): void {
    const host = this.host;
    const id = this.recordOf(agentName);
    if (!id || !(cutoff > 0)) return;
    if (!forced && cutoff <= this.resetTime(id)) return;
    this.raiseReset(id, cutoff);
    const record = host.records().get(id);
    for (const m of [...(record?.messages ?? []), ...(record?.historyTail ?? [])]) if (m.originMessageId && startedAt(m) < cutoff) this.erasedOrigins.add(m.originMessageId);
    const removed = host.turns.registry.removeBefore(id, cutoff);
    for (const origin of removed) this.erasedOrigins.add(origin);
    const current = host.turns.currentTurn(id);
    const ended = !!current && (removed.includes(current.origin) || current.startedAt < cutoff);
    if (ended) host.turns.endLiveTurn(id);
    this.bump(id);
    host.update((map) =>
      withRecord(map, id, (r) => ({
        ...r,
        mirror: null,
        mirrorTaskId: null,
        queue: r.queue.filter((q) => {
          const at = (q as { submittedAt?: unknown } | null)?.submittedAt;
          return typeof at !== 'number' || at >= cutoff;
        }),
        ...(ended ? { live: emptyLive() } : {}),
        historyEvicted: true,
        timelineCursor: null,
        historyOlderCursor: null,
        historyNewerCursor: null,
        historyHasNewer: false,
        loadingOlder: false,
      })),
    );
  }
}
