// The text a failure shows. Commands reject with their error value, almost
// always a text; a few answer with a structured record, and page code itself
// may throw an Error. Kept apart from the bridge's transport so test fakes of
// the bridge can hand out this same reading.

export interface ErrorTextOptions {
  /**
   * How a record (an object that is no Error) reads. Left out: as `String()`
   * of it. `'message'`: its `message` text, else `String()`. `'detail'`: its
   * `message` text, else its `reason` text, else its JSON.
   */
  record?: 'message' | 'detail';
  /** What a failure that carries nothing (null or undefined) reads as; left out: "null" or "undefined". */
  missing?: string;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !(v instanceof Error);
}

/** A failed command's (or any thrown value's) text: a text as it is, an Error's message, anything else as `options` say. */
export function errorText(failure: unknown, options: ErrorTextOptions = {}): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure === null || failure === undefined) {
    if (options.missing !== undefined) return options.missing;
    return String(failure);
  }
  if (options.record && isRecord(failure)) {
    if (typeof failure.message === 'string') return failure.message;
    if (options.record === 'message') return String(failure);
    if (typeof failure.reason === 'string') return failure.reason;
    try {
      return JSON.stringify(failure) ?? String(failure);
    } catch {
      return String(failure);
    }
  }
  return String(failure);
}
