// The video element's side of the live desktop: the sink the viewer attaches
// tracks to and hears first frames from, the snapshot canvas that keeps the
// last frame up while a track or window is switched, the picture's shown size
// (cropped to the selected window when the view fits to it) with the size and
// source reported to the host, and the presented frames a waiting mark on the
// picture hears of.
import { useEffect, useRef, useState, type RefObject } from 'react';

import { windowLabel as sourceLabel } from './controlMessages';
import type { Box } from './geometry';
import type { TrackPort } from './roomPort';
import { cropPlacement, croppedArea } from './stageMarks';
import type { DesktopViewer, FrameSink } from './viewer';
import type { ViewerState } from './viewerState';

/** What the picture shows, as the host is told. */
export interface DesktopSource {
  kind: 'desktop' | 'window';
  id: number;
  label: string;
  width: number;
  height: number;
  aspect: number;
}

/** The host's callbacks about the picture, read when they are called. */
export interface PictureReports {
  onSourceChange?(source: DesktopSource): void;
  onVideoSize?(width: number, height: number): void;
}

type FrameVideo = HTMLVideoElement & { requestVideoFrameCallback?: (cb: (now: number) => void) => number; cancelVideoFrameCallback?: (id: number) => void };

function videoSink(video: RefObject<HTMLVideoElement | null>, canvas: RefObject<HTMLCanvasElement | null>): FrameSink {
  return {
    attach(track: TrackPort) {
      if (video.current) track.attach(video.current);
    },
    detach(track: TrackPort) {
      if (video.current) track.detach(video.current);
    },
    firstFrame(_track, onFrame) {
      const v = video.current;
      if (!v) return () => undefined;
      let done = false;
      const fire = () => {
        if (done || v.videoWidth === 0) return;
        done = true;
        onFrame(v.videoWidth, v.videoHeight);
      };
      const rvfc = (v as FrameVideo).requestVideoFrameCallback;
      if (typeof rvfc === 'function') {
        const id = rvfc.call(v, fire);
        return () => {
          done = true;
          (v as FrameVideo).cancelVideoFrameCallback?.(id);
        };
      }
      v.addEventListener('loadeddata', fire);
      v.addEventListener('playing', fire);
      return () => {
        done = true;
        v.removeEventListener('loadeddata', fire);
        v.removeEventListener('playing', fire);
      };
    },
    snapshot() {
      const v = video.current;
      const c = canvas.current;
      if (!v || !c || v.videoWidth === 0) return;
      c.width = v.videoWidth;
      c.height = v.videoHeight;
      try {
        c.getContext('2d')?.drawImage(v, 0, 0);
      } catch {
        return;
      }
      c.hidden = false;
    },
    hideSnapshot() {
      if (canvas.current) canvas.current.hidden = true;
    },
  };
}

/** The video element and snapshot canvas, and the sink over them that every viewer of this view draws into. */
export function useVideoSink(): { video: RefObject<HTMLVideoElement | null>; canvas: RefObject<HTMLCanvasElement | null>; sink: FrameSink } {
  const video = useRef<HTMLVideoElement | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [sink] = useState(() => videoSink(video, canvas));
  return { video, canvas, sink };
}

export interface ShownPicture {
  /** Where the video element goes on the stage while the picture is cropped to the window; null otherwise. */
  cropBox: Box | null;
  /**
   * In capture-target mode another window's picture must not show while the
   * chosen one's is awaited. The element is made transparent rather than
   * taken out of layout, so the engine still reports its first frame.
   */
  otherWindow: boolean;
}

/** The picture as shown on the stage, and its size and source as the host is told them. */
export function useShownPicture(o: {
  viewer: DesktopViewer | null;
  state: ViewerState;
  stage: RefObject<HTMLElement | null>;
  fitToWindow: boolean;
  reports: RefObject<PictureReports>;
}): ShownPicture {
  const { viewer, state, stage, reports } = o;
  // With `fitToWindow` the window's own area of the picture fills the stage.
  const cropArea = o.fitToWindow && viewer?.showingSelected ? croppedArea(state.videoSize, state.renderedSize) : null;
  const [stageSize, setStageSize] = useState<{ width: number; height: number } | null>(null);
  const cropping = cropArea !== null;
  useEffect(() => {
    const el = stage.current;
    if (!cropping || !el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setStageSize((old) => (old && old.width === r.width && old.height === r.height ? old : { width: r.width, height: r.height }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [cropping, stage]);
  const cropBox = cropArea && state.videoSize && stageSize ? cropPlacement(stageSize, state.videoSize, cropArea) : null;
  const shownWidth = cropArea ? Math.round(cropArea.width) : state.videoSize?.width;
  const shownHeight = cropArea ? Math.round(cropArea.height) : state.videoSize?.height;
  useEffect(() => {
    if (shownWidth !== undefined && shownHeight !== undefined) reports.current.onVideoSize?.(shownWidth, shownHeight);
  }, [shownWidth, shownHeight, reports]);
  useEffect(() => {
    const size = state.videoSize;
    if (!size) return;
    const w = state.windows.find((x) => x.id === state.selected);
    if (state.selected === 0) reports.current.onSourceChange?.({ kind: 'desktop', id: 0, label: 'Desktop', width: size.width, height: size.height, aspect: size.width / size.height });
    else if (w && w.width > 0 && w.height > 0)
      reports.current.onSourceChange?.({ kind: 'window', id: w.id, label: sourceLabel(w), width: w.width, height: w.height, aspect: w.width / w.height });
  }, [state.videoSize, state.selected, state.windows, reports]);
  return { cropBox, otherWindow: state.captureMode && !viewer?.showingSelected };
}

/** Hears of presented frames while it wants them. */
export interface FrameListener {
  readonly wantsFrames: boolean;
  framePresented(now: number): void;
}

/**
 * While `waiting`, tells `listener` of every frame the video element presents
 * (animation frames where the engine cannot tell presented video frames),
 * until it no longer wants them.
 */
export function useFramesPresented(video: RefObject<HTMLVideoElement | null>, waiting: boolean, listener: FrameListener): void {
  useEffect(() => {
    const v = video.current as FrameVideo | null;
    if (!waiting || !v) return;
    let id = 0;
    let gone = false;
    const rvfc = typeof v.requestVideoFrameCallback === 'function';
    const next = () => {
      if (gone || !listener.wantsFrames) return;
      const seen = (now: number) => {
        listener.framePresented(now);
        next();
      };
      if (rvfc) id = v.requestVideoFrameCallback!(seen);
      else if (typeof requestAnimationFrame === 'function') id = requestAnimationFrame(seen);
    };
    next();
    return () => {
      gone = true;
      if (rvfc) v.cancelVideoFrameCallback?.(id);
      else if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(id);
    };
  }, [waiting, listener, video]);
}
