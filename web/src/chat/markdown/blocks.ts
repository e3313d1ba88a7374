// Splits Markdown into top-level blocks so a growing reply re-renders only its
// last block: every earlier block is finished and its text never changes.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^\s{0,3}([-*+]|\d{1,9}[.)])\s/;

/**
 * The blocks of `text`, in order. A block ends at a blank line outside a code
 * fence when the next line starts a new, unindented block; list items and
 * indented continuations stay with the block they belong to, so the blocks
 * render as the whole text would.
 */
export function splitBlocks(text: string): string[] {
  const lines = text.split('\n');
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  let blankBefore = false;
  let firstOfBlock = '';

  for (const line of lines) {
    if (fence) {
      current.push(line);
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
      continue;
    }
    if (line.trim() === '') {
      current.push(line);
      blankBefore = current.some((l) => l.trim() !== '');
      continue;
    }
    const startsBlock = blankBefore && !/^[ \t]/.test(line) && !(LIST_ITEM.test(line) && LIST_ITEM.test(firstOfBlock));
    if (startsBlock) {
      blocks.push(current.join('\n'));
      current = [];
    }
    if (current.every((l) => l.trim() === '')) firstOfBlock = line;
    blankBefore = false;
    current.push(line);
    const open = FENCE.exec(line);
    if (open) fence = open[1];
  }
  if (current.length > 0 || blocks.length === 0) blocks.push(current.join('\n'));
  return blocks;
}
