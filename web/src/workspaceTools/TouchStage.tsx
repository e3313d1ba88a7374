// The agent's screen on a small touch screen: a camera that follows what the
// agent does and zooms, fingers to watch and point, and, while driving, a key
// row and an optional trackpad in place of a mouse and keyboard.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject } from 'react';

import { Button } from '../components/ui/button';
import { picturePosition } from '../desktop/geometry';
import { cn } from '../lib/cn';
import { useLatest } from '../lib/useLatest';
import { drivingStatusText, pointReference, useDriving, type ControlHandle, type PointReference } from './driving';
import {
  cameraCss,
  cameraTransform,
  effectiveZoom,
  followsActivity,
  INITIAL_CAMERA,
  isTrackpadTap,
  keyRowMessages,
  trackpadMove,
  UNKNOWN_VIDEO,
  WatchGestures,
  type Camera,
  type Size,
  type TouchLayout,
} from './touchStage';

export interface TouchStageViewerCallbacks {
  onActivity(point: { nx: number; ny: number }): void;
  onDriving(on: boolean): void;
  onLive(live: boolean): void;
  onControlAllowed(allowed: boolean): void;
  onControlGranted(granted: boolean): void;
}

export interface TouchStageProps {
  agentName: string;
  driving: boolean;
  canDrive: boolean;
  layout?: TouchLayout;
  onTakeOver(): void;
  onGiveBack(): void;
  onPoint(note: string, spot: PointReference): void;
  controlRef: RefObject<ControlHandle | null>;
  children(callbacks: TouchStageViewerCallbacks): ReactNode;
}

const SIZE_READ_MS = 1500;
const MODIFIERS = [
  { key: 'Meta', symbol: '⌘', label: 'Command' },
  { key: 'Alt', symbol: '⌥', label: 'Option' },
  { key: 'Control', symbol: '⌃', label: 'Control' },
  { key: 'Shift', symbol: '⇧', label: 'Shift' },
] as const;
const KEYS = [
  { key: 'Escape', symbol: 'esc', label: 'Escape' },
  { key: 'Tab', symbol: 'tab', label: 'Tab' },
] as const;
const ARROWS = [
  { key: 'ArrowLeft', symbol: '←', label: 'Left' },
  { key: 'ArrowUp', symbol: '↑', label: 'Up' },
  { key: 'ArrowDown', symbol: '↓', label: 'Down' },
  { key: 'ArrowRight', symbol: '→', label: 'Right' },
  { key: 'Enter', symbol: '⏎', label: 'Return' },
] as const;

function videoSize(stage: HTMLElement | null): Size {
  const v = stage?.querySelector('video');
  return v && v.videoWidth > 0 && v.videoHeight > 0 ? { width: v.videoWidth, height: v.videoHeight } : UNKNOWN_VIDEO;
}

