// The touch stage's camera and gestures, apart from the page so they can be
// reasoned about alone: how far the screen is enlarged and where it is
// centred, how pinches, drags and taps move that camera, and what the key row
// and the trackpad send to the agent's computer.

export type ViewMode = 'follow' | 'whole';
export type TouchLayout = 'phone' | 'spread' | 'tall' | 'laptop';

export interface Size {
  width: number;
  height: number;
}

export interface Camera {
  mode: ViewMode;
  zoom: number;
  nx: number;
  ny: number;
  /** Until this time (ms) the agent's activity does not move the camera. */
  holdUntil: number;
}

export const INITIAL_CAMERA: Camera = { mode: 'follow', zoom: 1, nx: 0.5, ny: 0.5, holdUntil: 0 };
export const HOLD_OFF_MS = 8000;
export const DOUBLE_TAP_MS = 320;
const MOVE_SLOP = 2;
const FOLLOW_MIN_CHANGE = 0.004;
// A picture whose size is not known yet is taken for a 16:10 screen.
export const UNKNOWN_VIDEO: Size = { width: 16, height: 10 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function effectiveZoom(camera: Pick<Camera, 'mode' | 'zoom'>, driving: boolean, layout: TouchLayout): number {
  if (driving || camera.mode !== 'follow') return camera.zoom;
  return Math.max(camera.zoom, layout === 'phone' ? 2.2 : 1.5);
}

/** The whole video fitted and centred in the stage. */
export function contentBox(stage: Size, video: Size): { cw: number; ch: number; ox: number; oy: number } {
  const scale = Math.min(stage.width / video.width, stage.height / video.height);
  const cw = video.width * scale;
  const ch = video.height * scale;
  return { cw, ch, ox: (stage.width - cw) / 2, oy: (stage.height - ch) / 2 };
}

export interface CameraTransform {
  tx: number;
  ty: number;
  z: number;
}

/** Translate by (tx, ty), then scale by z; null when the screen is shown as it is. */
export function cameraTransform(p: { live: boolean; zoom: number; stage: Size; video: Size | null; nx: number; ny: number }): CameraTransform | null {
  if (!p.live || p.zoom <= 1.001 || p.stage.width <= 0 || p.stage.height <= 0) return null;
  const video = p.video && p.video.width > 0 && p.video.height > 0 ? p.video : UNKNOWN_VIDEO;
  const { cw, ch, ox, oy } = contentBox(p.stage, video);
  const z = clamp(p.zoom, 1, 8);
  const axis = (size: number, offset: number, content: number, n: number) => {
    if (content * z <= size) return size / 2 - (offset + content / 2) * z + 0;
    const focus = offset + clamp(n, 0, 1) * content;
    // Adding 0 turns a negative zero into zero.
    return clamp(size / 2 - focus * z, size - (offset + content) * z, -offset * z) + 0;
  };
  return { tx: axis(p.stage.width, ox, cw, p.nx), ty: axis(p.stage.height, oy, ch, p.ny), z };
}

export function cameraCss(t: CameraTransform | null): string | undefined {
  return t ? `translate(${t.tx}px, ${t.ty}px) scale(${t.z})` : undefined;
}

/** Whether the camera moves to an activity point: not while driving, held off, or for a change too small to see. */
export function followsActivity(camera: Camera, point: { nx: number; ny: number }, driving: boolean, now: number): boolean {
  if (driving || now < camera.holdUntil) return false;
  return Math.abs(point.nx - camera.nx) >= FOLLOW_MIN_CHANGE || Math.abs(point.ny - camera.ny) >= FOLLOW_MIN_CHANGE;
}

export interface GestureContext {
  camera(): Camera;
  setCamera(next: Camera): void;
  stage(): Size;
  zoom(): number;
  /** Where a stage point falls on the video, or null outside it. */
  videoAt(x: number, y: number): { nx: number; ny: number } | null;
  pointing(): boolean;
  /** A tap while pointing: the spot's stage position and place on the video. */
  pointTap(x: number, y: number, at: { nx: number; ny: number }): void;
  now(): number;
}

/** Watching with fingers: pinch to zoom, drag to look around, double-tap to zoom in and out. */
export class WatchGestures {
  private readonly fingers = new Map<number, { x: number; y: number; sx: number; sy: number }>();
  private pinch: { zoom: number; distance: number } | null = null;
  private moved = false;
  private lastTap = -Infinity;

  constructor(private readonly ctx: GestureContext) {}

  down(id: number, x: number, y: number): void {
    if (this.fingers.size === 0) this.moved = false;
    this.fingers.set(id, { x, y, sx: x, sy: y });
    if (this.fingers.size === 2) {
      this.pinch = { zoom: this.ctx.camera().zoom, distance: this.spread() };
      this.moved = true;
    }
  }

  move(id: number, x: number, y: number): void {
    const f = this.fingers.get(id);
    if (!f) return;
    const dx = x - f.x;
    const dy = y - f.y;
    f.x = x;
    f.y = y;
    if (this.fingers.size >= 2 && this.pinch) {
      if (this.pinch.distance <= 0) return;
      const zoom = clamp((this.pinch.zoom * this.spread()) / this.pinch.distance, 1, 4);
      this.ctx.setCamera({ ...this.ctx.camera(), zoom, mode: 'whole' });
      return;
    }
    if (!this.moved && Math.hypot(x - f.sx, y - f.sy) <= MOVE_SLOP) return;
    this.moved = true;
    const z = this.ctx.zoom();
    const stage = this.ctx.stage();
    if (z <= 1 || stage.width <= 0 || stage.height <= 0) return;
    const c = this.ctx.camera();
    this.ctx.setCamera({
      ...c,
      nx: clamp(c.nx - dx / (stage.width * z), 0, 1),
      ny: clamp(c.ny - dy / (stage.height * z), 0, 1),
      holdUntil: this.ctx.now() + HOLD_OFF_MS,
    });
  }

  up(id: number, x: number, y: number): void {
    if (!this.fingers.delete(id)) return;
    if (this.fingers.size < 2) this.pinch = null;
    if (this.fingers.size > 0 || this.moved) return;
    const at = this.ctx.videoAt(x, y);
    if (!at) return;
    if (this.ctx.pointing()) {
      this.ctx.pointTap(x, y, at);
      return;
    }
    const now = this.ctx.now();
    if (now - this.lastTap < DOUBLE_TAP_MS) {
      this.lastTap = -Infinity;
      const c = this.ctx.camera();
      this.ctx.setCamera({ mode: 'whole', zoom: c.zoom > 1.2 ? 1 : 2.4, nx: at.nx, ny: at.ny, holdUntil: now + HOLD_OFF_MS });
    } else this.lastTap = now;
  }

  cancel(id: number): void {
    this.fingers.delete(id);
    if (this.fingers.size < 2) this.pinch = null;
    this.moved = true;
  }

  private spread(): number {
    const [a, b] = [...this.fingers.values()];
    return a && b ? Math.hypot(a.x - b.x, a.y - b.y) : 0;
  }
}

export type KeyMessage = { kind: 'key'; action: 'down' | 'up'; key: string; code: string };

/** One key of the key row with the held modifiers around it, modifiers let go in reverse order. */
export function keyRowMessages(key: string, held: readonly string[]): KeyMessage[] {
  const down = held.map((m): KeyMessage => ({ kind: 'key', action: 'down', key: m, code: `${m}Left` }));
  const up = [...held].reverse().map((m): KeyMessage => ({ kind: 'key', action: 'up', key: m, code: `${m}Left` }));
  return [...down, { kind: 'key', action: 'down', key, code: key }, { kind: 'key', action: 'up', key, code: key }, ...up];
}

export const TRACKPAD_SPAN: Size = { width: 700, height: 440 };
const TAP_SLOP = 3;
const TAP_MS = 350;

/** The trackpad's pointer after a slide of (dx, dy) pixels. */
export function trackpadMove(p: { nx: number; ny: number }, dx: number, dy: number): { nx: number; ny: number } {
  return { nx: clamp(p.nx + dx / TRACKPAD_SPAN.width, 0, 1), ny: clamp(p.ny + dy / TRACKPAD_SPAN.height, 0, 1) };
}

export function isTrackpadTap(distance: number, ms: number): boolean {
  return distance <= TAP_SLOP && ms <= TAP_MS;
}
