// The bar over the agent's screen in the desktop tool: watch, point at a spot
// to leave the agent a note, take over its mouse and keys, and give them back.
import { useEffect, useRef, useState, type FormEvent, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';

import { Button } from '../components/ui/button';
import { picturePosition } from '../desktop/geometry';
import { cn } from '../lib/cn';
import { useLatest } from '../lib/useLatest';
import { drivingStatusText, giveBackShortcutText, isGiveBackShortcut, pointReference, useDriving, type ControlHandle, type DrivingViewerCallbacks, type PointReference } from './driving';

export interface DrivingBarViewerCallbacks extends DrivingViewerCallbacks {
  onControlAllowed(allowed: boolean): void;
}

export interface DrivingBarProps {
  agentName: string;
  driving: boolean;
  mac: boolean;
  onTakeOver(): void;
  onGiveBack(): void;
  onPoint?(note: string, point: PointReference): void;
  controlRef: RefObject<ControlHandle | null>;
  children(callbacks: DrivingBarViewerCallbacks): ReactNode;
}

const FOCUS_DELAY_MS = 60;
// A video whose size is not known yet is taken for a 16:10 screen.
const UNKNOWN_PICTURE = { width: 16, height: 10 };

interface Spot {
  x: number;
  y: number;
  point: PointReference;
}

export function DrivingBar({ agentName: name, driving, mac, onTakeOver, onGiveBack, onPoint, controlRef, children }: DrivingBarProps) {
  const [lost, setLost] = useState(false);
  const [allowed, setAllowed] = useState(true);
  const [pointing, setPointing] = useState(false);
  const [spot, setSpot] = useState<Spot | null>(null);
  const [note, setNote] = useState('');
  const stage = useRef<HTMLDivElement | null>(null);
  const giveBack = useLatest(onGiveBack);

  const drive = useDriving({
    driving,
    controlRef,
    onLost: () => {
      setLost(true);
      giveBack.current();
    },
  });

  useEffect(() => {
    if (!driving) return;
    setLost(false);
    setPointing(false);
    setSpot(null);
  }, [driving]);

  // The shortcut works wherever the focus is, the remote stage included, and
  // never reaches the agent's computer.
  useEffect(() => {
    if (!driving) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isGiveBackShortcut(e, mac)) return;
      e.preventDefault();
      e.stopPropagation();
      giveBack.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [driving, giveBack, mac]);

  const drivingNow = useLatest(driving);
  useEffect(
    () => () => {
      if (drivingNow.current) giveBack.current();
    },
    [drivingNow, giveBack],
  );

  const focusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(focusTimer.current ?? undefined), []);
  const takeOver = () => {
    onTakeOver();
    clearTimeout(focusTimer.current ?? undefined);
    focusTimer.current = setTimeout(() => stage.current?.querySelector<HTMLElement>('[data-desktop-stage]')?.focus({ preventScroll: true }), FOCUS_DELAY_MS);
  };

  const fit = () => {
    const box = stage.current?.getBoundingClientRect();
    if (!box || box.height <= 0 || (controlRef.current?.selected() ?? 0) <= 0) return;
    drive.fit(box.width / box.height);
  };

  const pointAt = (e: ReactMouseEvent<HTMLDivElement>) => {
    const video = stage.current?.querySelector('video');
    if (!video) return;
    const box = e.currentTarget.getBoundingClientRect();
    const picture = video.videoWidth > 0 && video.videoHeight > 0 ? { width: video.videoWidth, height: video.videoHeight } : UNKNOWN_PICTURE;
    const at = picturePosition({ left: box.left, top: box.top, width: box.width, height: box.height }, picture, e.clientX, e.clientY);
    if (!at) return;
    setSpot({ x: e.clientX - box.left, y: e.clientY - box.top, point: pointReference(controlRef.current, at.nx, at.ny) });
    setNote('');
  };

  const send = (e: FormEvent) => {
    e.preventDefault();
    const text = note.trim();
    if (!text || !spot) return;
    onPoint?.(text, spot.point);
    setSpot(null);
    setPointing(false);
  };

  const shortcut = giveBackShortcutText(mac);
  const state = driving ? (drive.confirmed ? 'is-confirmed' : 'is-unconfirmed') : pointing ? 'is-pointing' : lost ? 'is-lost' : 'is-watching';
  const takeOverButton = (label: string) => (
    <Button variant="bare" disabled={!allowed} title={allowed ? `Use ${name}'s computer yourself; ${name}'s mouse and keys wait` : 'This view can watch but not control'} onClick={takeOver}>
      {label}
    </Button>
  );

  let words: ReactNode;
  let actions: ReactNode;
  if (driving) {
    words = (
      <>
        <strong>You’re driving</strong>
        {' · '}
        {drivingStatusText(name, drive.confirmed)}
      </>
    );
    actions = (
      <>
        <Button variant="bare" disabled={drive.fitted !== null} title="Resize the window you're using to the shape of this pane; it goes back when you give back" onClick={fit}>
          {drive.fitted !== null ? 'Fitted' : 'Fit window to this pane'}
        </Button>
        <Button variant="bare" title={`Give it back (${shortcut})`} onClick={onGiveBack}>
          Give back <kbd>{shortcut}</kbd>
        </Button>
      </>
    );
  } else if (pointing) {
    words = (
      <>
        <strong>Pointing</strong>
        {` · click anywhere to leave ${name} a note`}
      </>
    );
    actions = (
      <>
        <Button
          variant="bare"
          aria-pressed
          onClick={() => {
            setPointing(false);
            setSpot(null);
          }}
        >
          Done pointing
        </Button>
        {takeOverButton('Take over')}
      </>
    );
  } else if (lost) {
    words = (
      <>
        <strong>Someone else took control.</strong> Take over again when you’re ready.
      </>
    );
    actions = takeOverButton('Take over again');
  } else {
    // Until the screen shows, the viewer's own panel tells its state; the bar
    // claims no watching beside it.
    words = drive.live ? `Watching ${name}’s computer · nothing you do reaches it` : null;
    actions = (
      <>
        {onPoint && (
          <Button variant="bare" title={`Click a spot on the screen and tell ${name} what to do there`} onClick={() => setPointing(true)}>
            Point
          </Button>
        )}
        {takeOverButton('Take over')}
      </>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col" data-driving-bar>
      <div className="flex items-center gap-2 border-b border-border px-2 py-1 text-xs">
        <span role="status" data-driving-status className={cn('min-w-0 flex-1 truncate', state)}>
          {words}
        </span>
        {actions}
      </div>
      <div ref={stage} className="relative min-h-0 flex-1">
        {children({ onLive: drive.onLive, onDriving: drive.onDriving, onControlGranted: drive.onControlGranted, onControlAllowed: setAllowed })}
        {pointing && !driving && (
          <div role="application" aria-label={`Click the spot you mean on ${name}'s screen`} data-pointing-overlay className="absolute inset-0 cursor-crosshair" onClick={pointAt}>
            {!spot && <div className="pointer-events-none absolute top-2 left-1/2 -translate-x-1/2 rounded bg-card px-2 py-1 text-xs">Click the spot you mean</div>}
            {spot && (
              <>
                <span
                  aria-hidden
                  data-spot
                  className="pointer-events-none absolute size-4 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-primary bg-primary/30"
                  style={{ left: spot.x, top: spot.y }}
                />
                <form
                  className="absolute flex gap-1 rounded bg-card p-1 shadow"
                  style={{ left: Math.max(8, spot.x - 150), top: spot.y + 18 }}
                  onSubmit={send}
                  onClick={(e) => e.stopPropagation()}
                >
                  <input
                    autoFocus
                    value={note}
                    placeholder={`Tell ${name} what to do here`}
                    aria-label={`Tell ${name} what to do here`}
                    onChange={(e) => setNote(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === 'Escape') setSpot(null);
                    }}
                  />
                  <Button variant="bare" type="submit" disabled={!note.trim()}>
                    Send
                  </Button>
                </form>
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
