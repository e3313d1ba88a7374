// Many blocks of a reply are sentences with no Markdown in them. Those are
// known from their characters alone and stand as the one element the parser
// would have made of them, at a fraction of its cost: parsing a plain
// paragraph costs about a millisecond, and a long reply holds hundreds.
//
// The test is strict on purpose: a block passes only when nothing in it can
// start a construct (emphasis, code, links and autolinks, entities, HTML,
// escapes, tables, strikethrough, lists, quotes, breaks, setext underlines,
// indented code). Anything else goes to the parser as before.
import type { Element, Root } from 'hast';

// Letters, marks, digits, spaces and the punctuation that is inert in
// Markdown. A hyphen, a plus, a digit run or a hash means something only at
// the start of a line, which is checked on its own.
const INERT = /^[\p{L}\p{M}\p{N} ,.;:'"?!()%/\-$’‘“”—–…«»¿¡،؛؟。、，！？：]+$/u;
// Line starts that open a list or a break, or make code of an indented line.
const LINE_START_MARK = /(^|\n)(-|\d{1,9}[.)]| )/;
const AUTOLINK = /www\.|:\/\//i;

/** The heading level and text of an ATX heading whose text is plain, else null. */
function plainHeading(block: string): { depth: number; text: string } | null {
  const m = /^(#{1,6}) ([^\n#]+)$/.exec(block);
  if (!m) return null;
  const text = m[2];
  if (text.startsWith(' ') || text.endsWith(' ') || !plainLine(text)) return null;
  return { depth: m[1].length, text };
}

function plainLine(text: string): boolean {
  return INERT.test(text) && !AUTOLINK.test(text);
}

function plainParagraph(block: string): boolean {
  if (!plainLine(block.replaceAll('\n', ' '))) return false;
  if (block.startsWith('\n') || block.endsWith('\n') || block.includes('\n\n')) return false;
  // A line ending in a space may be a hard break; one that starts with a
  // space may be code or a list item.
  if (/ (\n|$)/.test(block)) return false;
  return !LINE_START_MARK.test(block);
}

/** The tree the Markdown pipeline makes of `block` when it is plain text, else null. */
export function plainBlockTree(block: string): Root | null {
  let element: Element;
  const heading = plainHeading(block);
  if (heading) element = { type: 'element', tagName: `h${heading.depth}`, properties: {}, children: [{ type: 'text', value: heading.text }] };
  else if (plainParagraph(block)) element = { type: 'element', tagName: 'p', properties: {}, children: [{ type: 'text', value: block }] };
  else return null;
  return { type: 'root', children: [element] };
}
