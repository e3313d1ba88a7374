// The hint beside the selected Agent's jump button, teaching the jump and
// the drag-out. Armed by the page; shown after 3 s when the record allows it.
import { ArrowUpRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { Button } from '../components/ui/button';
import { dismissJumpHint, hintAllowed, JUMP_HINT_DELAY_MS, JUMP_HINT_DISMISSED_EVENT, noteHintShown, readJumpHint } from './jumpHint';

const HINTING = 'is-hinting';

/** The jump button of the selected row, if it is drawn. */
export function selectedJumpButton(doc: Document = document): HTMLElement | null {
  for (const button of doc.querySelectorAll<HTMLElement>('[data-jump-hint]')) {
    const frame = button.closest('[data-agent-row-frame]');
    if (frame?.querySelector('[aria-current="page"]')) return button;
  }
  return null;
}

/**
 * Shown under the Agent list, in the sidebar's own flow, so it covers
 * neither the reply being read nor a panel's buttons; the row it speaks of
 * is marked. It stays put while the selection moves, and any press outside
 * it puts it away for now (a later day may show it again).
 */
export function JumpHint({ armed, name }: { armed: boolean; name: string | null }) {
  const [button, setButton] = useState<HTMLElement | null>(null);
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

  // While shown: the row says so; the hint goes with its button, and on any press elsewhere.
  useLayoutEffect(() => {
    if (!button) return;
    const frame = button.closest('[data-agent-row-frame]');
    frame?.classList.add(HINTING);
    const check = setInterval(() => {
      if (!button.isConnected) setButton(null);
    }, 500);
    const pressed = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !hint.current?.contains(e.target)) setButton(null);
    };
    document.addEventListener('pointerdown', pressed, true);
    return () => {
      frame?.classList.remove(HINTING);
      clearInterval(check);
      document.removeEventListener('pointerdown', pressed, true);
    };
  }, [button]);

  if (!button) return null;
  return (
    <div ref={hint} role="status" className="jump-hint mx-2 my-1 flex items-center gap-2 rounded-lg bg-popover px-3 py-2 text-sm text-popover-foreground shadow-sm">
      <span>
        Drag {name || 'your Agent'} onto your Desktop, or click <ArrowUpRight size={14} aria-label="jump" className="inline" /> to jump them out into their own window.
      </span>
      <Button variant="bare" className="shrink-0 rounded-md px-2 py-0.5 font-medium hover:bg-accent" onClick={() => dismissJumpHint()}>
        Got it
      </Button>
    </div>
  );
}
