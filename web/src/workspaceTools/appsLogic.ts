// The Apps tool's rules that need no screen: slugs, the token's expiry, the
// re-mint schedule, failure texts and app cards.
import { errorText } from '../bridge';

export const validSlug = (s: unknown): s is string => typeof s === 'string' && /^[a-z0-9-]{1,48}$/.test(s);

export interface AppRecord {
  slug: string;
  title?: string;
  description?: string;
  private?: boolean;
  accepts_files?: boolean;
  updated_at?: unknown;
  created_at?: unknown;
}

/** Milliseconds since the epoch: above 10^12 a number is milliseconds, else seconds. */
export function normaliseExpiry(v: unknown): number | null {
  if (typeof v === 'number') {
    if (!Number.isFinite(v) || v <= 0) return null;
    return v > 1_000_000_000_000 ? v : v * 1000;
  }
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v.trim());
    if (Number.isFinite(n)) return normaliseExpiry(n);
    const t = Date.parse(v);
    return Number.isFinite(t) && t > 0 ? t : null;
  }
  return null;
}

export const REMINT_MARGIN = 30_000;
export const REMINT_PERIOD = 15_000;
export const BANNER_FROM = 300_000;
export const MIN_LIFETIME = 60_000;

/** Whether a viewer's token is renewed at all: only with at least 90 s to live. */
export const remintScheduled = (mintedAt: number, expiresAt: number | null) => expiresAt !== null && expiresAt - REMINT_MARGIN - mintedAt >= MIN_LIFETIME;

export type RemintStep = { kind: 'remint' } | { kind: 'banner'; minutes: number } | { kind: 'none' };

/** One check of the schedule. */
export function remintStep(expiresAt: number, now: number): RemintStep {
  const remaining = expiresAt - now;
  if (remaining <= REMINT_MARGIN) return { kind: 'remint' };
  if (remaining <= BANNER_FROM) return { kind: 'banner', minutes: Math.max(1, Math.ceil((remaining - REMINT_MARGIN) / 60_000)) };
  return { kind: 'none' };
}

/** The status a refusal names: the first "HTTP " and three digits as a word. */
export function failureStatus(e: unknown): number | null {
  const m = /(?<![A-Za-z0-9])HTTP (\d{3})(?![0-9A-Za-z])/.exec(errorText(e));
  return m ? Number(m[1]) : null;
}

export function listErrorMessage(status: number | null): string {
  if (status === 401) return 'Sign in again to see this Agent’s apps.';
  if (status === 403) return 'You don’t have access to this Agent’s apps.';
  return 'Apps couldn’t load. The Agent may not be running.';
}

export function openErrorMessage(status: number | null, origin: 'chat' | 'room'): { message: string; offline: boolean } {
  if (status === 401) return { message: 'Sign in again to open this app.', offline: false };
  if (status === 403)
    return {
      message: origin === 'room' ? 'Only people in this Agent’s workspace who can use it can open this app.' : 'You don’t have access to this app.',
      offline: false,
    };
  if (status === 404) return { message: 'This app or its Agent no longer exists.', offline: false };
  if (status === null || status === 502 || status === 503 || status === 504) return { message: 'This app is offline because its Agent isn’t running.', offline: true };
  return { message: 'This app couldn’t open. Try again in a moment.', offline: false };
}

export function deleteReason(status: number | null): string {
  if (status === 401) return 'Sign in again, then try once more.';
  if (status === 403) return 'You don’t have access to change this Agent’s apps.';
  if (status === 404) return 'This app or its Agent no longer exists.';
  if (status === null || status === 502 || status === 503 || status === 504) return 'The Agent isn’t running.';
  return 'Try again in a moment.';
}

export interface ParsedList {
  apps: AppRecord[];
  disabled: boolean;
}

/** The `list_apps` text; throws when it is not JSON or `apps` is not a list. */
export function parseAppList(text: unknown): ParsedList {
  const v = (typeof text === 'string' ? JSON.parse(text) : text) as { apps?: unknown; disabled?: unknown } | null;
  if (!v || typeof v !== 'object') throw new Error('apps answer is not an object');
  const apps = v.apps ?? [];
  if (!Array.isArray(apps)) throw new Error('apps is not a list');
  return {
    apps: apps.filter((a): a is AppRecord => !!a && typeof a === 'object' && validSlug((a as AppRecord).slug)),
    disabled: v.disabled === true,
  };
}

export interface AppCard {
  slug: string;
  title: string;
  agent?: string;
}

export function appCard(raw: unknown): AppCard | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!validSlug(r.slug)) return null;
  const title = typeof r.title === 'string' ? [...r.title.trim()].slice(0, 120).join('') : '';
  const agent = typeof r.agent === 'string' && r.agent.trim() !== '' ? [...r.agent.trim()].slice(0, 128).join('') : undefined;
  return agent === undefined ? { slug: r.slug, title } : { slug: r.slug, title, agent };
}

/** For each agent and slug only the last card, where that last card stands. */
export function cleanAppCards(raw: readonly unknown[]): AppCard[] {
  const cards = raw.map(appCard).filter((c): c is AppCard => c !== null);
  const key = (c: AppCard) => `${(c.agent ?? '').toLowerCase()}\n${c.slug}`;
  const last = new Map<string, number>();
  cards.forEach((c, i) => last.set(key(c), i));
  return cards.filter((c, i) => last.get(key(c)) === i);
}
