// The one guarded update of the conversation records: nothing older than an
// agent's reset time survives, and all transcripts together stay within a
// memory budget, so a long-running page never grows without bound.
import type { ChatMessage, ConversationRecord, Conversations } from '../model/conversation';

export const WINDOW_BYTES = 8 * 1024 * 1024;
export const TOTAL_BYTES = 24 * 1024 * 1024;
export const WINDOW_GROUPS = 200;
export const TAIL_MESSAGES = 80;
export const MAX_LOADED_RECORDS = 5;

const sizes = new WeakMap<ChatMessage, number>();

/** Twice the length of the message's JSON text, computed once per message object. */
export function messageSize(message: ChatMessage): number {
  let size = sizes.get(message);
  if (size === undefined) {
    try {
      size = JSON.stringify(message).length * 2;
    } catch {
      size = 0;
    }
    sizes.set(message, size);
  }
  return size;
}

function listSize(list: readonly ChatMessage[]): number {
  let total = 0;
  for (const m of list) total += messageSize(m);
  return total;
}

export function recordSize(record: ConversationRecord): number {
  return listSize(record.messages) + listSize(record.historyTail);
}

function groupKey(message: ChatMessage): unknown {
  return message.turnId ?? message.originMessageId ?? message;
}

function followsOlder(r: ConversationRecord): boolean {
  return r.historyDirection === 'older' && r.historyVersion === 2 && !r.historyIndexing;
}

/** The transcript window of one record, cut to 200 turn groups and 8 MiB. */
export function applyWindow(record: ConversationRecord): ConversationRecord {
  let messages = record.messages;
  let tail = record.historyTail;
  const older = record.historyDirection === 'older';
  const pagedOlder = followsOlder(record);

  if (pagedOlder && record.historyHasNewer) {
    const live = messages.filter((m) => !m.cursor);
    if (live.length > 0) {
      messages = messages.filter((m) => m.cursor);
      tail = [...tail, ...live];
    }
  }

  // Walk from the end the window follows; at least one group is kept.
  const order = older ? messages : [...messages].reverse();
  const kept: ChatMessage[] = [];
  let groups = 0;
  let size = 0;
  let lastKey: unknown = undefined;
  let cut = false;
  for (const message of order) {
    const key = groupKey(message);
    const opensGroup = groups === 0 || key !== lastKey;
    const next = size + messageSize(message);
    if (opensGroup && groups > 0 && (groups >= WINDOW_GROUPS || next > WINDOW_BYTES)) {
      cut = true;
      break;
    }
    if (opensGroup) groups += 1;
    lastKey = key;
    size = next;
    kept.push(message);
  }
  let windowed = messages;
  if (cut) {
    windowed = older ? kept : kept.reverse();
    if (pagedOlder) {
      const keptSet = new Set(windowed);
      const dropped = messages.filter((m) => !keptSet.has(m) && !m.cursor);
      if (dropped.length > 0) tail = [...tail, ...dropped];
    }
  }

  if (tail.length > TAIL_MESSAGES || listSize(tail) > WINDOW_BYTES) {
    const last = tail.slice(-TAIL_MESSAGES);
    let tailSize = 0;
    let from = last.length;
    while (from > 0) {
      const s = messageSize(last[from - 1]);
      if (last.length - from >= 2 && tailSize + s > WINDOW_BYTES) break;
      tailSize += s;
      from -= 1;
    }
    tail = last.slice(from);
  }

  if (windowed === record.messages && tail === record.historyTail) return record;
  const next: ConversationRecord = { ...record, messages: windowed, historyTail: tail };
  if (cut) {
    if (older) next.historyHasNewer = true;
    else next.timelineHasMore = true;
    const first = windowed[0];
    const last = windowed[windowed.length - 1];
    if (first?.cursor) next.historyOlderCursor = first.cursor;
    if (last?.cursor) next.historyNewerCursor = last.cursor;
  }
  return next;
}

function startedAt(m: ChatMessage): number {
  return m.turnStartedAt ?? m.ts ?? 0;
}

function dropBefore(record: ConversationRecord, reset: number | undefined): ConversationRecord {
  if (!reset) return record;
  const messages = record.messages.filter((m) => startedAt(m) >= reset);
  const historyTail = record.historyTail.filter((m) => startedAt(m) >= reset);
  const queue = record.queue.filter((q) => {
    const at = (q as { submittedAt?: number } | null)?.submittedAt;
    return typeof at !== 'number' || at >= reset;
  });
  if (messages.length === record.messages.length && historyTail.length === record.historyTail.length && queue.length === record.queue.length) return record;
  return { ...record, messages, historyTail, queue };
}

export interface UpdateContext {
  /** Agent id → reset time in seconds. */
  resetTimes: ReadonlyMap<string, number>;
  selected: string | null;
}

function evictable(r: ConversationRecord, selected: string | null): boolean {
  return r.id !== selected && !r.live.streaming && !r.mirror && (r.messages.length > 0 || r.historyTail.length > 0);
}

/** The records after a change, with the reset times and the memory budget applied. */
export function updateConversations(previous: Conversations, change: Conversations | ((old: Conversations) => Conversations), context: UpdateContext): Conversations {
  const changed = typeof change === 'function' ? change(previous) : change;
  const next = new Map<string, ConversationRecord>();
  for (const [id, record] of changed) {
    let r = dropBefore(record, context.resetTimes.get(id));
    const old = previous.get(id);
    // The window is recomputed only where the transcript changed.
    if (!old || old.messages !== r.messages || old.historyTail !== r.historyTail) r = applyWindow(r);
    next.set(id, r);
  }

  const holding = () => [...next.values()].filter((r) => r.messages.length > 0 || r.historyTail.length > 0);
  let total = 0;
  for (const r of next.values()) total += recordSize(r);
  let loaded = holding().length;
  while (total > TOTAL_BYTES || loaded > MAX_LOADED_RECORDS) {
    const victims = [...next.values()].filter((r) => evictable(r, context.selected));
    if (victims.length === 0) break;
    const victim = victims.reduce((a, b) => (b.historyTouched < a.historyTouched ? b : a));
    total -= recordSize(victim);
    loaded -= 1;
    next.set(victim.id, { ...victim, messages: [], historyTail: [], historyEvicted: true });
  }

  // Nothing changed: keep the old map so nothing downstream re-renders.
  if (next.size === previous.size && [...next].every(([id, r]) => previous.get(id) === r)) return previous;
  return next;
}

/** Sets fields of an existing record; nothing when there is none. */
export function mergeIntoConversation(map: Conversations, id: string, fields: Partial<ConversationRecord>): Conversations {
  const record = map.get(id);
  if (!record) return map;
  const next = new Map(map);
  next.set(id, { ...record, ...fields });
  return next;
}
