// Cutting text for the user counts characters (code points), never UTF-16
// units, so a cut never splits an emoji or any other character outside the
// basic plane into half a surrogate pair.

/** The first `max` characters of `text`. */
export function firstChars(text: string, max: number): string {
  return Array.from(text).slice(0, max).join('');
}
