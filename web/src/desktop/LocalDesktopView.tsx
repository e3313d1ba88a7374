// The direct view of a computer on this machine: a VNC session through the
// native side's socket, drawn by noVNC on the stage. Only the route chooser
// loads it, and only when a direct route is offered.
import RFB from '@novnc/novnc';
import { AppWindow, Maximize2, Minimize2, RadioTower } from 'lucide-react';
import { useContext, useEffect, useRef, useState, type ReactNode } from 'react';

import type { LocalDesktopRoute } from '../bridge';
import { Button } from '../components/ui/button';
import { useLatest } from '../lib/useLatest';
import { DesktopViewContext, RevealPill, SourcePicker, useFullScreen, useReveal } from './DesktopChrome';
import type { DesktopSource } from './LiveKitDesktopView';

export type { LocalDesktopRoute };

export interface LocalDesktopViewProps {
  route: LocalDesktopRoute;
  onUseLiveKit(): void;
  onSourceChange?(source: DesktopSource): void;
  showExpandControl?: boolean;
  chrome?: 'inline' | 'reveal';
  revealExtras?: ReactNode;
  onLive?(live: boolean): void;
}

export const LOCAL_CONNECTING = 'connecting locally…';
export const LOCAL_LIVE = 'local · direct';

/** `console/vnc` against the route's base, with its target and token. */
export function vncUrl(route: LocalDesktopRoute): string {
  const url = new URL('console/vnc', route.ws_base);
  url.searchParams.set('target', route.target);
  url.searchParams.set('token', route.token);
  return url.toString();
}

export default function LocalDesktopView({ route, showExpandControl = true, chrome = 'inline', revealExtras, ...callbacks }: LocalDesktopViewProps) {
  const stage = useRef<HTMLDivElement | null>(null);
  const [status, setStatus] = useState(LOCAL_CONNECTING);
  const { full, toggle: toggleFull, className: viewClass } = useFullScreen();
  const { tools } = useContext(DesktopViewContext);
  const reveal = chrome === 'reveal';
  const revealState = useReveal(reveal);
  // The session follows the route alone: a host that passes new callbacks on
  // every render must not reconnect the screen each time.
  const latest = useLatest(callbacks);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    setStatus(LOCAL_CONNECTING);
    let handOver: ReturnType<typeof setTimeout> | null = null;
    const lost = (clean: boolean) => {
      setStatus(clean ? 'closed' : 'local route disconnected');
      latest.current.onLive?.(false);
      if (!clean) handOver = setTimeout(() => latest.current.onUseLiveKit(), 0);
    };
    let rfb: RFB;
    try {
      rfb = new RFB(el, vncUrl(route), { shared: true });
    } catch {
      lost(false);
      return () => {
        if (handOver) clearTimeout(handOver);
      };
    }
    rfb.scaleViewport = true;
    rfb.resizeSession = false;
    rfb.viewOnly = false;
    rfb.background = '#05070a';
    const up = () => {
      setStatus(LOCAL_LIVE);
      latest.current.onLive?.(true);
    };
    const down = (e: Event) => lost((e as CustomEvent<{ clean?: boolean }>).detail?.clean === true);
    rfb.addEventListener('connect', up);
    rfb.addEventListener('desktopname', up);
    rfb.addEventListener('disconnect', down);
    // The client announces no resize of its own: its screen canvas takes the
    // remote framebuffer's size, so that canvas is watched.
    let size = { width: 0, height: 0 };
    const resized = () => {
      const canvas = el.querySelector('canvas');
      if (!canvas || canvas.width <= 0 || canvas.height <= 0) return;
      if (canvas.width === size.width && canvas.height === size.height) return;
      size = { width: canvas.width, height: canvas.height };
      latest.current.onSourceChange?.({ kind: 'desktop', id: 0, label: 'Desktop', width: size.width, height: size.height, aspect: size.width / size.height });
    };
    const watch = new MutationObserver(resized);
    watch.observe(el, { subtree: true, childList: true, attributes: true, attributeFilter: ['width', 'height'] });
    return () => {
      watch.disconnect();
      if (handOver) clearTimeout(handOver);
      rfb.removeEventListener('connect', up);
      rfb.removeEventListener('desktopname', up);
      rfb.removeEventListener('disconnect', down);
      try {
        rfb.disconnect();
      } catch {
        // already closed
      }
      el.replaceChildren();
    };
  }, [route, latest]);

  const useLiveKit = () => latest.current.onUseLiveKit();
  const statusLine = (
    <span role="status" data-desktop-status className="flex items-center gap-1 px-1">
      <RadioTower aria-hidden className="size-3.5" />
      {status}
    </span>
  );

  return (
    <div className={viewClass} data-desktop-view="local">
      {!reveal && (
        <div className="flex items-center gap-2 px-2 py-1 text-xs">
          {statusLine}
          <span className="ml-auto flex items-center gap-2">
            <Button variant="bare" title="Use the remote route for app and window selection" onClick={useLiveKit}>
              Apps / windows
            </Button>
            {showExpandControl && (
              <Button variant="bare" title={full ? 'Exit full screen' : 'Expand'} onClick={toggleFull}>
                {full ? <Minimize2 aria-hidden className="size-3.5" /> : <Maximize2 aria-hidden className="size-3.5" />}
                <span className="sr-only">{full ? 'Exit full screen' : 'Expand'}</span>
              </Button>
            )}
          </span>
        </div>
      )}
      <div className="relative flex min-h-0 flex-1">
        {reveal && (
          <RevealPill revealed={revealState.revealed} handlers={revealState.handlers}>
            {tools.length > 0 ? (
              <>
                <SourcePicker windows={[]} selected={0} onPick={() => undefined} chrome="reveal" onMenu={(open) => (open ? revealState.keepOpen() : revealState.release())} />
                <Button variant="bare" title="Pick one app window" aria-label="Pick one app window" onClick={useLiveKit}>
                  <AppWindow aria-hidden className="size-3.5" />
                </Button>
              </>
            ) : (
              <Button variant="bare" title="Switch to the remote route to pick one app window" onClick={useLiveKit}>
                Desktop · pick a window
              </Button>
            )}
            {statusLine}
            {revealExtras}
          </RevealPill>
        )}
        <p id="local-desktop-stage-note" hidden>
          This pixel stream accepts keyboard and pointer input but does not expose the remote operating system accessibility tree.
        </p>
        <div
          ref={stage}
          data-desktop-stage
          tabIndex={0}
          role="application"
          aria-label="Interactive remote desktop pixel surface"
          aria-describedby="local-desktop-stage-note"
          className="relative min-h-0 flex-1 overflow-hidden bg-[#05070a] outline-none"
          onMouseMove={reveal ? revealState.onStageMove : undefined}
        />
      </div>
    </div>
  );
}
