// The decisions the user's agents wait for, read from either answer of
// `needs_you_list` into one record, tiered by how carefully the user must
// confirm them, ordered, and decided through whichever command the item allows.
import { errorText, type Invoke } from '../bridge';

export type Tier = 'money' | 'commit' | 'low';
export type NeedsKind = 'run_approval' | 'mission_approval' | 'teamwork_decision' | 'persona_proposal' | 'access_request';

export interface Fact {
  label: string;
  value: string;
}

export interface NeedsYouItem {
  id: string;
  kind: NeedsKind;
  tier: Tier;
  agent: string;
  title: string;
  why: string;
  riskClass: string | null;
  requestKind: string | null;
  spendLimitUsd: number | null;
  dataBoundary: string | null;
  canDecide: boolean;
  bindingDigest: string | null;
  version: number | null;
  createdAtMs: number;
  expiresAtMs: number | null;
  runId: string | null;
  approvalId: string | null;
  source: 'needs_you' | 'work';
  changes: string[];
  facts: Fact[];
}

const KINDS: readonly NeedsKind[] = ['run_approval', 'mission_approval', 'teamwork_decision', 'persona_proposal', 'access_request'];
const DIGEST_BOUND: readonly NeedsKind[] = ['persona_proposal', 'access_request'];
export const TIER_RANK: Readonly<Record<Tier, number>> = { money: 0, commit: 1, low: 2 };
export const DEFAULT_TITLE = 'An Agent is asking';
export const NO_ROUTE_TEXT = 'Open this one on the web to decide it.';

export const RISK_TEXT: Readonly<Record<string, string>> = {
  financial: 'Spends money',
  identity: 'Acts as you',
  production_change: 'Changes a live system',
  untrusted_origin_outbound: 'Sends something outside your workspace',
  interactive_external_action: 'Acts on another site or app',
  external_write: 'Changes something outside your workspace',
};

// Risk classes whose run approvals act for the user without spending.
const ACTING_RISKS = new Set(['external_write', 'untrusted_origin_outbound', 'interactive_external_action', 'production_change', 'identity']);

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A text member: a string that is not blank, trimmed. */
export function readText(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const t = v.trim();
  return t === '' ? null : t;
}

/** A number member: a finite number, or a non-blank string that converts to one. */
export function readNumber(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** A time member in milliseconds: numbers (and numeric texts) are seconds; other texts are dates. */
export function readTime(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v * 1000 : null;
  if (typeof v !== 'string') return null;
  const t = v.trim();
  if (t === '') return null;
  if (/^-?\d+(\.\d+)?$/.test(t)) return Number(t) * 1000;
  const ms = Date.parse(t);
  return Number.isFinite(ms) ? ms : null;
}

export function needsYouTier(kind: string, riskTier: unknown, riskClass: string | null, requestKind: string | null, spendLimitUsd: number | null): Tier {
  if (riskTier === 'low' || riskTier === 'commit' || riskTier === 'money') return riskTier;
  if ((spendLimitUsd ?? 0) > 0 || riskClass === 'financial' || requestKind === 'budget_increase' || requestKind === 'ad_spend') return 'money';
  if (kind === 'teamwork_decision') return 'low';
  if (kind === 'persona_proposal' || kind === 'access_request') return 'commit';
  if (kind === 'run_approval') return riskClass && ACTING_RISKS.has(riskClass) ? 'commit' : 'money';
  return 'commit';
}

/** "$40", "$12.50", "$1,250". */
export function moneyText(amount: number): string {
  const rounded = Math.round(amount * 100) / 100;
  const whole = Number.isInteger(rounded);
  return '$' + rounded.toLocaleString('en-US', { minimumFractionDigits: whole ? 0 : 2, maximumFractionDigits: whole ? 0 : 2 });
}

const CHANGE_LIMIT = 8;
const CHANGE_LENGTH = 200;

export function cleanChanges(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const entry of v) {
    if (out.length >= CHANGE_LIMIT) break;
    if (typeof entry !== 'string') continue;
    let text = entry.replace(/\s+/g, ' ').trim();
    if (text === '') continue;
    if (text.length > CHANGE_LENGTH) text = text.slice(0, CHANGE_LENGTH - 1).trimEnd() + '…';
    out.push(text);
  }
  return out;
}

function factsOf(item: Pick<NeedsYouItem, 'spendLimitUsd' | 'riskClass' | 'dataBoundary'>): Fact[] {
  const facts: Fact[] = [];
  if ((item.spendLimitUsd ?? 0) > 0) facts.push({ label: 'Up to', value: moneyText(item.spendLimitUsd!) });
  const risk = item.riskClass ? RISK_TEXT[item.riskClass] : undefined;
  if (risk) facts.push({ label: 'What it does', value: risk });
  if (item.dataBoundary) facts.push({ label: 'Data', value: item.dataBoundary.replaceAll('_', ' ') });
  return facts;
}

