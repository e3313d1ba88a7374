// A second launch hands its command-line arguments over; only the program's
// own links matter to the page.
export const DEEP_LINK_EVENT = 'single-instance://urls';

export function linksOf(payload: unknown): string[] {
  const values: unknown[] = Array.isArray(payload)
    ? payload
    : typeof payload === 'string'
      ? [payload]
      : payload && typeof payload === 'object' && Array.isArray((payload as { args?: unknown }).args)
        ? (payload as { args: unknown[] }).args
        : [];
  return values.filter((v): v is string => typeof v === 'string' && v.length > 0);
}
