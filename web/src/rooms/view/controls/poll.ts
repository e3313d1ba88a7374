import { useEffect } from 'react';

import { useLatest } from '../../../lib/useLatest';

/**
 * Runs `run` at once and then every `ms` while `on`; a tick is skipped while
 * the previous run has not settled. Changing `key` restarts the schedule.
 */
export function usePoll(on: boolean, ms: number, run: () => Promise<unknown>, key: string): void {
  const latest = useLatest(run);
  useEffect(() => {
    if (!on) return;
    let running = false;
    const tick = () => {
      if (running) return;
      running = true;
      void latest
        .current()
        .catch(() => undefined)
        .finally(() => {
          running = false;
        });
    };
    tick();
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  }, [on, ms, key, latest]);
}
