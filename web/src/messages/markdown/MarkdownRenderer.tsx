// The Markdown renderer itself, loaded on first use. Raw HTML in agent text is
// never rendered, URLs pass through react-markdown's own filter before ours,
// and nothing here can navigate the page.
//
// Its work stays in proportion to what changed: text is split into blocks
// once, a finished block is parsed and highlighted once (kept by its text for
// the whole page, so the finished reply reuses what its live turn parsed), and
// while a reply streams only its open last block renders again. No block can
// hold the window: one past the bounds in ./limits shows as plain text, and
// parsing shares a per-frame allowance across the page; blocks beyond it show
// plain until a later frame parses them.
import { Check, Copy } from 'lucide-react';
import { Children, isValidElement, memo, useEffect, useReducer, useRef, useState, type CSSProperties, type ReactElement, type ReactNode } from 'react';
import type { Components } from 'hast-util-to-jsx-runtime';

import { Button } from '../../components/ui/button';
import { frames } from '../../lib/frames';
import { absoluteImageSource, openableUrl, openLink } from '../links';
import { BlockSplitter } from './blocks';
import { TextFinished, useLaidOut } from './layOutLater';
import { Piece, pieces, PlainText } from './plainText';
import { BLOCK_COST_CHARS, blockFits, MAX_CODE_BLOCK_CHARS, MAX_LIVE_BLOCK_CHARS, SLICE_CHARS } from './limits';
import { markdownElements } from './pipeline';
import { markdownWork } from './work';
import './markdown.css';

const COPIED_MS = 1200;
/** Blocks of one message drawn as blocks; the text after them shows plain. */
export const MAX_MESSAGE_BLOCKS = 2048;
/** Finished blocks drawn by one memoised group, so a growing reply compares groups, not blocks. */
const GROUP = 32;
/** Source characters whose elements are kept for reuse across the page. */
const CACHE_CHARS = 1024 * 1024;

function plainText(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(plainText).join('');
  if (isValidElement<{ children?: ReactNode }>(node)) return plainText(node.props.children);
  return '';
}

// `wrap`: a block past the bounds wraps its lines. Scrolling it sideways would
// make it a scroller as tall as the block, which the engine repaints in full
// on every frame the transcript scrolls.
//
// The rounded background is the box's, never the scroller's, and the scroller
// keeps clear of the corners and of the copy button: a scroller is a layer of
// its own, and one with rounded corners is clipped by the engine's software
// compositor at several times the cost of every other layer on screen, in
// every frame, even one that only moved the caret.
function CodeBlock({ children, wrap = false }: { children?: ReactNode; wrap?: boolean }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(plainText(Children.toArray(children)).replace(/\n$/, ''));
    } catch {
      return;
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="group/code relative my-2 rounded-lg bg-muted pr-9 pl-2">
      <Button
        variant="bare"
        onClick={() => void copy()}
        aria-label={copied ? 'Copied' : 'Copy code'}
        title="Copy code"
        className="absolute top-1.5 right-1.5 rounded-md bg-background/80 p-1 text-muted-foreground hover:text-foreground"
      >
        {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
      </Button>
      {/* The check mark says it to the eye; this says it to a screen reader. */}
      <span role="status" className="sr-only">
        {copied ? 'Copied' : ''}
      </span>
      <pre className={`${wrap ? 'whitespace-pre-wrap break-words' : 'overflow-x-auto'} px-1 py-3 text-[13px] leading-snug`}>{children}</pre>
    </div>
  );
}

/** The elements the renderer draws its own way; shared with the tests that compare it with react-markdown. */
export const markdownComponents: Partial<Components> = {
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
  a: ({ href, children }) => {
    const url = openableUrl(href);
    if (!url) return <span className="underline decoration-dotted">{children}</span>;
    return (
      <a
        href={url}
        rel="noreferrer noopener"
        className="text-primary underline underline-offset-2"
        onClick={(e) => {
          e.preventDefault();
          openLink(url);
        }}
      >
        {children}
      </a>
    );
  },
  img: ({ src, alt }) =>
    typeof src === 'string' && absoluteImageSource(src) ? (
      <img src={src} alt={alt ?? ''} loading="lazy" referrerPolicy="no-referrer" className="max-h-[24rem] max-w-full rounded-md" />
    ) : null,
  table: ({ children }) => (
    <div className="my-2 max-w-full overflow-x-auto">
      <table className="border-collapse text-sm">{children}</table>
    </div>
  ),
};

// Elements of finished blocks by their text, oldest first.
const cache = new Map<string, ReactElement>();
let cachedChars = 0;

function remember(text: string, element: ReactElement): void {
  cache.set(text, element);
  cachedChars += text.length;
  for (const [old] of cache) {
    if (cachedChars <= CACHE_CHARS) break;
    cache.delete(old);
    cachedChars -= old.length;
  }
}

/** Drops every kept block, so a measurement starts cold. */
export function forgetBlocks(): void {
  cache.clear();
  cachedChars = 0;
}

