// What one message may cost the renderer. Markdown parsing is linear but
// heavy, and superlinear in nesting (deep lists and quotes, stacked brackets,
// unclosed emphasis), so every block is measured by a cheap single pass
// before it is parsed; a block past a bound shows as plain text instead,
// still selectable and copyable.
import { markdownWork } from './work';

/** Containers (quotes, list items) and open inline marks (brackets, emphasis) deeper than this. */
export const MAX_NESTING = 16;
/** Characters of one block outside code fences. */
export const MAX_BLOCK_CHARS = 8 * 1024;
/** Characters of one block with a code fence: code is cheap to parse and highlight. */
export const MAX_CODE_BLOCK_CHARS = 64 * 1024;
/** Emphasis runs, code-span runs, brackets and angle brackets in one block. */
export const MAX_BLOCK_MARKS = 1024;
/** The growing last block of a live reply is parsed up to this size; past it, it shows plain until finished. */
export const MAX_LIVE_BLOCK_CHARS = 4 * 1024;
/** Characters parsed in one slice of work across the page; the rest waits for the next slice, shown plain. */
export const SLICE_CHARS = 8 * 1024;
/** What a block costs of the slice besides its characters: every block has its fixed cost, however short. */
export const BLOCK_COST_CHARS = 512;

const FENCE_RUN = /^(`{3,}|~{3,})/;
const ORDERED = /^\d{1,9}[.)](?=[ \t]|$)/;
const SPACE = /\s/u;
const PUNCT = /[\p{P}\p{S}]/u;

const blank = (c: string | undefined) => c === undefined || SPACE.test(c);
const punct = (c: string | undefined) => c !== undefined && PUNCT.test(c);

/** Whether `block` may be parsed as Markdown at all. */
export function blockFits(block: string): boolean {
  if (block.length > MAX_CODE_BLOCK_CHARS) return false;
  markdownWork.charsScanned += block.length;
  let outside = 0;
  let marks = 0;
  let fence: string | null = null;
  // Inline state lasts for a paragraph: until a blank line or a fence.
  let brackets = 0;
  const open: Record<string, number> = { '*': 0, _: 0, '~': 0 };
  const endParagraph = () => {
    brackets = 0;
    open['*'] = open._ = open['~'] = 0;
  };
  let lineStart = 0;
  while (lineStart <= block.length) {
    let end = block.indexOf('\n', lineStart);
    if (end < 0) end = block.length;
    const line = block.slice(lineStart, end);
    lineStart = end + 1;

    // Container markers and indentation at the start of the line.
    let i = 0;
    let depth = 0;
    let columns = 0;
    for (;;) {
      const c = line[i];
      if (c === ' ') columns += 1;
      else if (c === '\t') columns += 4;
      else if (c === '>' || ((c === '-' || c === '*' || c === '+') && blank(line[i + 1]))) {
        depth += 1;
        // The space a marker takes is part of the marker, not indentation.
        if (line[i + 1] === ' ' || line[i + 1] === '\t') i += 1;
      } else if (c !== undefined && c >= '0' && c <= '9') {
        const m = ORDERED.exec(line.slice(i, i + 11));
        if (!m) break;
        depth += 1;
        i += m[0].length + (line[i + m[0].length] === ' ' ? 1 : 0);
        continue;
      } else break;
      i += 1;
    }
    const rest = line.slice(i);
    const run = FENCE_RUN.exec(rest);
    if (fence) {
      if (run && run[1][0] === fence[0] && run[1].length >= fence.length && rest.trim() === run[1]) fence = null;
      continue;
    }
    if (run) {
      fence = run[1];
      endParagraph();
      continue;
    }
    if (rest.trim() === '') endParagraph();
    if (depth + Math.floor(columns / 4) > MAX_NESTING) return false;
    outside += line.length + 1;
    if (outside > MAX_BLOCK_CHARS + 1) return false;

    // Inline marks: bracket depth, emphasis openers left open per kind, and a count.
    for (let j = i; j < line.length; j++) {
      const c = line[j];
      if (c === '\\') {
        j += 1;
      } else if (c === '[') {
        marks += 1;
        if (++brackets > MAX_NESTING) return false;
      } else if (c === ']') {
        marks += 1;
        if (brackets > 0) brackets -= 1;
      } else if (c === '<') {
        marks += 1;
      } else if (c === '`') {
        marks += 1;
        while (line[j + 1] === '`') j += 1;
      } else if (c === '*' || c === '_' || c === '~') {
        let k = j;
        while (line[k + 1] === c) k += 1;
        const length = k - j + 1;
        const before = line[j - 1];
        const after = line[k + 1];
        const left = !blank(after) && (!punct(after) || blank(before) || punct(before));
        const right = !blank(before) && (!punct(before) || blank(after) || punct(after));
        const opens = c === '_' ? left && (!right || punct(before)) : left;
        const closes = c === '_' ? right && (!left || punct(after)) : right;
        marks += 1;
        if (closes && open[c] > 0) open[c] = Math.max(0, open[c] - length);
        else if (opens && (open[c] += length) > MAX_NESTING) return false;
        j = k;
      }
      if (marks > MAX_BLOCK_MARKS) return false;
    }
  }
  return true;
}
