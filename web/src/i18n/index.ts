// Messages and formatting in the page's language. The page ships English
// only; a locale file under /locales may override texts of known keys.
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { ENGLISH, type Entry, type MessageKey, type PluralEntry } from './catalog';

export type { MessageKey } from './catalog';
export { ENGLISH } from './catalog';

export const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,3}$/;

type Values = Record<string, unknown>;

let language = 'en';
let overridesRequested = false;

interface Catalog {
  overrides: Partial<Record<MessageKey, Entry>>;
  /** Counts the arrivals of overrides, so a view can watch the catalogue. */
  version: number;
}

const catalog = snapshotStore<Catalog>({ overrides: {}, version: 0 });

export function pageLanguage(): string {
  return language;
}

/** Picks the page language from the browser and marks the document with it. */
export function initLanguage(browserLanguage: string | undefined = globalThis.navigator?.language): string {
  language = browserLanguage && LANGUAGE_TAG.test(browserLanguage) ? browserLanguage : 'en';
  const root = document.documentElement;
  root.lang = language;
  root.dir = 'ltr';
  return language;
}

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

function isEntry(v: unknown): v is Entry {
  if (isText(v)) return true;
  if (!v || typeof v !== 'object' || Array.isArray(v)) return false;
  const o = v as Record<string, unknown>;
  return isText(o.other) && Object.values(o).every(isText);
}

function direction(tag: string): 'ltr' | 'rtl' {
  try {
    const locale = new Intl.Locale(tag) as Intl.Locale & {
      getTextInfo?: () => { direction?: string };
      textInfo?: { direction?: string };
    };
    const info = locale.getTextInfo?.() ?? locale.textInfo;
    return info?.direction === 'rtl' ? 'rtl' : 'ltr';
  } catch {
    return 'ltr';
  }
}

async function fetchOverrides(candidate: string): Promise<Partial<Record<MessageKey, Entry>> | null> {
  const response = await fetch(`/locales/${encodeURIComponent(candidate)}.json`, { credentials: 'omit' });
  if (!response.ok || !(response.headers.get('content-type') ?? '').includes('json')) return null;
  const body: unknown = await response.json();
  if (!body || typeof body !== 'object' || Array.isArray(body)) return null;
  const kept: Partial<Record<MessageKey, Entry>> = {};
  let count = 0;
  for (const [key, value] of Object.entries(body)) {
    if (!Object.hasOwn(ENGLISH, key) || !isEntry(value)) continue;
    kept[key as MessageKey] = value;
    count += 1;
  }
  return count > 0 ? kept : null;
}

/** Loads the overrides of the page language once per boot; English stays on any failure. */
export async function loadLocaleOverrides(tag: string = language): Promise<void> {
  if (overridesRequested) return;
  overridesRequested = true;
  if (typeof fetch !== 'function' || /^en/i.test(tag)) return;
  const candidates = [...new Set([tag, tag.split('-')[0].toLowerCase()])].filter((c) => LANGUAGE_TAG.test(c));
  for (const candidate of candidates) {
    try {
      const kept = await fetchOverrides(candidate);
      if (!kept) continue;
      document.documentElement.lang = language;
      document.documentElement.dir = direction(language);
      catalog.set({ overrides: kept, version: catalog.get().version + 1 });
      return;
    } catch {
      // A broken answer counts as no file: try the next candidate.
    }
  }
}

/** The catalogue version; a component that calls this re-renders when overrides arrive. */
export function useCatalogVersion(): number {
  return useSnapshot(catalog).version;
}

function substitute(text: string, values: Values | undefined): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (values && values[name] !== undefined && values[name] !== null ? String(values[name]) : whole));
}

function pluralCategory(count: number): Intl.LDMLPluralRule {
  try {
    return new Intl.PluralRules(language).select(count);
  } catch {
    return count === 1 ? 'one' : 'other';
  }
}

function pickPlural(entry: PluralEntry, values: Values | undefined): string {
  const count = Number(values?.count ?? 0);
  const text = entry[pluralCategory(count)] ?? entry.other;
  return substitute(text, { ...values, count: formatNumber(count) });
}

/** The text of `key` with its {placeholders} filled; an unknown key is its own text. */
export function t(key: MessageKey | string, values?: Values): string {
  const entry: Entry | undefined = catalog.get().overrides[key as MessageKey] ?? (Object.hasOwn(ENGLISH, key) ? ENGLISH[key as MessageKey] : undefined);
  if (entry === undefined) return key;
  return isText(entry) ? substitute(entry, values) : pickPlural(entry, values);
}

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  try {
    return new Intl.NumberFormat(language, options).format(value);
  } catch {
    return String(value);
  }
}