export function TouchStage({ agentName: name, driving, canDrive, layout = 'phone', onTakeOver, onGiveBack, onPoint, controlRef, children }: TouchStageProps) {
  const [camera, setCamera] = useState<Camera>(INITIAL_CAMERA);
  const cameraNow = useRef(camera);
  const put = useCallback((next: Camera) => {
    cameraNow.current = next;
    setCamera(next);
  }, []);
  const [sizes, setSizes] = useState<{ stage: Size; video: Size }>({ stage: { width: 0, height: 0 }, video: UNKNOWN_VIDEO });
  const [pointing, setPointing] = useState(false);
  const [spot, setSpot] = useState<{ x: number; y: number; point: PointReference } | null>(null);
  const [note, setNote] = useState('');
  const [trackpad, setTrackpad] = useState(layout !== 'phone');
  const pad = useRef({ nx: 0.5, ny: 0.5 });
  const [held, setHeld] = useState<string[]>([]);
  const [lost, setLost] = useState(false);
  const [allowed, setAllowed] = useState(true);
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
    if (driving) setLost(false);
    else setHeld([]);
  }, [driving]);

  const zoom = effectiveZoom(camera, driving, layout);
  const zoomNow = useLatest(zoom);
  const drivingNow = useLatest(driving);

  // The stage's size on every change and every 1.5 s, which also catches the
  // video's size once its first frame arrived.
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const read = () => {
      const r = el.getBoundingClientRect();
      const next = { stage: { width: r.width, height: r.height }, video: videoSize(el) };
      setSizes((cur) =>
        cur.stage.width === next.stage.width && cur.stage.height === next.stage.height && cur.video.width === next.video.width && cur.video.height === next.video.height ? cur : next,
      );
    };
    read();
    const timer = setInterval(read, SIZE_READ_MS);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    observer?.observe(el);
    return () => {
      clearInterval(timer);
      observer?.disconnect();
    };
  }, []);

  const transform = cameraTransform({ live: drive.live, zoom, stage: sizes.stage, video: sizes.video, nx: camera.nx, ny: camera.ny });
  const transformNow = useLatest(transform);

  // The camera moves to the agent's latest activity on the next frame.
  const lastActivity = useRef<{ nx: number; ny: number } | null>(null);
  const frame = useRef<number | null>(null);
  useEffect(() => () => void (frame.current !== null && cancelAnimationFrame(frame.current)), []);
  const onActivity = useCallback(
    (point: { nx: number; ny: number }) => {
      lastActivity.current = { nx: point.nx, ny: point.ny };
      if (frame.current !== null || !followsActivity(cameraNow.current, point, drivingNow.current, Date.now())) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        const p = lastActivity.current;
        if (p && followsActivity(cameraNow.current, p, drivingNow.current, Date.now())) put({ ...cameraNow.current, nx: p.nx, ny: p.ny });
      });
    },
    [drivingNow, put],
  );

  const pointingNow = useLatest(pointing);
  const gestures = useMemo(
    () =>
      new WatchGestures({
        camera: () => cameraNow.current,
        setCamera: put,
        stage: () => {
          const r = stage.current?.getBoundingClientRect();
          return { width: r?.width ?? 0, height: r?.height ?? 0 };
        },
        zoom: () => zoomNow.current,
        // A finger on the stage touches the picture under the camera: undo its move and scale.
        videoAt: (x, y) => {
          const r = stage.current?.getBoundingClientRect();
          if (!r) return null;
          const t = transformNow.current ?? { tx: 0, ty: 0, z: 1 };
          return picturePosition({ left: 0, top: 0, width: r.width, height: r.height }, videoSize(stage.current), (x - t.tx) / t.z, (y - t.ty) / t.z);
        },
        pointing: () => pointingNow.current,
        pointTap: (x, y, at) => {
          setSpot({ x, y, point: pointReference(controlRef.current, at.nx, at.ny) });
          setNote('');
          setPointing(false);
        },
        now: () => Date.now(),
      }),
    [put, zoomNow, transformNow, pointingNow, controlRef],
  );
  const local = (e: ReactPointerEvent) => {
    const r = stage.current?.getBoundingClientRect();
    return [e.clientX - (r?.left ?? 0), e.clientY - (r?.top ?? 0)] as const;
  };

  const send = (message: Record<string, unknown>, reliable = true) => controlRef.current?.send(message, reliable);
  const pressKey = (key: string) => {
    for (const m of keyRowMessages(key, held)) send(m);
    setHeld([]);
  };
  const toggleModifier = (key: string) => setHeld((h) => (h.includes(key) ? h.filter((k) => k !== key) : [...h, key]));

  const slide = useRef<{ x: number; y: number; sx: number; sy: number; t: number } | null>(null);
  const padDown = (e: ReactPointerEvent) => {
    slide.current = { x: e.clientX, y: e.clientY, sx: e.clientX, sy: e.clientY, t: Date.now() };
  };
  const padMove = (e: ReactPointerEvent) => {
    const s = slide.current;
    if (!s) return;
    pad.current = trackpadMove(pad.current, e.clientX - s.x, e.clientY - s.y);
    s.x = e.clientX;
    s.y = e.clientY;
    send({ kind: 'mouse', action: 'move', button: 0, ...pad.current }, false);
  };
  const padUp = (e: ReactPointerEvent) => {
    const s = slide.current;
    slide.current = null;
    if (!s || !isTrackpadTap(Math.hypot(e.clientX - s.sx, e.clientY - s.sy), Date.now() - s.t)) return;
    send({ kind: 'mouse', action: 'down', button: 0, ...pad.current });
    send({ kind: 'mouse', action: 'up', button: 0, ...pad.current });
  };

  const sendNote = (e: FormEvent) => {
    e.preventDefault();
    const text = note.trim();
    if (!text || !spot) return;
    onPoint(text, spot.point);
    setSpot(null);
  };

  const fit = () => {
    const r = stage.current?.getBoundingClientRect();
    if (!r || r.height <= 0 || (controlRef.current?.selected() ?? 0) <= 0) return;
    drive.fit(r.width / r.height);
  };

  const mayDrive = canDrive && allowed;
  const viewer = children({ onActivity, onDriving: drive.onDriving, onLive: drive.onLive, onControlAllowed: setAllowed, onControlGranted: drive.onControlGranted });

  return (
    <div className={cn('flex h-full min-h-0 flex-col', `touch-stage-${layout}`)} data-touch-stage>
      <div ref={stage} className="relative min-h-0 flex-1 overflow-hidden bg-black">
        <div data-camera className="h-full w-full origin-top-left" style={{ transform: cameraCss(transform) }}>
          {viewer}
        </div>
        {!driving && (
          <div
            role="application"
            aria-label={pointing ? 'Tap the spot you mean' : 'Watching. Double-tap to zoom, drag to look around.'}
            data-watch-layer
            className="absolute inset-0 touch-none"
            onPointerDown={(e) => gestures.down(e.pointerId, ...local(e))}
            onPointerMove={(e) => gestures.move(e.pointerId, ...local(e))}
            onPointerUp={(e) => gestures.up(e.pointerId, ...local(e))}
            onPointerCancel={(e) => gestures.cancel(e.pointerId)}
          >
            {spot && (
              <span
                aria-hidden
                data-spot
                className="pointer-events-none absolute size-4 -translate-x-1/2 -translate-y-1/2 rounded-full border-2 border-primary bg-primary/30"
                style={{ left: spot.x, top: spot.y }}
              />
            )}
          </div>
        )}
        {driving && trackpad && (
          <div
            role="application"
            aria-label="Trackpad: slide to move, tap to click"
            data-trackpad
            className="absolute inset-x-4 bottom-4 flex h-32 touch-none flex-col items-center justify-center rounded-xl bg-card/80 text-xs"
            onPointerDown={padDown}
            onPointerMove={padMove}
            onPointerUp={padUp}
            onPointerCancel={() => (slide.current = null)}
          >
            <strong>Trackpad</strong>
            <span>slide to move · tap to click</span>
          </div>
        )}
      </div>
      {driving ? (
        // On the wide layouts the controls sit under both thumbs: keys to the left, hand-over to the right.
        <div
          className={cn(
            'flex gap-1 border-t border-border p-2 text-xs',
            layout === 'spread' || layout === 'laptop' ? 'touch-stage-thumbs flex-row flex-wrap items-end justify-between' : 'flex-col',
          )}
        >
          <p role="status">You’re driving · {drivingStatusText(name, drive.confirmed)}</p>
          {layout === 'phone' && (
            <div role="group" aria-label="How your touch controls the screen" className="flex gap-1">
              <Button variant="bare" aria-pressed={!trackpad} onClick={() => setTrackpad(false)}>
                Tap on the screen
              </Button>
              <Button variant="bare" aria-pressed={trackpad} onClick={() => setTrackpad(true)}>
                Trackpad
              </Button>
            </div>
          )}
          <div role="toolbar" aria-label="Keys" className="flex flex-wrap gap-1">
            {KEYS.map((k) => (
              <Button variant="bare" key={k.key} aria-label={k.label} onClick={() => pressKey(k.key)}>
                {k.symbol}
              </Button>
            ))}
            {MODIFIERS.map((k) => (
              <Button variant="bare" key={k.key} aria-label={k.label} aria-pressed={held.includes(k.key)} onClick={() => toggleModifier(k.key)}>
                {k.symbol}
              </Button>
            ))}
            {ARROWS.map((k) => (
              <Button variant="bare" key={k.key} aria-label={k.label} onClick={() => pressKey(k.key)}>
                {k.symbol}
              </Button>
            ))}
          </div>
          <div className="flex gap-1">
            <Button variant="bare" disabled={drive.fitted !== null} onClick={fit}>
              {drive.fitted !== null ? 'Fitted' : 'Fit window to my screen'}
            </Button>
            <Button variant="bare" onClick={onGiveBack}>
              Give it back to {name}
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-1 border-t border-border p-2 text-xs">
          {spot ? (
            <form className="flex gap-1" onSubmit={sendNote}>
              <input autoFocus value={note} placeholder={`Tell ${name} what to do here`} aria-label={`Tell ${name} what to do here`} onChange={(e) => setNote(e.target.value)} />
              <Button variant="bare" type="submit" disabled={!note.trim()}>
                Send
              </Button>
              <Button variant="bare" onClick={() => setSpot(null)}>
                Cancel
              </Button>
            </form>
          ) : (
            <>
              {lost && <p role="status">Someone else took control</p>}
              {pointing && <p>Tap what you mean</p>}
              {camera.mode === 'follow' && !pointing && <p data-following>Following {name}</p>}
            </>
          )}
          <div className="flex flex-wrap gap-1">
            <div role="group" aria-label="How to show the screen" className="flex gap-1">
              <Button
                variant="bare"
                aria-pressed={camera.mode === 'follow'}
                onClick={() => {
                  const at = lastActivity.current ?? { nx: cameraNow.current.nx, ny: cameraNow.current.ny };
                  put({ mode: 'follow', zoom: 1, holdUntil: 0, nx: at.nx, ny: at.ny });
                }}
              >
                Follow
              </Button>
              <Button variant="bare" aria-pressed={camera.mode === 'whole'} onClick={() => put({ ...cameraNow.current, mode: 'whole', zoom: 1 })}>
                Whole screen
              </Button>
            </div>
            <Button
              variant="bare"
              aria-pressed={pointing}
              onClick={() => {
                setPointing((p) => !p);
                setSpot(null);
                put({ ...cameraNow.current, mode: 'whole' });
              }}
            >
              Point
            </Button>
            <Button variant="bare" disabled={!mayDrive} title={mayDrive ? undefined : 'This view can watch but not control'} onClick={onTakeOver}>
              {lost ? 'Take over again' : 'Take over'}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
