// The agency charter as the dialog edits it, and the review of App packages.
// A charter is edited field by field inside the record the coordinator sent,
// so fields this client does not show go back unchanged.
import type { PackageSource } from '../bridge';

export type { PackageSource };

export interface CharterRecord {
  charter: Record<string, unknown>;
  version: number;
  [key: string]: unknown;
}

export const SELF_GOALS = [
  ['off', 'Off'],
  ['proposal_only', 'Proposal only'],
  ['bounded_auto_start', 'Bounded auto-start'],
] as const;

export const CHARTER_NUMBERS = [
  ['max_active_self_missions', 'Concurrent self-Missions', '1'],
  ['max_duration_days', 'Maximum duration (days)', '1'],
  ['max_cash_usd', 'Cash ceiling (USD)', '0.01'],
  ['max_compute_credits', 'Compute-credit ceiling', '0.001'],
  ['max_human_attention', 'Human-attention minutes', '1'],
  ['max_outreach_count', 'Outreach ceiling', '1'],
  ['max_external_actions', 'External-action ceiling', '1'],
] as const;

export const CHARTER_LISTS = [
  ['allowed_kinds', 'Allowed Mission kinds', 'experiment, research'],
  ['allowed_action_classes', 'Allowed action classes', 'research, code'],
] as const;

export const CHARTER_FLAGS = [
  ['allow_outreach', 'Allow bounded outreach'],
  ['allow_account_creation', 'Allow account creation'],
  ['allow_legal_acceptance', 'Allow legal acceptance'],
  ['allow_data_disclosure', 'Allow data disclosure'],
  ['allow_publish', 'Allow publishing'],
  ['allow_irreversible_action', 'Allow irreversible actions'],
] as const;

/** The record as the dialog keeps it, or null when the answer is not one. */
export function readCharterRecord(answer: unknown): CharterRecord | null {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const a = answer as Record<string, unknown>;
  const charter = a.charter && typeof a.charter === 'object' && !Array.isArray(a.charter) ? (a.charter as Record<string, unknown>) : {};
  return { ...a, charter, version: typeof a.version === 'number' ? a.version : 0 };
}

export function withField(record: CharterRecord, key: string, value: unknown): CharterRecord {
  return { ...record, charter: { ...record.charter, [key]: value } };
}

/** A number field's text as stored: empty, not a number or negative gives 0. */
export function charterNumber(text: string): number {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** "experiment,, research " gives the two words. */
export function charterList(text: string): string[] {
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

export function listText(value: unknown): string {
  return Array.isArray(value) ? value.join(', ') : '';
}

export function listOf<T>(answer: unknown, key: string): T[] {
  const list = answer && typeof answer === 'object' ? (answer as Record<string, unknown>)[key] : undefined;
  return Array.isArray(list) ? (list as T[]) : [];
}

// ---- goal proposals ----

export interface GoalProposal {
  id?: string;
  title?: string;
  objective?: string;
  agent_name?: string;
  rationale?: string;
  mission_spec?: unknown;
  state?: string;
}

export function decisionNote(decision: 'approved' | 'denied'): string {
  return `${decision === 'approved' ? 'Approved' : 'Denied'} in the Corvane client.`;
}

// ---- App packages ----

export interface AppPackage {
  id?: string;
  title?: string;
  version?: string | number;
  content_hash?: string;
  file_count?: number;
  size_bytes?: number;
  created_by?: string;
  status?: string;
  review?: { note?: string } | null;
  evidence_manifest?: {
    entrypoint?: string;
    license?: string;
    permissions?: string[];
    data_access?: string[];
    external_origins?: string[];
    test_evidence?: unknown[];
    secret_pattern_scan?: string;
    path_and_type_scan?: string;
  } | null;
}

export interface Checklist {
  source_reviewed: boolean;
  permissions_reviewed: boolean;
  data_handling_reviewed: boolean;
  license_reviewed: boolean;
}

export const CHECKS = [
  ['source_reviewed', 'I reviewed the immutable source'],
  ['permissions_reviewed', 'I reviewed permissions and intents'],
  ['data_handling_reviewed', 'I reviewed data access and external origins'],
  ['license_reviewed', 'I reviewed license and test evidence'],
] as const;

export const NO_CHECKS: Checklist = { source_reviewed: false, permissions_reviewed: false, data_handling_reviewed: false, license_reviewed: false };

/**
 * What the user reviewed of one package: the ticks, and the content hash of
 * the source they were given for. A tick belongs to that exact hash.
 */
export interface ReviewMark {
  hash: string;
  checks: Checklist;
}

export const HASH_CHANGED = 'Error: The App source hash changed during review; reload the catalog.';
export const CHECKS_MISSING = 'Complete every App review check before approval.';

/** A fetched source is kept only when it is the listed package's exact hash. */
export function sourceMatches(pkg: AppPackage, source: PackageSource | null | undefined): boolean {
  return !!source && typeof source.content_hash === 'string' && source.content_hash === pkg.content_hash;
}

/**
 * After a reload: sources and ticks are kept only for packages whose listed
 * hash is still the one they were given for; everything else is dropped.
 */
export function keepReviewed(
  packages: readonly AppPackage[],
  sources: Readonly<Record<string, PackageSource>>,
  marks: Readonly<Record<string, ReviewMark>>,
): { sources: Record<string, PackageSource>; marks: Record<string, ReviewMark> } {
  const listed = new Map(packages.filter((p) => typeof p.id === 'string').map((p) => [p.id!, p]));
  const keptSources: Record<string, PackageSource> = {};
  for (const [id, source] of Object.entries(sources)) {
    const pkg = listed.get(id);
    if (pkg && sourceMatches(pkg, source)) keptSources[id] = source;
  }
  const keptMarks: Record<string, ReviewMark> = {};
  for (const [id, mark] of Object.entries(marks)) {
    const pkg = listed.get(id);
    if (pkg && pkg.content_hash === mark.hash) keptMarks[id] = mark;
  }
  return { sources: keptSources, marks: keptMarks };
}

/**
 * Whether "Approve exact hash" may be sent: every check ticked, and the ticks
 * given for the source whose hash is the listed one. Otherwise the text to show.
 */
export function approvalBlock(pkg: AppPackage, mark: ReviewMark | undefined, source: PackageSource | undefined): string | null {
  const checks = mark?.checks ?? NO_CHECKS;
  if (!Object.values(checks).every((v) => v === true)) return CHECKS_MISSING;
  if (!mark || mark.hash !== pkg.content_hash) return HASH_CHANGED;
  if (source && !sourceMatches(pkg, source)) return HASH_CHANGED;
  return null;
}

export function reviewQuestion(pkg: AppPackage, status: 'approved' | 'revoked'): { question: string; preset: string } {
  return status === 'approved'
    ? { question: `Record the review conclusion for “${pkg.title ?? ''}” (${pkg.content_hash ?? ''}).`, preset: 'Immutable source and evidence manifest reviewed.' }
    : { question: `Why should “${pkg.title ?? ''}” be rejected or revoked?`, preset: 'Package is not approved for Agent installation.' };
}

export function listLine(list: unknown): string {
  return Array.isArray(list) && list.length > 0 ? list.join(', ') : 'none declared';
}
