// What the stage draws over the picture besides the video itself: the crop to
// a window's own aspect, the remote pointer, and the click echo that stands in
// for the user's hidden cursor. Geometry and timing live here, apart from
// React, so that they can be checked against plain numbers and fake timers.
import type { Box } from './geometry';

export interface Size {
  width: number;
  height: number;
}

/** Aspects closer than this share a picture; cropping them would only shave off a pixel row. */
export const CROP_TOLERANCE = 0.02;

/**
 * The window's area inside the picture: the largest centred rectangle of the
 * window's aspect, or null when the aspects are within tolerance (or unknown).
 */
export function croppedArea(picture: Size | null, window: Size | null): Box | null {
  if (!picture || !window || picture.width <= 0 || picture.height <= 0 || window.width <= 0 || window.height <= 0) return null;
  const pa = picture.width / picture.height;
  const wa = window.width / window.height;
  if (Math.abs(pa - wa) / pa < CROP_TOLERANCE) return null;
  const width = wa < pa ? picture.height * wa : picture.width;
  const height = wa < pa ? picture.height : picture.width / wa;
  return { left: (picture.width - width) / 2, top: (picture.height - height) / 2, width, height };
}

/**
 * Where the video element goes on a stage of `stage` size so that `area` of
 * the picture fills it: the element keeps the picture's aspect (so the
 * picture fills it exactly and page points still map onto it), enlarged until
 * the area is as large as the stage allows, and shifted to centre the area.
 * A stage of another aspect than the window's shows the area without
 * distortion, with bars on two sides.
 */
export function cropPlacement(stage: Size, picture: Size, area: Box): Box | null {
  if (stage.width <= 0 || stage.height <= 0 || area.width <= 0 || area.height <= 0) return null;
  const scale = Math.min(stage.width / area.width, stage.height / area.height);
  return {
    left: (stage.width - area.width * scale) / 2 - area.left * scale,
    top: (stage.height - area.height * scale) / 2 - area.top * scale,
    width: picture.width * scale,
    height: picture.height * scale,
  };
}

/** The rectangle the picture is drawn in inside its element: centred, scaled to fit without distortion. */
export function drawnPicture(box: Size, picture: Size | null): Box | null {
  if (!picture || picture.width <= 0 || picture.height <= 0 || box.width <= 0 || box.height <= 0) return null;
  const scale = Math.min(box.width / picture.width, box.height / picture.height);
  const width = picture.width * scale;
  const height = picture.height * scale;
  return { left: (box.width - width) / 2, top: (box.height - height) / 2, width, height };
}

/** The user's own mouse over the picture hides the drawn remote pointer this long. */
export const POINTER_QUIET_MS = 400;

/** Whether the drawn remote pointer shows: visible on the far side and the user's mouse quiet long enough. */
export function pointerShown(visible: boolean, now: number, userMovedAt: number | null): boolean {
  return visible && (userMovedAt === null || now - userMovedAt >= POINTER_QUIET_MS);
}

export const ECHO_HOLD_MS = 350;
export const ECHO_TOUCH_HOLD_MS = 500;
export const ECHO_FADE_MS = 220;
export const ECHO_HIDE_MS = 120;
/** A window's picture lags the desktop's; only a frame this long after the action can show its effect. */
export const ECHO_FRAME_LAG_MS = 120;

export interface EchoMark {
  x: number;
  y: number;
  /** Set while fading out; the mark is gone once this many milliseconds pass. */
  fadeMs: number | null;
}

export interface EchoOptions {
  now(): number;
  onChange(mark: EchoMark | null): void;
}

/**
 * The click echo: shown where the user pressed or moved, held a moment, then
 * faded. With a single window shown, the fade waits for a video frame
 * presented long enough after the action to carry its effect, so the mark
 * does not vanish before the remote picture answers.
 */
export class ClickEcho {
  mark: EchoMark | null = null;
  private shownAt = 0;
  private waitingFrame = false;
  private windowShown = false;
  private lastFrameAt: number | null = null;
  private holdTimer: ReturnType<typeof setTimeout> | null = null;
  private goneTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly o: EchoOptions) {}

  /** Shows the mark at a stage point; `touch` holds it longer, `windowShown` when one window (not the desktop) is selected. */
  show(x: number, y: number, windowShown: boolean, touch = false): void {
    this.clear();
    this.shownAt = this.o.now();
    this.windowShown = windowShown;
    this.waitingFrame = false;
    this.publish({ x, y, fadeMs: null });
    this.holdTimer = setTimeout(
      () => {
        this.holdTimer = null;
        if (this.windowShown && !this.frameCounts(this.lastFrameAt)) this.waitingFrame = true;
        else this.fade(ECHO_FADE_MS);
      },
      touch ? ECHO_TOUCH_HOLD_MS : ECHO_HOLD_MS,
    );
  }

  /** A video frame was presented at `at` (the page clock). */
  framePresented(at: number): void {
    this.lastFrameAt = at;
    if (this.waitingFrame && this.frameCounts(at)) {
      this.waitingFrame = false;
      this.fade(ECHO_FADE_MS);
    }
  }

  /** Whether the echo wants to hear of presented frames. */
  get wantsFrames(): boolean {
    return this.mark !== null && this.windowShown && this.mark.fadeMs === null;
  }

  /** Hides the mark at once (a short fade). */
  hide(): void {
    if (!this.mark || this.mark.fadeMs === ECHO_HIDE_MS) return;
    this.fade(ECHO_HIDE_MS);
  }

  dispose(): void {
    this.clear();
    this.mark = null;
  }

  private frameCounts(at: number | null): boolean {
    return at !== null && at >= this.shownAt + ECHO_FRAME_LAG_MS;
  }

  private fade(ms: number): void {
    if (!this.mark) return;
    this.clear();
    this.publish({ ...this.mark, fadeMs: ms });
    this.goneTimer = setTimeout(() => {
      this.goneTimer = null;
      this.publish(null);
    }, ms);
  }

  private clear(): void {
    if (this.holdTimer) clearTimeout(this.holdTimer);
    if (this.goneTimer) clearTimeout(this.goneTimer);
    this.holdTimer = this.goneTimer = null;
    this.waitingFrame = false;
  }

  private publish(mark: EchoMark | null): void {
    this.mark = mark;
    this.o.onChange(mark);
  }
}
