// Whether two values read from JSON answers say the same thing. A poll that
// brings back what is already held keeps the held value, so nothing that
// watches it redraws for an answer that changed nothing.

export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const list = b as unknown[];
    return a.length === list.length && a.every((v, i) => sameValue(v, list[i]));
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(y, k) && sameValue(x[k], y[k]));
}

/** The held value when the next one says the same, else the next; for state setters. */
export function keepSame<T>(next: T): (held: T) => T {
  return (held) => (sameValue(held, next) ? held : next);
}
