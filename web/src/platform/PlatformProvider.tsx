import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

import { invoke } from '../bridge';
import { guessPlatform, type PlatformCapabilities } from './guess';

const PlatformContext = createContext<PlatformCapabilities | null>(null);

/** Starts from the guess, then takes the native description once; a failed call keeps the guess. */
export function PlatformProvider({ children }: { children: ReactNode }) {
  const [platform, setPlatform] = useState<PlatformCapabilities>(() => guessPlatform());
  // Asked once per mount, also when strict mode runs the effect twice.
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    invoke('platform_capabilities')
      .then((answer) => {
        if (answer && typeof answer === 'object') setPlatform(answer);
      })
      .catch(() => undefined);
  }, []);
  return <PlatformContext.Provider value={platform}>{children}</PlatformContext.Provider>;
}

/** The platform description; outside a provider, the guess. */
export function usePlatform(): PlatformCapabilities {
  const platform = useContext(PlatformContext);
  return platform ?? guessPlatform();
}
