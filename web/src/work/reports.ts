// Problem reports on agent replies: the user's own, from the report dialog,
// and the automatic one of a failed turn. Both share one page-wide set of
// (context, prompt) keys so that a prompt is reported at most once on its own,
// and a reply the user reported shows as reported for the page's life.
import type { Invoke } from '../bridge';
import type { ChatMessage } from '../model/conversation';
import { snapshotStore } from '../lib/snapshotStore';

/** The conversation a report is about, as the report needs it. */
export interface ReportConversation {
  /** The agent id (its URL). */
  agentId: string;
  /** The coordinator name of the agent, else the name on its card. */
  agent: string;
  contextId: string | null;
  messages: readonly ChatMessage[];
  historyTail: readonly ChatMessage[];
}

/** What every report says about this client. */
export interface ClientFacts {
  clientVersion: string;
  platform: string;
  deviceId: string;
}

export function reportKey(contextId: string | null | undefined, prompt: string): string {
  return `${contextId ?? ''}::${prompt}`;
}

export function replyMark(agentId: string, reply: ChatMessage): string {
  const ts = typeof reply.ts === 'number' ? String(reply.ts) : '';
  return `${agentId}::${ts}::${String(reply.text ?? '').slice(0, 80)}`;
}

/** The two sets of one page; a reload of the page empties them. */
export class ReportBook {
  readonly autoKeys = new Set<string>();
  /** The replies the user reported; views watch it to mark them. */
  readonly reported = snapshotStore<ReadonlySet<string>>(new Set());

  get reportedReplies(): ReadonlySet<string> {
    return this.reported.get();
  }

  isReported(agentId: string, reply: ChatMessage): boolean {
    return this.reported.get().has(replyMark(agentId, reply));
  }

  markReported(agentId: string, reply: ChatMessage): void {
    this.reported.set(new Set(this.reported.get()).add(replyMark(agentId, reply)));
  }
}

export const pageReports = new ReportBook();

const entry = (m: ChatMessage) => ({ role: m.role, text: m.text, ts: m.ts });

/** The list and position a shown index points at: messages, then the history tail. */
export function locateReply(c: ReportConversation, index: number): { list: readonly ChatMessage[]; at: number } | null {
  const inMessages = index < c.messages.length;
  const list = inMessages ? c.messages : c.historyTail;
  const at = inMessages ? index : index - c.messages.length;
  return at >= 0 && at < list.length ? { list, at } : null;
}

export function userReport(c: ReportConversation, index: number, note: string, facts: ClientFacts): { payload: Record<string, unknown>; prompt: string | null; reply: ChatMessage } | null {
  const found = locateReply(c, index);
  if (!found) return null;
  const { list, at } = found;
  const reply = list[at]!;
  const before = at > 0 ? list[at - 1] : undefined;
  const prompt = before && before.role === 'user' ? before.text : null;
  const turnState = typeof reply.state === 'string' ? reply.state : null;
  const isError = reply.error === true;
  const steps = Array.isArray(reply.steps) ? reply.steps : null;
  return {
    prompt,
    reply,
    payload: {
      source: 'user_report',
      agent: c.agent,
      agent_url: c.agentId,
      context_id: c.contextId ?? null,
      task_id: null,
      turn_state: turnState,
      is_error: isError,
      user_note: note.trim() || null,
      client: {
        prompt,
        response: reply.text,
        response_ts: typeof reply.ts === 'number' ? reply.ts : null,
        turn_state: turnState,
        is_error: isError,
        engine: reply.engine ?? null,
        steps,
        history: list.slice(Math.max(0, at - 6), at + 1).map(entry),
        client_version: facts.clientVersion,
        platform: facts.platform,
        surface: 'native',
        device_id: facts.deviceId,
      },
    },
  };
}

/** Sends the user's report; whether it went through. */
export async function sendUserReport(invoke: Invoke, book: ReportBook, c: ReportConversation, index: number, note: string, facts: ClientFacts): Promise<boolean> {
  const built = userReport(c, index, note, facts);
  if (!built) return false;
  try {
    await invoke('submit_report', { payload: built.payload });
  } catch {
    return false;
  }
  book.autoKeys.add(reportKey(c.contextId, built.prompt ?? ''));
  book.markReported(c.agentId, built.reply);
  return true;
}

export interface TurnFailure {
  prompt: string;
  errorText: string;
  turnState: string | null;
  /** The steps collected for the agent's current turn. */
  steps: readonly string[];
}

/**
 * The automatic report of a failed turn, once per context and prompt: the key
 * enters the set before the command goes, so failures that arrive together
 * send one report, and the outcome is never looked at.
 */
export function reportTurnFailure(invoke: Invoke, book: ReportBook, c: ReportConversation | null | undefined, f: TurnFailure, facts: ClientFacts): void {
  if (!c) return;
  const key = reportKey(c.contextId, f.prompt);
  if (book.autoKeys.has(key)) return;
  book.autoKeys.add(key);
  const payload = {
    source: 'client_auto',
    agent: c.agent,
    agent_url: c.agentId,
    context_id: c.contextId ?? null,
    task_id: null,
    turn_state: f.turnState,
    is_error: true,
    user_note: null,
    client: {
      prompt: f.prompt,
      response: null,
      response_ts: null,
      turn_state: f.turnState,
      is_error: true,
      engine: null,
      steps: f.steps.length ? [...f.steps] : null,
      history: c.messages.slice(-6).map(entry),
      client_version: facts.clientVersion,
      platform: facts.platform,
      surface: 'native',
      device_id: facts.deviceId,
      ui_error: f.errorText,
    },
  };
  void invoke('submit_report', { payload }).catch(() => undefined);
}
