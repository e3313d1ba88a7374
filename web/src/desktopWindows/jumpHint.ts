// The one-line hint that teaches the jump button and the drag-out: shown on
// at most three different days, at most once a day, and never again after
// "Got it" or the first jump or pop-out.
export const JUMP_HINT_KEY = 'corvane.jump-hint.v1';
export const JUMP_HINT_DISMISSED_EVENT = 'corvane:jump-hint-dismissed';
export const JUMP_HINT_DELAY_MS = 3_000;
export const JUMP_HINT_MAX_DAYS = 3;

export interface JumpHintRecord {
  done: boolean;
  days: string[];
}

/** The day of `now` as the hint counts days: the UTC date, year-month-day. */
export function hintDay(now: Date): string {
  return now.toISOString().slice(0, 10);
}

/** The stored record; one that cannot be read counts as done, so a broken record never nags. */
export function readJumpHint(storage: Pick<Storage, 'getItem'> = localStorage): JumpHintRecord {
  try {
    const text = storage.getItem(JUMP_HINT_KEY);
    if (text === null) return { done: false, days: [] };
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object') return { done: true, days: [] };
    const { done, days } = value as { done?: unknown; days?: unknown };
    if (typeof done !== 'boolean' || !Array.isArray(days) || !days.every((d) => typeof d === 'string')) return { done: true, days: [] };
    return { done, days: days as string[] };
  } catch {
    return { done: true, days: [] };
  }
}

function write(record: JumpHintRecord, storage: Pick<Storage, 'setItem'>): void {
  try {
    storage.setItem(JUMP_HINT_KEY, JSON.stringify({ done: record.done, days: record.days.slice(-JUMP_HINT_MAX_DAYS) }));
  } catch {
    // Storage full or off: the hint may show again, which is harmless.
  }
}

export function hintAllowed(record: JumpHintRecord, now: Date): boolean {
  return !record.done && !record.days.includes(hintDay(now)) && record.days.length < JUMP_HINT_MAX_DAYS;
}

/** Records that the hint shows today. */
export function noteHintShown(now: Date, storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage): void {
  const record = readJumpHint(storage);
  write({ done: record.done, days: [...record.days, hintDay(now)] }, storage);
}

/** "Got it", or any jump or pop-out: never again, and a shown hint hides. */
export function dismissJumpHint(storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage): void {
  const record = readJumpHint(storage);
  write({ done: true, days: record.days }, storage);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(JUMP_HINT_DISMISSED_EVENT));
}
