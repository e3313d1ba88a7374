/** Up to two initials from the part of an e-mail address before the "@"; "·" when there are none. */
export function initialsOf(email: string | null | undefined): string {
  const local = (email ?? '').split('@')[0] ?? '';
  const words = local
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim()
    .split(' ')
    .filter(Boolean);
  const letters = words
    .slice(0, 2)
    .map((word) => Array.from(word)[0] ?? '')
    .join('')
    .toUpperCase();
  return letters || '·';
}