export function formatDate(value: Date | number, options?: Intl.DateTimeFormatOptions): string {
  const date = value instanceof Date ? value : new Date(value);
  try {
    return new Intl.DateTimeFormat(language, options).format(date);
  } catch {
    return date.toString();
  }
}

type Unit = 'second' | 'minute' | 'hour' | 'day';

function pastRelative(n: number, unit: Unit, style: Intl.RelativeTimeFormatStyle): string {
  try {
    return new Intl.RelativeTimeFormat(language, { numeric: 'always', style }).format(-n, unit);
  } catch {
    return `${n}${unit[0]} ago`;
  }
}

function nowSeconds(): number {
  return Date.now() / 1000;
}

export interface RelativeAgeOptions {
  /** Text for an age under a minute, instead of the catalogue's "just now". */
  justNow?: string;
  style?: Intl.RelativeTimeFormatStyle;
}

/** How long ago `timeSeconds` was, as a short past relative time. */
export function relativeAge(timeSeconds: number, options: RelativeAgeOptions = {}): string {
  const elapsed = Math.max(0, nowSeconds() - timeSeconds);
  const style = options.style ?? 'narrow';
  if (elapsed < 60) return options.justNow ?? t('time.justNow');
  if (elapsed < 3600) return pastRelative(Math.floor(elapsed / 60), 'minute', style);
  if (elapsed < 86400) return pastRelative(Math.floor(elapsed / 3600), 'hour', style);
  return pastRelative(Math.floor(elapsed / 86400), 'day', style);
}

/** The age of a last update given in seconds since the epoch. */
export function updateAge(timeSeconds: number | null | undefined): string {
  if (typeof timeSeconds !== 'number' || !Number.isFinite(timeSeconds) || timeSeconds <= 0) {
    return t('time.updateUnavailable');
  }
  const age = Math.max(0, nowSeconds() - timeSeconds);
  if (age < 5) return t('time.updatedJustNow');
  if (age < 60) {
    const seconds = Math.floor(age);
    let ago: string;
    try {
      ago = new Intl.RelativeTimeFormat(language, { numeric: 'always', style: 'narrow' }).format(-seconds, 'second');
    } catch {
      ago = `${seconds}s ago`;
    }
    return t('time.updatedAgo', { ago });
  }
  return t('time.lastUpdateAgo', { ago: relativeAge(timeSeconds) });
}

/** "Active now", "Active just now", "Active 5m ago", or null with no last-seen time. */
export function activityText(activeNow: boolean, lastSeenSeconds?: number | null): string | null {
  if (activeNow) return t('time.activeNow');
  if (typeof lastSeenSeconds !== 'number' || !Number.isFinite(lastSeenSeconds)) return null;
  if (nowSeconds() - lastSeenSeconds < 60) return t('time.activeJustNow');
  return t('time.activeAgo', { ago: relativeAge(lastSeenSeconds) });
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function relativeDayWord(offset: 0 | -1, fallbackKey: MessageKey): string {
  try {
    const word = new Intl.RelativeTimeFormat(language, { numeric: 'auto' }).format(offset, 'day');
    if (!word || /^\d/.test(word)) return t(fallbackKey);
    return word.charAt(0).toLocaleUpperCase(language) + word.slice(1);
  } catch {
    return t(fallbackKey);
  }
}

/** The heading of a day in a message list: "Today", "Yesterday" or "Monday, Mar 3". */
export function dayHeading(value: Date | number): string {
  const date = value instanceof Date ? value : new Date(value);
  const today = new Date();
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(date, today)) return relativeDayWord(0, 'day.today');
  if (sameDay(date, yesterday)) return relativeDayWord(-1, 'day.yesterday');
  return formatDate(date, { weekday: 'long', month: 'short', day: 'numeric' });
}

export interface FailureText {
  sentence: string;
  /** The failure's own message when a catalogue sentence replaced it. */
  detail?: string;
}

/** The sentence to show for a failure with a message and an optional code. */
export function errorText(failure: { message?: string | null; code?: string | null }): FailureText {
  const message = (failure.message ?? '').replace(/\s+/g, ' ').trim();
  const key = failure.code ? `error.${failure.code}` : '';
  if (key && Object.hasOwn(ENGLISH, key)) {
    return message ? { sentence: t(key), detail: message } : { sentence: t(key) };
  }
  return { sentence: message || t('error.generic') };
}

/** Test hook: back to English with no overrides requested. */
export function resetCatalogForTests(): void {
  language = 'en';
  catalog.set({ overrides: {}, version: catalog.get().version });
  overridesRequested = false;
}

export { failureKind, failureWords, type FailureKind, type FailureWords } from './failure';
