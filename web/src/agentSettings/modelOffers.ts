// Model offers in a conversation: which references count, the list a live
// turn collects, and which record a card shows and whether it keeps polling.

export interface OfferRef {
  proposal_id: string;
  agent: string | null;
}

const OFFER_ID = /^mpr_[0-9a-f]{24}$/;

export const validProposalId = (id: unknown): id is string => typeof id === 'string' && OFFER_ID.test(id);

/** A reference from a `model_action` card or timeline artifact, when its id is valid. */
export function offerRef(card: unknown): OfferRef | null {
  if (typeof card !== 'object' || card === null) return null;
  const c = card as Record<string, unknown>;
  if (!validProposalId(c.proposal_id)) return null;
  return { proposal_id: c.proposal_id, agent: typeof c.agent === 'string' ? c.agent : null };
}

/** The pending list with `ref` added: a repeated id moves to the end. */
export function addPending(list: OfferRef[], ref: OfferRef): OfferRef[] {
  return [...list.filter((r) => r.proposal_id !== ref.proposal_id), ref];
}

/** Timeline artifacts of kind "model_action" with a valid id. */
export function timelineOffers(artifacts: unknown): OfferRef[] {
  if (!Array.isArray(artifacts)) return [];
  const out: OfferRef[] = [];
  for (const a of artifacts)
    if (typeof a === 'object' && a !== null && (a as Record<string, unknown>).kind === 'model_action') {
      const ref = offerRef(a);
      if (ref) out.push(ref);
    }
  return out;
}

export interface OfferRecord {
  state?: string;
  actionable?: boolean;
  blocked_reason?: string;
  summary?: {
    title?: string;
    facts?: string[];
    affected_agents?: string[];
    other_affected_agents?: number;
    warnings?: string[];
    action_label?: string;
  };
  status?: { state?: string; text?: string; progress?: number };
  technical?: Record<string, unknown>;
}

/** A pending fetch does not hide what a decision already answered. */
export function shownRecord(fetched: OfferRecord | null, decided: OfferRecord | null): OfferRecord | null {
  if (fetched && decided && fetched.state === 'pending') return decided;
  return fetched ?? decided;
}

const SETTLED = new Set(['running', 'done', 'failed', 'error', 'stopped', 'removed']);

export function shouldPoll(record: OfferRecord | null): boolean {
  if (!record) return false;
  if (record.state === 'executing') return true;
  return record.state === 'accepted' && record.status !== undefined && record.status !== null && !SETTLED.has(String(record.status.state));
}

export const BLOCKED_TEXT: Record<string, string> = {
  room: 'Open a direct chat with this Agent to do this.',
  needs_admin: 'A workspace Owner or Admin can do this.',
  support_view: 'Only someone signed in to this workspace can do this.',
  expired: 'This offer expired. Ask again and I’ll make a new one.',
  dismissed: 'You chose not now.',
};

export function affectsText(summary: OfferRecord['summary']): string | null {
  const names = Array.isArray(summary?.affected_agents) ? summary!.affected_agents : [];
  if (names.length === 0) return null;
  const others = typeof summary?.other_affected_agents === 'number' ? summary.other_affected_agents : 0;
  return `Affects ${names.join(', ')}${others !== 0 ? ` and ${others} more` : ''}.`;
}

export const OFFER_POLL_MS = 3_000;
