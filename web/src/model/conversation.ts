// One conversation per open agent, as the page root keeps it.
import type { FileLink, JsonValue } from '../a2a/streamMsg';
import type { AgentCard } from '../bridge';

/** How the page's own connection to an agent stands. */
export type RouteState = 'unknown' | 'connected' | 'reconnecting' | 'unreachable';

export type { AgentCard };

export interface ChatMessage {
  role: 'user' | 'agent';
  text: string;
  /** Seconds since the epoch. */
  ts: number;
  id?: string;
  turnId?: string;
  cursor?: string;
  originMessageId?: string;
  turnStartedAt?: number;
  state?: string;
  error?: boolean;
  errorCode?: string;
  files?: FileLink[];
  attachments?: string[];
  steps?: string[];
  providerError?: JsonValue;
  receipt?: JsonValue;
  [part: string]: unknown;
}

export interface Consultation {
  conversationId: string;
  from: string;
  to: string;
  question: string;
  reply: string;
  voice: string;
  done: boolean;
  startedAt: number;
  endedAt: number | null;
}

export interface ConversationRecord {
  id: string;
  card: AgentCard;
  contextId: string | null;
  originArchiveId: string | null;
  messages: ChatMessage[];
  historyTail: ChatMessage[];
  attachments: string[];
  queue: unknown[];
  /** The running turn; `emptyLive()` while none runs. */
  live: LiveTurn;
  mirror: unknown;
  mirrorTaskId: string | null;
  routeState: RouteState;
  lastTurnSuccessAt: number | null;
  timelineCursor: unknown;
  timelineHasMore: boolean;
  historyOlderCursor: string | null;
  historyNewerCursor: string | null;
  historyHasNewer: boolean;
  historyVersion: number;
  historyIndexing: boolean;
  historyDirection: 'newer' | 'older';
  historyEvicted: boolean;
  historyTouched: number;
  loadingOlder: boolean;
  historyError: string;
  historyRetryDirection: string;
}

export type Conversations = ReadonlyMap<string, ConversationRecord>;

export function newRecord(id: string, card: AgentCard): ConversationRecord {
  return {
    id,
    card,
    contextId: null,
    originArchiveId: null,
    messages: [],
    historyTail: [],
    attachments: [],
    queue: [],
    live: emptyLive(),
    mirror: null,
    mirrorTaskId: null,
    routeState: 'unknown',
    lastTurnSuccessAt: null,
    timelineCursor: null,
    timelineHasMore: false,
    historyOlderCursor: null,
    historyNewerCursor: null,
    historyHasNewer: false,
    historyVersion: 0,
    historyIndexing: false,
    historyDirection: 'newer',
    historyEvicted: false,
    historyTouched: 0,
    loadingOlder: false,
    historyError: '',
    historyRetryDirection: '',
  };
}

/**
 * What a conversation shows of the turn that runs now. A turn starts from
 * `emptyLive()` and every end of a turn puts `emptyLive()` back, so a part
 * added here is cleared with the rest without anyone listing it again.
 */
export interface LiveTurn {
  streaming: boolean;
  /** Stop was asked for and the turn has not ended yet. */
  stopping: boolean;
  /** The agent answered Stop that this task cannot be stopped: it works on. */
  stopRefused: boolean;
  text: string;
  status: string;
  error: string;
  /** The agent's short spoken line about what it is doing. */
  voice: string;
  progress: JsonValue | null;
  steps: string[];
  files: FileLink[];
  consults: Consultation[];
  engine: Record<string, unknown> | null;
  /** The agent's task id, once an event or the answer named it. */
  taskId: string | null;
  /** The id of the user message that started the turn. */
  originMessageId: string;
}

export function emptyLive(): LiveTurn {
  return {
    streaming: false,
    stopping: false,
    stopRefused: false,
    text: '',
    status: '',
    error: '',
    voice: '',
    progress: null,
    steps: [],
    files: [],
    consults: [],
    engine: null,
    taskId: null,
    originMessageId: '',
  };
}

/** The record with some parts of its live turn changed. */
export function withLive(record: ConversationRecord, change: Partial<LiveTurn>): ConversationRecord {
  return { ...record, live: { ...record.live, ...change } };
}
