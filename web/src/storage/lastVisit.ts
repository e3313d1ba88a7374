import { useEffect, useState } from 'react';
import { LAST_VISIT_KEY } from './keys';
import { readLocal, writeLocal } from './storage';

/** When the user last left the main view; 0 when never or unreadable. */
export function readLastVisit(): number {
  const text = readLocal(LAST_VISIT_KEY);
  if (text === null) return 0;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function writeLastVisit(now: number = Date.now()): void {
  writeLocal(LAST_VISIT_KEY, String(now));
}

/**
 * The last visit as read when the main view started; the time of leaving is
 * written whenever the page is hidden, left or unmounted.
 */
export function useLastVisit(): number {
  const [lastVisit] = useState(readLastVisit);
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') writeLastVisit();
    };
    const onPageHide = () => writeLastVisit();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onPageHide);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('pagehide', onPageHide);
      writeLastVisit();
    };
  }, []);
  return lastVisit;
}