function recall(text: string): ReactElement | undefined {
  const element = cache.get(text);
  if (element) {
    cache.delete(text);
    cache.set(text, element);
  }
  return element;
}

// The page-wide parsing allowance of the current slice of work.
let allowance = SLICE_CHARS;
let slice = 0;
/** Cancels the next slice asked for, while one is. */
let refill: (() => void) | null = null;
/** Blocks waiting for allowance, in the order they asked, with what each will cost. */
const waiting = new Map<() => void, number>();

/** Opens the next slice of parsing work; the page does it once a frame, a test between its chunks. */
export function nextSlice(): void {
  refill?.();
  refill = null;
  allowance = SLICE_CHARS;
  slice += 1;
  // Wake only the blocks this slice can pay for; the others keep their place.
  let promised = 0;
  const woken: Array<() => void> = [];
  for (const [wake, price] of waiting) {
    if (woken.length > 0 && promised + price > SLICE_CHARS) break;
    promised += price;
    woken.push(wake);
  }
  for (const wake of woken) waiting.delete(wake);
  if (waiting.size > 0) scheduleRefill();
  for (const wake of woken) wake();
}

function scheduleRefill(): void {
  if (refill !== null) return;
  const source = frames();
  if (source) {
    const handle = source.request(nextSlice);
    refill = () => source.cancel(handle);
  } else {
    const timer = setTimeout(nextSlice, 0);
    refill = () => clearTimeout(timer);
  }
}

/** Takes `chars` from the allowance; a fresh slice always takes one block, however big. */
function spend(chars: number): boolean {
  if (chars > allowance && allowance < SLICE_CHARS) {
    scheduleRefill();
    return false;
  }
  allowance -= chars;
  scheduleRefill();
  return true;
}

