// Every live desktop on the page goes through this chooser: it asks the
// native side for a direct route to a computer on this machine and shows the
// direct view while one is offered, otherwise the viewer that joins the
// desktop's room. This platform never offers the direct route, so the room
// viewer is what users see.
import { lazy, Suspense, useEffect, useState } from 'react';

import { invoke } from '../bridge';
import type { LiveKitDesktopViewProps } from './LiveKitDesktopView';
import type { LocalDesktopRoute } from './LocalDesktopView';

export type { LocalDesktopRoute };

const LiveKitDesktopView = lazy(() => import('./LiveKitDesktopView'));
const LocalDesktopView = lazy(() => import('./LocalDesktopView'));

/** The Agent's name for a route lookup, from a coordinator URL ending in `/a/<name>` or a bare name. */
export function agentNameOf(agentId: string): string | null {
  let url: URL | null;
  try {
    url = new URL(agentId);
  } catch {
    url = null;
  }
  if (url) {
    const m = /\/a\/([^/]+)\/?$/.exec(url.pathname);
    if (!m) return null;
    try {
      return decodeURIComponent(m[1]!);
    } catch {
      return m[1]!;
    }
  }
  return /^[A-Za-z0-9_.-]+$/.test(agentId) ? agentId : null;
}

export interface RemoteDesktopViewProps extends Omit<LiveKitDesktopViewProps, 'agentName'> {
  localAgentName?: string;
  displayName?: string;
  setupActive?: boolean;
}

function Centred({ text }: { text: string }) {
  return <div className="flex h-full items-center justify-center text-sm text-muted-foreground">{text}</div>;
}

export default function RemoteDesktopView({ localAgentName, displayName, setupActive = false, ...rest }: RemoteDesktopViewProps) {
  const name = localAgentName ?? agentNameOf(rest.agentId);
  const lookup = rest.hostId !== undefined || name !== null;
  const [route, setRoute] = useState<LocalDesktopRoute | null>(null);
  const [webrtc, setWebrtc] = useState(false);
  const { hostId, initialWindow } = rest;
  useEffect(() => {
    setRoute(null);
    setWebrtc(initialWindow !== undefined);
    if (!lookup || initialWindow !== undefined || setupActive) return;
    let current = true;
    invoke('local_desktop_route', { hostId: hostId ?? null, agentName: name ?? null }).then(
      (r) => current && setRoute(r),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [hostId, initialWindow, name, lookup, setupActive]);
  if (route && !webrtc && !setupActive)
    return (
      <Suspense fallback={<Centred text="Opening desktop…" />}>
        <LocalDesktopView
          route={route}
          onUseLiveKit={() => setWebrtc(true)}
          onSourceChange={rest.onSourceChange}
          showExpandControl={rest.showExpandControl}
          chrome={rest.chrome}
          revealExtras={rest.revealExtras}
          onLive={rest.onLive}
        />
      </Suspense>
    );
  return (
    <Suspense fallback={<Centred text="Connecting to desktop…" />}>
      <LiveKitDesktopView {...rest} agentName={displayName} />
    </Suspense>
  );
}
