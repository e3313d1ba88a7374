// Parts of a long text out of view stand in at an estimated height until they
// come near the viewport (content-visibility: auto), so a text that arrives at
// once costs the layout of what is seen. Left so, each part is laid out in the
// frame the reader first scrolls it into view, and the first scroll through a
// long reply runs at half its rate; one part at a time also costs the engine
// several times what a single layout of them all does. So once a text is
// finished and the reader has not scrolled for a moment, its parts let go of
// the stand-in a batch a frame, the latest first: the reader is at the end.
import { createContext, useContext, useEffect, useState } from 'react';

import { frames } from '../../lib/frames';

/** Whether the text drawn below is finished; a live reply's parts keep their stand-ins. */
export const TextFinished = createContext(true);

/** How long the page must be without scrolling before a batch is let go. */
export const QUIET_MS = 250;
/** Characters let go in one frame: a few parts, laid out together in the next. */
export const FRAME_CHARS = 32 * 1024;

interface Waiting {
  chars: number;
  release(): void;
  gone: boolean;
}

const waiting: Waiting[] = [];
let quietFrom = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
let frame: number | null = null;
let listening = false;

const now = () => performance.now();

function noteScroll(): void {
  quietFrom = now() + QUIET_MS;
}

function schedule(): void {
  if (timer !== null || frame !== null) return;
  const wait = quietFrom - now();
  if (wait > 0) {
    timer = setTimeout(() => {
      timer = null;
      schedule();
    }, wait);
    return;
  }
  const source = frames();
  // Nothing paints: the parts keep their stand-ins.
  if (source) frame = source.request(letGo);
}

function letGo(): void {
  frame = null;
  if (quietFrom > now()) return schedule();
  let budget = FRAME_CHARS;
  while (waiting.length > 0 && budget > 0) {
    const next = waiting.pop() as Waiting;
    if (next.gone) continue;
    budget -= next.chars;
    next.release();
  }
  if (waiting.length > 0) schedule();
}

/**
 * Whether a part of `chars` characters that `stands` in at an estimated height
 * while out of view may now be laid out in full: false until its text is
 * finished and its turn in the background comes.
 */
export function useLaidOut(chars: number, stands: boolean): boolean {
  const finished = useContext(TextFinished);
  const [laidOut, setLaidOut] = useState(false);
  const waits = stands && finished && !laidOut;
  useEffect(() => {
    if (!waits) return;
    if (!listening && typeof document !== 'undefined') {
      listening = true;
      document.addEventListener('scroll', noteScroll, { capture: true, passive: true });
    }
    const entry: Waiting = { chars, release: () => setLaidOut(true), gone: false };
    waiting.push(entry);
    // A text just drawn is painted first.
    quietFrom = Math.max(quietFrom, now() + QUIET_MS);
    schedule();
    return () => void (entry.gone = true);
  }, [waits, chars]);
  return laidOut;
}