const OPEN_FENCE = /^ {0,3}(`{3,}|~{3,})[^\n]*(\n|$)/;
const CLOSE_FENCE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

/** A block past the bounds: a fenced one as an unhighlighted code block with its copy button, else plain text. */
function PlainBlock({ text }: { text: string }) {
  const open = OPEN_FENCE.exec(text);
  if (!open) return <PlainText text={text} />;
  let body = text.slice(open[0].length);
  let end = body.length;
  while (end > 0 && body[end - 1] === '\n') end -= 1;
  const lastLine = body.lastIndexOf('\n', end - 1) + 1;
  const close = CLOSE_FENCE.exec(body.slice(lastLine, end));
  if (close && close[1][0] === open[1][0] && close[1].length >= open[1].length) end = lastLine;
  body = body.slice(0, end);
  const all = pieces(body);
  return (
    <CodeBlock wrap>
      <code data-plain="true" className="block">
        {all.map((piece, i) => (
          <Piece key={i} several={all.length > 1}>
            {piece}
          </Piece>
        ))}
      </code>
    </CodeBlock>
  );
}

const DEFERRED = Symbol('deferred');

/** A block's elements, plain text when it is past a bound, or DEFERRED when this slice has no allowance left. */
const cost = (text: string) => text.length + BLOCK_COST_CHARS;

function blockElement(text: string, live: boolean): ReactElement | typeof DEFERRED | null {
  const kept = recall(text);
  if (kept) return kept;
  if ((live && text.length > MAX_LIVE_BLOCK_CHARS) || text.length > MAX_CODE_BLOCK_CHARS) return null;
  // A block waiting for its slice is not measured yet: a long reply's first
  // drawing pays only for the blocks it parses.
  if (!spend(cost(text))) return DEFERRED;
  if (!blockFits(text)) return null;
  const element = markdownElements(text, markdownComponents);
  if (!live) remember(text, element);
  return element;
}

/**
 * While `waits`, draws the component again in a later slice that can pay
 * `price`, in its place among the others waiting; a slice that opened before
 * the effect ran wakes it at once.
 */
function useLaterSlice(waits: boolean, price: number): void {
  const [, wake] = useReducer((n: number) => n + 1, 0);
  const seen = slice;
  useEffect(() => {
    if (!waits) return;
    if (slice !== seen) {
      wake();
      return;
    }
    waiting.set(wake, price);
    return () => void waiting.delete(wake);
  }, [waits, seen, price]);
}

const Block = memo(function Block({ text, live }: { text: string; live: boolean }) {
  const element = blockElement(text, live);
  useLaterSlice(element === DEFERRED, cost(text));
  if (element === null || element === DEFERRED) return <PlainBlock text={text} />;
  return element;
});

/** Characters of prose a line holds, about, in the transcript's column: only for the stand-in height of a group not yet laid out. */
const LINE_CHARS = 90;

// In a text of several groups, a group out of view is not laid out until it
// comes near, standing in at about its height (and, once laid out, at the
// height it had): a long reply that arrives at once costs the layout of what
// is seen, not of all of it.
function inGroupBox(contained: boolean, chars: number, blocks: number, content: ReactNode): ReactNode {
  if (!contained) return content;
  return (
    <GroupBox chars={chars} blocks={blocks}>
      {content}
    </GroupBox>
  );
}

function GroupBox({ chars, blocks, children }: { chars: number; blocks: number; children: ReactNode }) {
  const laidOut = useLaidOut(chars, true);
  const style: CSSProperties | undefined = laidOut ? undefined : { contentVisibility: 'auto', containIntrinsicSize: `auto calc(${Math.ceil(chars / LINE_CHARS) + blocks} * 1lh)` };
  return (
    <div className="md-group" style={style}>
      {children}
    </div>
  );
}

// A group of finished blocks none of which is parsed yet waits whole for a
// slice that can pay for its first block, drawn meanwhile as one plain text:
// a long reply that arrives at once makes a few elements per group, not
// several per block, before its blocks are parsed a slice at a time.
function groupWaits(blocks: readonly string[], from: number, to: number): boolean {
  if (from >= to || allowance >= SLICE_CHARS || cost(blocks[from]) <= allowance) return false;
  for (let i = from; i < to; i++) if (cache.has(blocks[i])) return false;
  scheduleRefill();
  return true;
}

const sameTexts = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((t, i) => t === b[i]);

// A group holds the blocks of its index range, finished or still open, so a
// block that finishes keeps its place in the tree and is drawn again, not
// made anew: a long code block's closing fence must not rebuild all its text.
const Group = memo(
  function Group({ blocks, from, to, open, openFrom, liveLast, contained }: GroupProps) {
    markdownWork.groupsRendered += 1;
    const waits = open.length === 0 && groupWaits(blocks, from, to);
    useLaterSlice(waits, waits ? cost(blocks[from]) : 0);
    if (waits) {
      // Blocks are cut at blank lines, which the plain text shows again.
      const text = blocks.slice(from, to).join('\n');
      return inGroupBox(contained, text.length, to - from, <PlainText text={text} />);
    }
    const out: ReactNode[] = [];
    let chars = 0;
    for (let i = from; i < to; i++) {
      out.push(<Block key={i} text={blocks[i]} live={false} />);
      chars += blocks[i].length;
    }
    open.forEach((text, j) => {
      out.push(<Block key={openFrom + j} text={text} live={liveLast && j === open.length - 1} />);
      chars += text.length;
    });
    return inGroupBox(contained, chars, out.length, out);
  },
  // Where open blocks would start means nothing to a group that holds none:
  // a block finishing elsewhere must not draw every full group again.
  (a, b) =>
    a.blocks === b.blocks &&
    a.from === b.from &&
    a.to === b.to &&
    a.liveLast === b.liveLast &&
    a.contained === b.contained &&
    sameTexts(a.open, b.open) &&
    (a.open.length === 0 || a.openFrom === b.openFrom),
);

interface GroupProps {
  blocks: readonly string[];
  /** The finished blocks `from` up to `to`. */
  from: number;
  to: number;
  /** The open blocks that follow them in this group, and the index of the first. */
  open: readonly string[];
  openFrom: number;
  /** The last of `open` is the block a live reply is still writing. */
  liveLast: boolean;
  /** Drawn in a box of its own that is not laid out while out of view: the text has several groups. */
  contained: boolean;
}

/**
 * Finished blocks keep their rendering; only the last, growing block
 * re-renders. `live` marks a reply still being written: its open block is
 * parsed only while it is small.
 */
export default function MarkdownRenderer({ text, live = false }: { text: string; live?: boolean }) {
  const splitter = useRef<BlockSplitter | null>(null);
  splitter.current ??= new BlockSplitter();
  const { finished, starts, count, open, openStarts } = splitter.current.split(text);
  // Open blocks past the limit are not drawn as blocks; neither is any when the finished ones reach it.
  const openShown = count >= MAX_MESSAGE_BLOCKS ? 0 : Math.min(open.length, MAX_MESSAGE_BLOCKS - count);
  const total = Math.min(count, MAX_MESSAGE_BLOCKS) + openShown;
  const groups: ReactNode[] = [];
  for (let from = 0; from < total; from += GROUP) {
    const end = Math.min(total, from + GROUP);
    const to = Math.min(count, end);
    const first = Math.max(0, from - count);
    const groupOpen = open.slice(first, Math.max(first, end - count));
    const liveLast = live && openShown === open.length && first + groupOpen.length === open.length && groupOpen.length > 0;
    // A group still filling up is drawn with its current end, so only it compares anew.
    groups.push(<Group key={from} blocks={finished} from={Math.min(from, count)} to={to} open={groupOpen} openFrom={count + first} liveLast={liveLast} contained={total > GROUP} />);
  }
  if (count > MAX_MESSAGE_BLOCKS) groups.push(<PlainText key="rest" text={text.slice(starts[MAX_MESSAGE_BLOCKS])} />);
  else if (openShown < open.length) groups.push(<PlainText key="rest" text={text.slice(openStarts[openShown])} />);
  return <TextFinished.Provider value={!live}>{groups}</TextFinished.Provider>;
}
