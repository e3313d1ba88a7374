// Splits Markdown into top-level blocks so a growing reply re-renders only its
// last block: every earlier block is finished and its text never changes.
// The splitter keeps its place, so text that grows at the end is read once:
// each call reads only the lines added since the last one.
import { markdownWork } from './work';

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^\s{0,3}([-*+]|\d{1,9}[.)])\s/;
const INDENTED = /^[ \t]/;
/** Enough of a line for every decision below, unless a fence runs longer. */
const HEAD = 64;

/** What `String.prototype.trim` removes. */
function space(c: number): boolean {
  return (c >= 9 && c <= 13) || c === 32 || c === 160 || c === 5760 || (c >= 8192 && c <= 8202) || c === 8232 || c === 8233 || c === 8239 || c === 8287 || c === 12288 || c === 65279;
}

/** The first character of `text` in [from, end) that is not white space, or -1. */
function firstInk(text: string, from: number, end: number): number {
  for (let i = from; i < end; i++) if (!space(text.charCodeAt(i))) return i;
  return -1;
}

interface State {
  /** Where the current (last) block starts. */
  blockStart: number;
  fence: string | null;
  blankBefore: boolean;
  /** Whether the current block has a line that is not blank. */
  ink: boolean;
  firstOfBlock: string;
}

const freshState = (): State => ({ blockStart: 0, fence: null, blankBefore: false, ink: false, firstOfBlock: '' });

export interface Blocks {
  /** Finished blocks; the same array, only ever appended to, until the text is replaced. */
  finished: readonly string[];
  /** Where each finished block starts in the text; appended to with `finished`. */
  starts: readonly number[];
  /** How many of `finished` belong to this text. */
  count: number;
  /** The blocks after them: the last, still open block, and one the unfinished last line may close. */
  open: readonly string[];
  /** Where each open block starts. */
  openStarts: readonly number[];
}

/**
 * Blocks end at a blank line outside a code fence when the next line starts a
 * new, unindented block; list items and indented continuations stay with the
 * block they belong to, so the blocks render as the whole text would.
 */
export class BlockSplitter {
  private text = '';
  /** Start of the first line not yet taken in (every line before it ended with a newline). */
  private next = 0;
  private state = freshState();
  private finished: string[] = [];
  private starts: number[] = [];
  /** The unfinished last line: where it starts, its first ink (-1: none yet) and how far it was read. */
  private tail = { start: 0, ink: -1, checked: 0 };

  split(text: string): Blocks {
    if (!text.startsWith(this.text)) this.restart();
    // What was read before holds no newline past `next`.
    let from = Math.max(this.next, this.text.length);
    this.text = text;
    let lineEnd: number;
    while ((lineEnd = text.indexOf('\n', from)) >= 0) {
      const ink = this.tail.start === this.next && this.tail.ink >= 0 ? this.tail.ink : firstInk(text, Math.max(this.next, this.tailChecked()), lineEnd);
      markdownWork.charsScanned += lineEnd + 1 - Math.max(this.next, this.tailChecked());
      this.take(this.state, this.next, lineEnd, this.finished, ink, this.starts);
      this.next = from = lineEnd + 1;
    }
    // The unfinished last line decides on a copy of the state: it may still change.
    const state = { ...this.state };
    const open: string[] = [];
    const openStarts: number[] = [];
    this.take(state, this.next, text.length, open, this.tailInk(), openStarts);
    open.push(text.slice(state.blockStart));
    openStarts.push(state.blockStart);
    return { finished: this.finished, starts: this.starts, count: this.finished.length, open, openStarts };
  }

  private restart(): void {
    this.text = '';
    this.next = 0;
    this.state = freshState();
    this.finished = [];
    this.starts = [];
    this.tail = { start: 0, ink: -1, checked: 0 };
  }

  /** How far the line starting at `next` was already read while it was unfinished. */
  private tailChecked(): number {
    return this.tail.start === this.next ? this.tail.checked : this.next;
  }

  /** The first ink of the unfinished last line, reading only what was added to it. */
  private tailInk(): number {
    if (this.tail.start !== this.next) this.tail = { start: this.next, ink: -1, checked: this.next };
    if (this.tail.ink >= 0) return this.tail.ink;
    const from = this.tail.checked;
    const end = this.text.length;
    const found = firstInk(this.text, from, end);
    markdownWork.charsScanned += (found < 0 ? end : found + 1) - from;
    this.tail.ink = found;
    this.tail.checked = found < 0 ? end : found;
    return found;
  }

  private head(start: number, end: number): string {
    const head = this.text.slice(start, Math.min(end, start + HEAD));
    const fence = FENCE.exec(head);
    return fence && fence[0].length === head.length && end > start + HEAD ? this.text.slice(start, end) : head;
  }

  private take(s: State, start: number, end: number, out: string[], ink: number, starts?: number[]): void {
    const text = this.text;
    const head = this.head(start, end);
    if (s.fence) {
      const close = FENCE.exec(head);
      if (close && close[1][0] === s.fence[0] && close[1].length >= s.fence.length && firstInk(text, start + close[0].length, end) < 0) s.fence = null;
      return;
    }
    if (ink < 0) {
      s.blankBefore = s.ink;
      return;
    }
    const startsBlock = s.blankBefore && !INDENTED.test(head) && !(LIST_ITEM.test(head) && LIST_ITEM.test(s.firstOfBlock));
    if (startsBlock) {
      out.push(text.slice(s.blockStart, start - 1));
      starts?.push(s.blockStart);
      s.blockStart = start;
      s.ink = false;
    }
    if (!s.ink) {
      s.firstOfBlock = head;
      s.ink = true;
    }
    s.blankBefore = false;
    const open = FENCE.exec(head);
    if (open) s.fence = open[1];
  }
}

/** The blocks of `text`, in order. */
export function splitBlocks(text: string): string[] {
  const { finished, count, open } = new BlockSplitter().split(text);
  return [...finished.slice(0, count), ...open];
}
