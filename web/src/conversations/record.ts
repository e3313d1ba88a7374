// One conversation per open agent, as the page root keeps it.
import type { FileLink, JsonValue } from '../a2a/streamMsg';
import type { RouteState } from '../roster/availability';

export interface AgentCard {
  name?: string;
  description?: string;
  url?: string;
  capabilities?: { streaming?: boolean; [key: string]: unknown };
  [key: string]: unknown;
}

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
  draft: string;
  attachments: string[];
  queue: unknown[];
  streaming: boolean;
  stopping: boolean;
  liveText: string;
  liveStatus: string;
  liveError: string;
  liveVoice: string;
  liveProgress: JsonValue | null;
  liveSteps: string[];
  liveFiles: FileLink[];
  liveConsults: Consultation[];
  liveEngine: Record<string, unknown> | null;
  activeTaskId: string | null;
  liveOriginMessageId: string;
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
    draft: '',
    attachments: [],
    queue: [],
    streaming: false,
    stopping: false,
    liveText: '',
    liveStatus: '',
    liveError: '',
    liveVoice: '',
    liveProgress: null,
    liveSteps: [],
    liveFiles: [],
    liveConsults: [],
    liveEngine: null,
    activeTaskId: null,
    liveOriginMessageId: '',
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

/** The fields of the running turn, cleared when it ends. */
export function clearedLive(): Pick<
  ConversationRecord,
  | 'streaming'
  | 'stopping'
  | 'liveText'
  | 'liveStatus'
  | 'liveError'
  | 'liveVoice'
  | 'liveProgress'
  | 'liveSteps'
  | 'liveFiles'
  | 'liveEngine'
  | 'activeTaskId'
> {
  return {
    streaming: false,
    stopping: false,
    liveText: '',
    liveStatus: '',
    liveError: '',
    liveVoice: '',
    liveProgress: null,
    liveSteps: [],
    liveFiles: [],
    liveEngine: null,
    activeTaskId: null,
  };
}
