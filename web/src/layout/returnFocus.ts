// A dialog opened from a shortcut or from state has no trigger to hand focus
// back to, so on close focus would fall to the body. This keeps what had the
// focus when the dialog opened and gives it back once the dialog is gone.
import { useLayoutEffect, useRef } from 'react';

const FRAMES = 30;

export function useReturnFocus(open: boolean): void {
  const saved = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open) {
      const active = document.activeElement;
      saved.current = active instanceof HTMLElement && active !== document.body ? active : null;
      return;
    }
    const target = saved.current;
    saved.current = null;
    if (!target) return;
    // The dialog library moves focus itself after its closing animation;
    // watch a few frames and step in only where focus fell to the body.
    let frames = 0;
    let handle = 0;
    const check = () => {
      const active = document.activeElement;
      if (!target.isConnected || (active && active !== document.body && active !== target)) return;
      if (active !== target) target.focus();
      if (++frames < FRAMES) handle = requestAnimationFrame(check);
    };
    handle = requestAnimationFrame(check);
    return () => cancelAnimationFrame(handle);
  }, [open]);
}
