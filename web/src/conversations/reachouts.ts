// Messages an agent sent the user outside any thread (from the coordinator
// stream or the inbox). They wait here until the agent's conversation has its
// history, so the history load cannot bury them or show them twice.
import type { ChatMessage } from '../model/conversation';

export const REACH_OUT_LIMIT = 20;
export const REACH_OUT_PREFIX = 'reachout-';

/** The conversation message of a reach-out with this id (none without one). */
export function reachOutMessage(id: string | null | undefined, body: string, createdAt: number): ChatMessage {
  const message: ChatMessage = { role: 'agent', text: body, ts: createdAt };
  if (id) message.id = `${REACH_OUT_PREFIX}${id}`;
  return message;
}

/**
 * Inserts messages by time: one whose id is already there is skipped; one
 * without a time goes last; otherwise after the last message not later than
 * it, or before the first timed one when all are later. The same list when
 * nothing was added.
 */
export function mergeReachOuts(list: readonly ChatMessage[], added: readonly ChatMessage[]): ChatMessage[] {
  let out: ChatMessage[] | null = null;
  for (const message of added) {
    const current: readonly ChatMessage[] = out ?? list;
    if (message.id && current.some((m) => m.id === message.id)) continue;
    const next = [...current];
    if (typeof message.ts !== 'number') next.push(message);
    else {
      let at = -1;
      for (let i = next.length - 1; i >= 0; i--)
        if (typeof next[i].ts === 'number' && next[i].ts <= message.ts) {
          at = i + 1;
          break;
        }
      if (at < 0) {
        const firstTimed = next.findIndex((m) => typeof m.ts === 'number');
        at = firstTimed < 0 ? next.length : firstTimed;
      }
      next.splice(at, 0, message);
    }
    out = next;
  }
  return out ?? (list as ChatMessage[]);
}

/** Pending reach-outs per agent name, at most 20 each, with the ids already seen. */
export class ReachOutBuffer {
  private readonly pending = new Map<string, ChatMessage[]>();
  private readonly seen = new Set<string>();

  /** Notes an id as delivered; false when it was seen before. Blank ids are never recorded. */
  note(id: string | null | undefined): boolean {
    if (!id) return true;
    if (this.seen.has(id)) return false;
    this.seen.add(id);
    return true;
  }

  add(agentName: string, eventId: string | null | undefined, message: ChatMessage): void {
    if (!this.note(eventId)) return;
    const list = this.pending.get(agentName) ?? [];
    list.push(message);
    while (list.length > REACH_OUT_LIMIT) {
      const dropped = list.shift()!;
      if (dropped.id?.startsWith(REACH_OUT_PREFIX)) this.seen.delete(dropped.id.slice(REACH_OUT_PREFIX.length));
    }
    this.pending.set(agentName, list);
  }

  /** Takes the whole pending list of an agent out of the buffer. */
  take(agentName: string): ChatMessage[] {
    const list = this.pending.get(agentName) ?? [];
    this.pending.delete(agentName);
    return list;
  }

  names(): string[] {
    return [...this.pending.keys()];
  }

  clear(): void {
    this.pending.clear();
    this.seen.clear();
  }
}
