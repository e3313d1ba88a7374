// Where focus goes when a sheet or dialog closes: back to what opened it.
// The dialog library returns focus only to a trigger of its own; a sheet
// opened from a menu item, a shortcut or a button elsewhere would leave focus
// on the page's body. Every dialog and sheet primitive takes its focus
// handlers from here.
import { useCallback, useRef } from 'react';

// Menu items vanish with their menu; the element that opened the menu is what
// the user knows, so focus inside a menu never counts as an opener.
const IN_MENU = '[role="menu"], [role="menuitem"], [cmdk-list], [cmdk-root]';

let lastOutsideMenu: HTMLElement | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'focusin',
    (e) => {
      const el = e.target;
      if (el instanceof HTMLElement && el !== document.body && !el.closest(IN_MENU)) lastOutsideMenu = el;
    },
    true,
  );
}

function currentOpener(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !active.closest(IN_MENU)) return active;
  return lastOutsideMenu;
}

export interface OpenerFocus {
  onOpenAutoFocus(event: Event): void;
  onCloseAutoFocus(event: Event): void;
}

/** Focus handlers for a dialog's content: remember the opener on open, focus it again on close. */
export function useOpenerFocus(own: { onOpenAutoFocus?: (event: Event) => void; onCloseAutoFocus?: (event: Event) => void } = {}): OpenerFocus {
  const opener = useRef<HTMLElement | null>(null);
  const { onOpenAutoFocus, onCloseAutoFocus } = own;
  const open = useCallback(
    (event: Event) => {
      opener.current = currentOpener();
      onOpenAutoFocus?.(event);
    },
    [onOpenAutoFocus],
  );
  const close = useCallback(
    (event: Event) => {
      onCloseAutoFocus?.(event);
      const target = opener.current;
      opener.current = null;
      if (event.defaultPrevented || !target || !target.isConnected) return;
      event.preventDefault();
      target.focus({ preventScroll: true });
    },
    [onCloseAutoFocus],
  );
  return { onOpenAutoFocus: open, onCloseAutoFocus: close };
}
