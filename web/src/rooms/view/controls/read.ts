// Lenient readers for the coordinator's JSON: the client passes its answers
// through unchanged, so any member may be absent or of another type.
import type { Json } from '../../roomLive';

export function isObj(v: unknown): v is Json {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

export const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export const objects = (v: unknown): Json[] => list(v).filter(isObj);

/** Underscores read as blanks in the coordinator's key words ("google_meet"). */
export const spaced = (v: unknown): string => str(v).replace(/_/g, ' ');

/** A failed command's error as text (commands reject with their error text). */
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (isObj(failure) && typeof failure.message === 'string') return failure.message;
  try {
    return JSON.stringify(failure) ?? String(failure);
  } catch {
    return String(failure);
  }
}
