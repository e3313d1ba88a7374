// Cutting text for the user counts characters (code points), never UTF-16
// units, so a cut never splits an emoji or any other character outside the
// basic plane into half a surrogate pair.

/**
 * The first `max` characters of `text`. Reads only as far as the cut: a
 * whole reply's text may pass here for its notification's first words.
 */
export function firstChars(text: string, max: number): string {
  if (max <= 0) return '';
  let end = 0;
  for (let n = 0; n < max && end < text.length; n++) {
    const c = text.charCodeAt(end);
    const low = end + 1 < text.length ? text.charCodeAt(end + 1) : 0;
    end += c >= 0xd800 && c <= 0xdbff && low >= 0xdc00 && low <= 0xdfff ? 2 : 1;
  }
  return end >= text.length ? text : text.slice(0, end);
}
