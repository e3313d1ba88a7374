// The text a failed command shows: commands reject with a text, a few with a
// structured record.
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === 'object') {
    const record = failure as { message?: unknown; reason?: unknown };
    if (typeof record.message === 'string') return record.message;
    if (typeof record.reason === 'string') return record.reason;
  }
  try {
    return JSON.stringify(failure);
  } catch {
    return String(failure);
  }
}
