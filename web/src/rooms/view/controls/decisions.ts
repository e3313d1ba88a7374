// The decision history: for each round, which agents were asked, which
// replied and why the others did not post.
import type { Json } from '../../roomLive';
import { isObj, objects, str } from './read';

export type LineTone = 'done' | 'warning' | 'muted';

export interface DecisionLine {
  agentId: string;
  text: string;
  tone: LineTone;
}

export const DECISIONS_LIMIT = 20;

export function readRounds(answer: unknown): Json[] {
  return isObj(answer) ? objects(answer.decisions) : [];
}

/** Agents of a round: bidders, then the floor, then those with a delivery, each once. */
export function roundAgentIds(round: Json): string[] {
  const seen = new Set<string>();
  const add = (id: unknown) => {
    if (typeof id === 'string' && id !== '') seen.add(id);
  };
  if (isObj(round.bids)) Object.keys(round.bids).forEach(add);
  if (Array.isArray(round.floor)) round.floor.forEach(add);
  objects(round.delivery).forEach((d) => add(d.id));
  return [...seen];
}

const DELIVERY_REASONS: Record<string, string> = {
  runtime_not_admitted: 'Could not start · check the Agent’s AI setup',
  nothing_to_add: 'Finished without another reply',
  completed_without_reply: 'Finished without another reply',
  over_budget: 'Could not reply · spending limit reached',
  redundant_after_share: 'Repeated message left out',
  duplicate_without_human_turn: 'Repeated message left out',
};

function deliveryOutcome(d: Json): string {
  if (d.completed === false) {
    return d.reason === 'agent_canceled' ? 'Response stopped · draft kept' : 'Response did not finish · draft kept';
  }
  if (d.delivered === true) return 'Posted a reply';
  return DELIVERY_REASONS[str(d.reason)] ?? 'Reply not confirmed · check progress before retrying';
}

function traceOutcome(round: Json, agentId: string): string {
  const trace = objects(round.trace).find((t) => t.id === agentId);
  const outcome = str(trace?.outcome);
  if (outcome === 'deduped') return `Left room for ${str(trace?.agreed_with) || 'another teammate'}`;
  if (outcome === 'errored') return 'Participation check unavailable';
  if (outcome === 'speak' || outcome === 'promoted_min1' || outcome === 'required_all') {
    return 'Asked to reply · delivery not yet confirmed';
  }
  const bid = isObj(round.bids) ? round.bids[agentId] : undefined;
  if ((isObj(bid) && bid.want === false) || outcome === 'defer' || outcome === 'held_over') {
    return 'Chose to leave room for others';
  }
  return 'No participation decision received';
}

export function decisionLines(round: Json): DecisionLine[] {
  const delivery = objects(round.delivery);
  return roundAgentIds(round).map((agentId) => {
    const d = delivery.find((e) => e.id === agentId);
    if (!d) return { agentId, text: traceOutcome(round, agentId), tone: 'muted' };
    return { agentId, text: deliveryOutcome(d), tone: d.delivered === true && d.completed !== false ? 'done' : 'warning' };
  });
}

/** The round's local wall-clock time, to the second. */
export function localTime(tsSeconds: number): string {
  return new Date(tsSeconds * 1000).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

export function roundHeadline(round: Json, first: boolean, time: (ts: number) => string = localTime): string {
  const delivery = objects(round.delivery);
  const posted = delivery.filter((d) => d.delivered === true).length;
  const notPosted = delivery.length - posted;
  const ts = typeof round.ts === 'number' && Number.isFinite(round.ts) ? round.ts : 0;
  let out = `${first ? 'Latest · ' : ''}${time(ts)}`;
  out += round.by_human ? ' · Your message' : ' · Team follow-up';
  if (round.required_participation) out += ' · Everyone asked to reply';
  out += ` · ${posted} posted`;
  if (notPosted > 0) out += ` · ${notPosted} not posted`;
  return out;
}