// "run:" + a run id without ":" + ":" + the approval id.
function idsFromItemId(id: string): { runId: string; approvalId: string } | null {
  const m = /^run:([^:]+):(.+)$/s.exec(id);
  return m ? { runId: m[1], approvalId: m[2] } : null;
}

// "/work/runs/<run>/approvals/<approval>/decision", both ids percent-decoded.
function idsFromDecisionPath(v: unknown): { runId: string; approvalId: string } | null {
  if (typeof v !== 'string') return null;
  const parts = v.replace(/^\//, '').split('/');
  if (parts.length !== 6 || parts[0] !== 'work' || parts[1] !== 'runs' || parts[3] !== 'approvals' || parts[5] !== 'decision') return null;
  try {
    const runId = decodeURIComponent(parts[2]);
    const approvalId = decodeURIComponent(parts[4]);
    return runId && approvalId ? { runId, approvalId } : null;
  } catch {
    return null;
  }
}

function shared(entry: Obj) {
  const riskClass = readText(entry.risk_class);
  const requestKind = readText(entry.request_kind);
  const spendLimitUsd = readNumber(entry.spend_limit_usd);
  return {
    title: readText(entry.title) ?? DEFAULT_TITLE,
    why: readText(entry.why_human) ?? readText(entry.summary) ?? '',
    riskClass,
    requestKind,
    spendLimitUsd,
    dataBoundary: readText(entry.data_boundary),
    bindingDigest: readText(entry.binding_digest),
    createdAtMs: readTime(entry.created_at) ?? 0,
    expiresAtMs: readTime(entry.expires_at),
  };
}

function readUnified(entry: unknown): NeedsYouItem | null {
  if (!isObj(entry)) return null;
  const id = readText(entry.id);
  const kind = readText(entry.kind) as NeedsKind | null;
  if (!id || !kind || !KINDS.includes(kind)) return null;
  const base = shared(entry);
  const fromId = idsFromItemId(id);
  const item: NeedsYouItem = {
    id,
    kind,
    tier: needsYouTier(kind, entry.risk_tier, base.riskClass, base.requestKind, base.spendLimitUsd),
    agent: readText(entry.agent) ?? readText(entry.agent_name) ?? '',
    ...base,
    canDecide: entry.can_decide === true,
    version: readNumber(entry.version),
    runId: readText(entry.run_id) ?? fromId?.runId ?? null,
    approvalId: readText(entry.approval_id) ?? fromId?.approvalId ?? null,
    source: 'needs_you',
    changes: cleanChanges(entry.changes),
    facts: [],
  };
  item.facts = factsOf(item);
  return item;
}

function readLegacy(entry: unknown): NeedsYouItem | null {
  if (!isObj(entry) || entry.kind !== 'run_approval') return null;
  const fromPath = idsFromDecisionPath(entry.decision_path);
  const runId = readText(entry.run_id) ?? fromPath?.runId ?? null;
  const approvalId = readText(entry.approval_id) ?? fromPath?.approvalId ?? null;
  if (!runId || !approvalId) return null;
  const base = shared(entry);
  const item: NeedsYouItem = {
    id: `run:${runId}:${approvalId}`,
    kind: 'run_approval',
    tier: needsYouTier('run_approval', entry.risk_tier, base.riskClass, base.requestKind, base.spendLimitUsd),
    agent: readText(entry.agent_name) ?? readText(entry.agent) ?? '',
    ...base,
    canDecide: typeof entry.can_decide === 'boolean' ? entry.can_decide : true,
    version: readNumber(entry.approval_version),
    runId,
    approvalId,
    source: 'work',
    changes: [],
    facts: [],
  };
  item.facts = factsOf(item);
  return item;
}

/** Reads a `needs_you_list` result; throws when its `items` is neither a list nor absent. */
export function normalizeNeedsYou(answer: unknown): NeedsYouItem[] {
  const record = isObj(answer) ? answer : {};
  const legacy = record.legacy === true;
  const items = record.items ?? [];
  if (!Array.isArray(items)) throw new Error('needs-you items are not a list');
  const read = legacy ? readLegacy : readUnified;
  return items.map(read).filter((item): item is NeedsYouItem => item !== null);
}

const expiryKey = (item: NeedsYouItem) => (item.expiresAtMs !== null && item.expiresAtMs > 0 ? item.expiresAtMs : Infinity);

export function orderNeedsYou(items: readonly NeedsYouItem[], nowMs: number): NeedsYouItem[] {
  const seen = new Set<string>();
  const kept: NeedsYouItem[] = [];
  for (const item of items) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    if (item.expiresAtMs !== null && item.expiresAtMs > 0 && item.expiresAtMs <= nowMs) continue;
    kept.push(item);
  }
  return kept.sort((a, b) => {
    const ea = expiryKey(a);
    const eb = expiryKey(b);
    if (ea !== eb) return ea < eb ? -1 : 1;
    if (a.tier !== b.tier) return TIER_RANK[a.tier] - TIER_RANK[b.tier];
    if (a.createdAtMs !== b.createdAtMs) return a.createdAtMs - b.createdAtMs;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

/** The visible list: ordered, less what the user put off until later. */
export function visibleNeedsYou(items: readonly NeedsYouItem[], snoozes: ReadonlyMap<string, number>, nowMs: number): NeedsYouItem[] {
  return orderNeedsYou(
    items.filter((item) => !((snoozes.get(item.id) ?? 0) > nowMs)),
    nowMs,
  );
}

export type DecisionWord = 'approve' | 'decline';

export type DecisionRoute =
  | { endpoint: 'needs_you'; body: { decision: DecisionWord; binding_digest?: string; expected_version?: number } }
  | { endpoint: 'inbox_approval'; runId: string; approvalId: string; body: { decision: 'approve' | 'reject'; binding_digest: string } };

export function decisionRoutes(item: NeedsYouItem, word: DecisionWord): DecisionRoute[] {
  if (!item.canDecide) return [];
  const needsYou: DecisionRoute = { endpoint: 'needs_you', body: { decision: word } };
  if (item.bindingDigest !== null) needsYou.body.binding_digest = item.bindingDigest;
  if (item.version !== null) needsYou.body.expected_version = item.version;
  if (DIGEST_BOUND.includes(item.kind)) return item.bindingDigest !== null && item.source === 'needs_you' ? [needsYou] : [];
  const inbox: DecisionRoute | null =
    item.kind === 'run_approval' && item.runId && item.approvalId && item.bindingDigest
      ? { endpoint: 'inbox_approval', runId: item.runId, approvalId: item.approvalId, body: { decision: word === 'approve' ? 'approve' : 'reject', binding_digest: item.bindingDigest } }
      : null;
  if (item.source === 'work') return inbox ? [inbox] : [];
  return inbox ? [needsYou, inbox] : [needsYou];
}

/** What a failure says of the answer behind it: its status, and whether its body was a page. */
export function failureStatus(failure: unknown): { status: number; html: boolean } | null {
  const text = errorText(failure, { record: 'message', missing: '' }).trim();
  const m = /returned (\d{3})(?!\d)/.exec(text);
  if (m) return { status: Number(m[1]), html: false };
  if (text === 'Not Found') return { status: 404, html: false };
  if (text === 'Method Not Allowed') return { status: 405, html: false };
  if (/^error decoding response body/i.test(text)) return { status: 200, html: true };
  return null;
}

// A route the coordinator does not offer (or answers with a web page) lets the next one try.
function callsForNextRoute(failure: unknown): boolean {
  const read = failureStatus(failure);
  if (!read) return false;
  return read.status === 404 || read.status === 405 || (read.status >= 200 && read.status <= 299 && read.html);
}

/** Sends a decision through the first route that takes it; rejects with the last failure. */
export async function sendDecision(invoke: Invoke, item: NeedsYouItem, approve: boolean): Promise<void> {
  const routes = decisionRoutes(item, approve ? 'approve' : 'decline');
  if (routes.length === 0) throw new Error(NO_ROUTE_TEXT);
  for (let i = 0; i < routes.length; i++) {
    const route = routes[i];
    try {
      if (route.endpoint === 'needs_you') {
        await invoke('needs_you_decide', {
          itemId: item.id,
          decision: route.body.decision,
          bindingDigest: route.body.binding_digest ?? null,
          expectedVersion: route.body.expected_version ?? null,
        });
      } else {
        await invoke('decide_inbox_approval', {
          runId: route.runId,
          approvalId: route.approvalId,
          decision: route.body.decision,
          bindingDigest: route.body.binding_digest,
        });
      }
      return;
    } catch (failure) {
      if (i === routes.length - 1 || !callsForNextRoute(failure)) throw failure;
    }
  }
}

/** The sorted distinct ids of the items the user may decide. */
export function decidableIds(items: readonly NeedsYouItem[]): string[] {
  return [...new Set(items.filter((item) => item.canDecide).map((item) => item.id))].sort();
}
