// The user's spoken language: what the voice service offers and what the user
// prefers, one state for the whole page, fetched once and forgotten on
// sign-out.
import { onSignedOut } from '../model/lifecycle';
import { snapshotStore } from '../lib/snapshotStore';

export interface SpokenLanguageState {
  checked: boolean;
  supported: boolean;
  languages: readonly string[];
  /** null, "auto" or a tag. */
  preference: string | null;
  /** Milliseconds since the epoch of the last failed fetch. */
  failedAt: number | null;
}

export const MAX_LANGUAGES = 64;
const RETRY_AFTER_MS = 60_000;
const FETCH_TIMEOUT_MS = 3_000;

const INITIAL: SpokenLanguageState = { checked: false, supported: false, languages: [], preference: null, failedAt: null };

export const spokenLanguageState = snapshotStore<SpokenLanguageState>(INITIAL);

onSignedOut(() => resetSpokenLanguage());

export function resetSpokenLanguage(): void {
  fetching = null;
  spokenLanguageState.set(INITIAL);
}

const TAG = /^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8}){0,3}$/;

export const validTag = (v: unknown): v is string => typeof v === 'string' && TAG.test(v);

function tagsOf(list: unknown, current: readonly string[]): readonly string[] {
  if (!Array.isArray(list)) return current;
  return list.filter(validTag).slice(0, MAX_LANGUAGES);
}

export const preferenceOf = (v: unknown): string | null => (v === 'auto' || validTag(v) ? v : null);

/** The page's language: the browser's when it is a valid tag, else English. */
export function pageLanguage(): string {
  const lang = typeof navigator !== 'undefined' ? navigator.language : '';
  return validTag(lang) ? lang : 'en';
}

export const primarySubtag = (tag: string): string => tag.split('-')[0].toLowerCase();

/** Takes what a capabilities reply says of spoken languages. */
export function noteCapabilities(reply: Record<string, unknown>): void {
  if (reply.spoken_language_v1 !== true) return;
  const now = spokenLanguageState.get();
  spokenLanguageState.set({ ...now, checked: true, supported: true, languages: tagsOf(reply.spoken_languages, now.languages), preference: preferenceOf(reply.spoken_language) });
}

interface LanguageSource {
  spokenLanguage?(signal: AbortSignal): Promise<Record<string, unknown>>;
}

let fetching: Promise<void> | null = null;

/** Fetches the state once; concurrent callers share the one fetch. */
export function ensureSpokenLanguage(transport: LanguageSource, now: () => number = Date.now): Promise<void> {
  const state = spokenLanguageState.get();
  if (state.checked || !transport.spokenLanguage) return Promise.resolve();
  if (state.failedAt !== null && now() - state.failedAt < RETRY_AFTER_MS) return Promise.resolve();
  if (fetching) return fetching;
  const ask = transport.spokenLanguage.bind(transport);
  const run: Promise<void> = (async () => {
    await Promise.resolve();
    const before = spokenLanguageState.get();
    try {
      const reply = await ask(AbortSignal.timeout(FETCH_TIMEOUT_MS));
      if (spokenLanguageState.get() !== before) return;
      spokenLanguageState.set({ checked: true, supported: true, languages: tagsOf(reply.languages, before.languages), preference: preferenceOf(reply.language), failedAt: null });
    } catch {
      spokenLanguageState.set({ ...spokenLanguageState.get(), failedAt: now() });
    } finally {
      fetching = null;
    }
  })();
  fetching = run;
  return run;
}

/** The language to ask the service for, from a state and the page's language. */
export function preferredOf(state: SpokenLanguageState, page: string): string | undefined {
  if (!state.supported || state.preference === 'auto') return undefined;
  if (state.preference) return state.preference;
  const primary = primarySubtag(page);
  return state.languages.includes(primary) ? primary : undefined;
}

export async function preferredSpokenLanguage(transport: LanguageSource): Promise<string | undefined> {
  await ensureSpokenLanguage(transport);
  return preferredOf(spokenLanguageState.get(), pageLanguage());
}
