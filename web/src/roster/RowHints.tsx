// One hint for the whole agent list, drawn beside the row that is pointed at
// or focused. A hint per row mounted a tooltip of its own for every row that
// scrolled in, which was most of what a scroll frame of a long roster cost.
// Like the page's other hints it stays shut once its row is pressed, until
// the pointer or the focus moves on.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

/** How long the pointer rests on a row before its hint shows. */
export const HINT_DELAY_MS = 400;

const HINT = '[data-hint]';

interface Shown {
  text: string;
  left: number;
  top: number;
}

function hintOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>(HINT) : null;
}

export function RowHints({ children }: { children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  const id = useId();

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let at: HTMLElement | null = null;
    let held: HTMLElement | null = null;
    const cancel = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const hide = () => {
      cancel();
      at?.removeAttribute('aria-describedby');
      at = null;
      setShown(null);
    };
    const show = (row: HTMLElement) => {
      const text = row.dataset.hint;
      if (!text || !row.isConnected) return;
      const r = row.getBoundingClientRect();
      row.setAttribute('aria-describedby', id);
      setShown({ text, left: r.right + 6, top: r.top + r.height / 2 });
    };
    const come = (row: HTMLElement, wait: number) => {
      if (row === at || row === held) return;
      hide();
      at = row;
      timer = setTimeout(() => show(row), wait);
    };
    const over = (e: PointerEvent) => {
      const row = hintOf(e.target);
      if (row) come(row, HINT_DELAY_MS);
    };
    const out = (e: PointerEvent) => {
      const row = hintOf(e.target);
      if (!row || row.contains(e.relatedTarget as Node | null)) return;
      if (row === held) held = null;
      if (row === at) hide();
    };
    const focus = (e: FocusEvent) => {
      const row = hintOf(e.target);
      if (row !== held) held = null;
      if (row) come(row, 0);
      else hide();
    };
    const blur = (e: FocusEvent) => {
      if (!el.contains(e.relatedTarget as Node | null)) hide();
    };
    const press = (e: Event) => {
      const row = hintOf(e.target);
      if (e instanceof KeyboardEvent && !['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(e.key)) return;
      held = row;
      hide();
    };
    const listening = new AbortController();
    const { signal } = listening;
    el.addEventListener('pointerover', over, { signal });
    el.addEventListener('pointerout', out, { signal });
    el.addEventListener('focusin', focus, { signal });
    el.addEventListener('focusout', blur, { signal });
    el.addEventListener('pointerdown', press, { signal });
    el.addEventListener('keydown', press, { signal });
    // The row moves away under a still hint.
    window.addEventListener('scroll', hide, { capture: true, signal });
    return () => {
      hide();
      listening.abort();
    };
  }, [id]);

  return (
    <div ref={box} className="contents">
      {children}
      {shown &&
        createPortal(
          <div
            id={id}
            role="tooltip"
            className="ui-fade-in pointer-events-none fixed z-50 max-w-xs -translate-y-1/2 rounded-md bg-foreground px-2.5 py-1.5 text-xs font-medium text-background shadow-md"
            style={{ left: shown.left, top: shown.top }}
          >
            {shown.text}
          </div>,
          document.body,
        )}
    </div>
  );
}
