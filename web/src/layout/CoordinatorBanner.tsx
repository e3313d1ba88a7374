// The one notice that the workspace's coordinator is out of reach. While it
// shows, the agents' states read as unknown (the coordinator carries their
// presence) and the lists keep what they last had; it goes when the
// coordinator answers again.
import { useEffect } from 'react';
import { WifiOff } from 'lucide-react';

import { useCoordinatorReachable, watchCoordinatorReach } from '../model/coordinatorReach';

export const COORDINATOR_UNREACHABLE = 'Corvane can’t reach your workspace right now. Reconnecting…';

/** Watches the coordinator's reach while signed in. */
export function useCoordinatorWatch(signedIn: boolean): void {
  useEffect(() => (signedIn ? watchCoordinatorReach() : undefined), [signedIn]);
}

export function CoordinatorBanner() {
  const reachable = useCoordinatorReachable();
  if (reachable) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-2 z-[55] flex justify-center px-4">
      <p
        role="status"
        data-testid="coordinator-banner"
        className="pointer-events-auto flex max-w-md items-center gap-2 rounded-full border border-border bg-popover px-4 py-1.5 text-sm text-popover-foreground shadow-md"
      >
        <WifiOff size={14} aria-hidden />
        {COORDINATOR_UNREACHABLE}
      </p>
    </div>
  );
}
