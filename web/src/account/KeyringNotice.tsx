import { useEffect, useState } from 'react';

import { listen } from '../bridge';

/** Native code says so once a keyring call has been waiting about a second, and again when none is. */
export const KEYRING_WAITING_EVENT = 'keyring://waiting';

/** A small line while the keyring keeps the program waiting (a locked keyring whose prompt is open). */
export function KeyringNotice() {
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    let stop: (() => void) | undefined;
    let alive = true;
    listen<unknown>(KEYRING_WAITING_EVENT, (e) => setWaiting(e.payload === true)).then(
      (unlisten) => (alive ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      alive = false;
      stop?.();
    };
  }, []);
  if (!waiting) return null;
  return (
    <div
      role="status"
      data-testid="keyring-waiting"
      className="pointer-events-none fixed left-1/2 top-3 z-50 -translate-x-1/2 rounded-md border border-border bg-card px-3 py-1.5 text-xs text-muted-foreground shadow-sm"
    >
      Waiting for the keyring — unlock it to continue.
    </div>
  );
}
