import { useEffect } from 'react';

import { useLatest } from '../lib/useLatest';
import { handleShortcut, type ShortcutActions, type ShortcutContext } from './shortcuts';

/** Binds the page's shortcuts to the window while mounted; always acts on the latest props. */
export function useShortcuts(context: ShortcutContext, actions: ShortcutActions): void {
  const latest = useLatest({ context, actions });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      handleShortcut(event, latest.current.context, latest.current.actions);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [latest]);
}
