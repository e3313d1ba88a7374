// The inbox is read once per sign-in: it seeds the unread counts of rooms and
// agents and brings in what agents sent the user outside any thread. Opening
// a room or a conversation marks its messages read. Failures show nothing.
import { useCallback, useEffect, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { useLatest } from '../lib/useLatest';
import type { ChatMessage } from '../model/conversation';
import { reachOutMessage } from '../conversations/reachouts';

export interface InboxContext {
  /** The room open at this moment, if any. */
  openRoomId: string | null;
  /** Whether this agent's conversation exists and is the selected one. */
  isSelectedAgent(agentName: string): boolean;
}

export interface ReachOut {
  agent: string;
  messageId: string;
  message: ChatMessage;
}

export interface InboxSeed {
  rooms: Record<string, number>;
  agents: Record<string, number>;
  reachOuts: ReachOut[];
}

type Obj = Record<string, unknown>;
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export function readInbox(answer: unknown, ctx: InboxContext): InboxSeed {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' && Array.isArray((answer as Obj).messages) ? ((answer as Obj).messages as unknown[]) : [];
  const seed: InboxSeed = { rooms: {}, agents: {}, reachOuts: [] };
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const m = entry as Obj;
    const roomId = text(m.room_id);
    const agent = text(m.source_agent);
    const unread = m.read_at === undefined || m.read_at === null;
    if (unread) {
      if (roomId) {
        if (roomId !== ctx.openRoomId) seed.rooms[roomId] = (seed.rooms[roomId] ?? 0) + 1;
      } else if (agent && !ctx.isSelectedAgent(agent)) seed.agents[agent] = (seed.agents[agent] ?? 0) + 1;
    }
    const body = text(m.body);
    if (!roomId && agent && body && m.in_thread !== true) {
      const id = m.id === undefined || m.id === null ? null : String(m.id);
      const createdAt = typeof m.created_at === 'number' ? m.created_at : Number.NaN;
      const message = reachOutMessage(id, body, createdAt);
      if (!Number.isFinite(createdAt)) delete (message as Partial<ChatMessage>).ts;
      seed.reachOuts.push({ agent, messageId: id ?? '', message });
    }
  }
  return seed;
}

/** Counts already known (from the event stream) keep their value, even 0. */
export function mergeCounts(known: Readonly<Record<string, number>>, seeded: Readonly<Record<string, number>>): Record<string, number> {
  const out = { ...known };
  for (const [key, count] of Object.entries(seeded)) if (!(key in out)) out[key] = count;
  return out;
}

export interface InboxOptions {
  signedIn: boolean;
  context(): InboxContext;
  addReachOut(agentName: string, eventId: string | null, message: ChatMessage): void;
  invoke?: Invoke;
}

export function useInbox({ signedIn, context, addReachOut, invoke = bridgeInvoke }: InboxOptions) {
  const [agentUnread, setAgentUnread] = useState<Record<string, number>>({});
  const [roomUnread, setRoomUnread] = useState<Record<string, number>>({});
  const deps = useLatest({ context, addReachOut, invoke });

  useEffect(() => {
    if (!signedIn) {
      setAgentUnread({});
      setRoomUnread({});
      return;
    }
    let live = true;
    void (async () => {
      let answer: unknown;
      try {
        answer = await deps.current.invoke('fetch_inbox');
      } catch {
        return;
      }
      if (!live) return;
      const seed = readInbox(answer, deps.current.context());
      for (const r of seed.reachOuts) deps.current.addReachOut(r.agent, r.messageId || null, r.message);
      setAgentUnread((known) => mergeCounts(known, seed.agents));
      setRoomUnread((known) => mergeCounts(known, seed.rooms));
    })();
    return () => {
      live = false;
    };
  }, [signedIn, deps]);

  /** Opening a conversation: its counts (by key and by agent name) go to 0. */
  const markAgentRead = useCallback(
    (key: string, agentName?: string | null) => {
      setAgentUnread((u) => ({ ...u, [key]: 0, ...(agentName ? { [agentName]: 0 } : {}) }));
      void deps.current.invoke('mark_inbox_read', { agent: key }).catch(() => undefined);
    },
    [deps],
  );

  /** A room was opened (whoever opens it also marks it read). */
  const roomOpened = useCallback((roomId: string) => setRoomUnread((u) => ({ ...u, [roomId]: 0 })), []);

  return { agentUnread, roomUnread, markAgentRead, roomOpened };
}
