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
