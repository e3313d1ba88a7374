// Setups remembered by this window across reloads, and the setups finished
// in a conversation. Both live in session storage: a setup belongs to the
// window it was started in.
import { isHelpMode, knownTarget, type HelpMode, type SetupTarget } from './targets';

export interface StoredSetup extends SetupTarget {
  mode: HelpMode;
  started: boolean;
}

export type SetupOutcome = 'finished' | 'cancelled';
export interface HistoryEntry {
  target: SetupTarget;
  outcome: SetupOutcome;
  invitations: string[];
}

export const HISTORY_LIMIT = 16;
export const INVITATION_LIMIT = 200;
const INVITATION_TEXT_LIMIT = 1000;
const PROVIDER_TEXT_LIMIT = 50;
const KEY_PREFIX = 'corvane:setup:';

export function setupKey(scope: string | null, agent: string, context: string | null): string {
  return KEY_PREFIX + JSON.stringify([scope || 'signed-out', agent, context ?? '']);
}

function storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text == null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function write(key: string, value: unknown): void {
  try {
    storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage only loses what survives a reload.
  }
}

export function parseStoredSetup(value: unknown): StoredSetup | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.provider !== 'string' || v.provider.length > PROVIDER_TEXT_LIMIT) return null;
  if (!knownTarget(v.provider, v.kind) || !isHelpMode(v.mode)) return null;
  return { provider: v.provider, kind: v.kind as SetupTarget['kind'], mode: v.mode, started: v.started === true };
}

export function readStoredSetup(key: string): StoredSetup | null {
  return parseStoredSetup(readJson(key));
}

export function writeStoredSetup(key: string, setup: StoredSetup): void {
  write(key, { provider: setup.provider, kind: setup.kind, mode: setup.mode, started: setup.started });
}

export function removeStoredSetup(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing to forget
  }
}

/** Whether any valid stored setup exists for the agent in the scope, whatever its context. */
export function isSetupInProgress(scope: string | null, agent: string): boolean {
  const s = storage();
  if (!s) return false;
  const head = KEY_PREFIX + JSON.stringify([scope || 'signed-out', agent]).slice(0, -1) + ',';
  for (let i = 0; i < s.length; i++) {
    const key = s.key(i);
    if (!key || !key.startsWith(head) || key.endsWith(':history')) continue;
    if (readStoredSetup(key)) return true;
  }
  return false;
}

function parseEntry(value: unknown): HistoryEntry | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const t = v.target as Record<string, unknown> | null;
  // Only targets whose provider an account can be made for are remembered.
  if (!t || typeof t !== 'object' || !knownTarget(t.provider, 'account')) return null;
  if (t.kind !== 'account' && t.kind !== 'workspace') return null;
  if (v.outcome !== 'finished' && v.outcome !== 'cancelled') return null;
  if (!Array.isArray(v.invitations) || v.invitations.length > INVITATION_LIMIT) return null;
  if (!v.invitations.every((i) => typeof i === 'string' && i.length <= INVITATION_TEXT_LIMIT)) return null;
  return {
    target: { provider: t.provider as string, kind: t.kind as SetupTarget['kind'] },
    outcome: v.outcome,
    invitations: v.invitations as string[],
  };
}

export function historyKey(key: string): string {
  return `${key}:history`;
}

export function readHistory(key: string): HistoryEntry[] {
  const value = readJson(historyKey(key));
  if (!Array.isArray(value)) return [];
  return value
    .map(parseEntry)
    .filter((e): e is HistoryEntry => e !== null)
    .slice(-HISTORY_LIMIT);
}

/** Appends an entry and keeps the newest 16; gives the list as stored. */
export function appendHistory(key: string, entry: HistoryEntry): HistoryEntry[] {
  const list = [...readHistory(key), { ...entry, invitations: entry.invitations.slice(-INVITATION_LIMIT) }].slice(-HISTORY_LIMIT);
  write(historyKey(key), list);
  return list;
}
