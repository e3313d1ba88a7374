// Agent text as Markdown. The renderer is a chunk of its own, loaded the first
// time a reply needs it; until then the text shows plain with its line breaks,
// in pieces like any plain text, so that a long reply arriving first does not
// cost the layout of all its lines at once.
//
// A reply still being written draws into a root of its own, unless it is
// drawn `inPlace`: in the very element that shows it once finished. When its
// turn ends, the message that takes its place with the same text (or that
// text grown on) takes the root over, elements and all: the finished reply is
// not drawn, parsed or laid out again, only its last block is. The move of the
// root costs the engine a restyle and layout of the whole reply, so a view
// that can keep the live reply where the finished one goes draws it in place.
import { lazy, memo, Suspense, useLayoutEffect, useRef, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import { cn } from '../../lib/cn';
import { PlainText } from './plainText';

const loadRenderer = () => import('./MarkdownRenderer');
const Renderer = lazy(loadRenderer);

/** How long a live reply's drawing waits for the message that finishes it. */
export const HANDOVER_MS = 2000;

/** Starts loading the renderer ahead of the first reply. */
export function preloadMarkdown(): void {
  void loadRenderer().catch(() => undefined);
}

function Rendered({ text, live }: { text: string; live?: boolean }) {
  return (
    <Suspense fallback={<PlainText text={text} />}>
      <Renderer text={text} live={live} />
    </Suspense>
  );
}

interface Drawing {
  host: HTMLDivElement;
  root: Root;
  /** The text last drawn. */
  text: string;
  /** Last drawn for a live reply: only those are handed over. */
  live: boolean;
  /** Set while no view shows the drawing: the time-out that ends it. */
  leftAt: ReturnType<typeof setTimeout> | null;
  /** Whether a view shows it. */
  owned: boolean;
}

const drawings = new Set<Drawing>();

function freshDrawing(): Drawing {
  const host = document.createElement('div');
  // Its blocks lay out and space as the message's own children would.
  host.className = 'chat-markdown';
  host.style.display = 'contents';
  const drawing: Drawing = { host, root: createRoot(host), text: '', live: false, leftAt: null, owned: true };
  drawings.add(drawing);
  return drawing;
}

/** The live drawing `text` finishes, if one is drawn or was just left: the one with the longest text. */
function finishedBy(text: string): Drawing | null {
  let best: Drawing | null = null;
  for (const d of drawings) if (d.live && d.text && text.length >= d.text.length && (!best || d.text.length > best.text.length) && text.startsWith(d.text)) best = d;
  return best;
}

/** Takes a drawing no view shows. */
function claim(d: Drawing | null): Drawing | null {
  if (!d || d.owned || !drawings.has(d)) return null;
  if (d.leftAt !== null) clearTimeout(d.leftAt);
  d.leftAt = null;
  d.owned = true;
  return d;
}

function leave(d: Drawing): void {
  d.owned = false;
  d.host.remove();
  d.leftAt = setTimeout(() => {
    drawings.delete(d);
    d.root.unmount();
  }, HANDOVER_MS);
}

/** Text drawn in a root of its own, which a finished message can take over. */
function OwnRoot({ text, live, takeOver }: { text: string; live: boolean; takeOver: Drawing | null }) {
  const slot = useRef<HTMLDivElement>(null);
  const drawing = useRef<Drawing | null>(null);
  useLayoutEffect(() => {
    const d = claim(drawing.current) ?? claim(takeOver) ?? freshDrawing();
    drawing.current = d;
    slot.current?.appendChild(d.host);
    return () => leave(d);
  }, [takeOver]);
  useLayoutEffect(() => {
    const d = drawing.current;
    if (!d) return;
    d.text = text;
    // Only a drawing last drawn live is waiting to be finished.
    d.live = live;
    d.root.render(<Rendered text={text} live={live} />);
  }, [text, live]);
  return <div ref={slot} style={{ display: 'contents' }} />;
}

/**
 * `live`: the text is a reply still being written, growing at its end.
 * `inPlace`: this element goes on showing the reply once it is finished, so
 * it draws inline and hands nothing over.
 */
export const Markdown = memo(function Markdown({ text, className, live, inPlace }: { text: string; className?: string; live?: boolean; inPlace?: boolean }) {
  // Decided once: a view that starts inline stays inline.
  const [own] = useState(() =>
    inPlace
      ? null
      : live
        ? { takeOver: null }
        : (() => {
            const d = finishedBy(text);
            return d ? { takeOver: d } : null;
          })(),
  );
  return (
    <div className={cn('chat-markdown min-w-0 break-words', className)} data-testid="markdown">
      {own ? <OwnRoot text={text} live={!!live} takeOver={own.takeOver} /> : <Rendered text={text} live={live} />}
    </div>
  );
});
