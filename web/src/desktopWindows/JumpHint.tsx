// The hint beside the selected Agent's jump button, teaching the jump and
// the drag-out. Armed by the page; shown after 3 s when the record allows it.
import { ArrowUpRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { Button } from '../components/ui/button';
import './jumpHint.css';
import { dismissJumpHint, hintAllowed, JUMP_HINT_DELAY_MS, JUMP_HINT_DISMISSED_EVENT, noteHintShown, readJumpHint } from './jumpHint';

const GAP_PX = 14;
const MIN_TOP_PX = 56;
const HINTING = 'is-hinting';

/** The jump button of the selected row, if it is drawn. */
export function selectedJumpButton(doc: Document = document): HTMLElement | null {
  for (const button of doc.querySelectorAll<HTMLElement>('[data-jump-hint]')) {
    const frame = button.closest('[data-agent-row-frame]');
    if (frame?.querySelector('[aria-current="page"]')) return button;
  }
  return null;
}

/** Where the hint goes for a button's box: right of it, centred on it, never above 56 px. */
export function hintPlace(button: { top: number; right: number; height: number }, hintHeight: number): { left: number; top: number; arrow: number } {
  const centre = button.top + button.height / 2;
  const top = Math.max(MIN_TOP_PX, centre - hintHeight / 2);
  return { left: button.right + GAP_PX, top, arrow: centre - top };
}

export function JumpHint({ armed, name }: { armed: boolean; name: string | null }) {
  const [button, setButton] = useState<HTMLElement | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number; arrow: number } | null>(null);
  const hint = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!armed || !hintAllowed(readJumpHint(), new Date())) return;
    const timer = setTimeout(() => {
      const found = selectedJumpButton();
      if (!found || !hintAllowed(readJumpHint(), new Date())) return;
      noteHintShown(new Date());
      setButton(found);
    }, JUMP_HINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [armed]);

  useEffect(() => {
    const hide = () => setButton(null);
    window.addEventListener(JUMP_HINT_DISMISSED_EVENT, hide);
    return () => window.removeEventListener(JUMP_HINT_DISMISSED_EVENT, hide);
  }, []);

  // While shown: the row says so, and the hint follows resizes and the sidebar's scrolling.
  useLayoutEffect(() => {
    if (!button) return;
    const frame = button.closest('[data-agent-row-frame]');
    frame?.classList.add(HINTING);
    const follow = () => {
      if (!button.isConnected) return setButton(null);
      const r = button.getBoundingClientRect();
      setPlace(hintPlace(r, hint.current?.offsetHeight ?? 0));
    };
    follow();
    const check = setInterval(follow, 500);
    window.addEventListener('resize', follow);
    window.addEventListener('scroll', follow, true);
    return () => {
      frame?.classList.remove(HINTING);
      clearInterval(check);
      window.removeEventListener('resize', follow);
      window.removeEventListener('scroll', follow, true);
    };
  }, [button]);

  if (!button) return null;
  return (
    <div
      ref={hint}
      role="status"
      className="jump-hint fixed z-50 flex max-w-xs items-center gap-2 rounded-lg bg-popover px-3 py-2 text-sm text-popover-foreground shadow-lg"
      style={{ left: place?.left ?? -9999, top: place?.top ?? 0, ['--jump-hint-arrow' as string]: `${place?.arrow ?? 0}px` }}
    >
      <span>
        Drag {name || 'your Agent'} onto your Desktop, or click <ArrowUpRight size={14} aria-label="jump" className="inline" /> to jump them out into their own window.
      </span>
      <Button variant="bare" className="shrink-0 rounded-md px-2 py-0.5 font-medium hover:bg-accent" onClick={() => dismissJumpHint()}>
        Got it
      </Button>
    </div>
  );
}
