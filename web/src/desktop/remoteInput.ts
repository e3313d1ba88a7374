// The user's input on the remote computer: every key and button held down is
// remembered, so each is let go again when the view loses the right to drive;
// pointer moves are coalesced to one lossy message per animation frame, wheel
// steps are gathered over a short flush, and touch gestures (a tap, a long
// press, a drag, a two-finger scroll) become mouse and scroll messages. All of
// it goes out through the viewer's one send path, which applies the gating.
import type { Json } from './controlMessages';

export const WHEEL_FLUSH_MS = 30;
export const LONG_PRESS_MS = 500;
export const DRAG_SLOP_PX = 8;

/** A point on the picture, `nx` and `ny` from 0 to 1. */
export interface Position {
  nx: number;
  ny: number;
}

/** One finger on the picture: its page point and, when on the picture, its position there. */
export interface TouchPoint {
  id: number;
  x: number;
  y: number;
  at: Position | null;
}

export interface RemoteInputOptions {
  /** The viewer's one send path. */
  send(message: Json, reliable?: boolean): void;
  /** Whether the view accepts input now. */
  interactive(): boolean;
  /** A press on the picture, before it is sent: the notice shown goes away. */
  pressed(): void;
  /** The next animation frame; pointer moves are sent once per frame. */
  nextFrame?(run: () => void): void;
}

export class RemoteInput {
  private heldKeys = new Map<string, { key: string; code: string }>();
  private heldButtons = new Set<number>();
  private pendingMove: Position | null = null;
  private touch: {
    mode: 'none' | 'pending' | 'drag' | 'scroll';
    id: number | null;
    start: TouchPoint | null;
    last: TouchPoint | null;
    mid: { x: number; y: number } | null;
    clicked: boolean;
    timer: ReturnType<typeof setTimeout> | null;
  } = { mode: 'none', id: null, start: null, last: null, mid: null, clicked: false, timer: null };
  private wheel = { dx: 0, dy: 0, nx: 0.5, ny: 0.5, timer: null as ReturnType<typeof setTimeout> | null };

  constructor(private readonly o: RemoteInputOptions) {}

  /** Lets go of every held key and button on the remote computer. */
  release(reason: string): void {
    for (const { key, code } of this.heldKeys.values()) this.o.send({ kind: 'key', action: 'up', key, code });
    for (const button of this.heldButtons) this.o.send({ kind: 'mouse', action: 'up', button, nx: 0.5, ny: 0.5 });
    this.heldKeys.clear();
    this.heldButtons.clear();
    this.o.send({ kind: 'release_all', reason });
  }

  /** Forgets what is held without sending a release: the far side has already let go. */
  forget(): void {
    this.heldKeys.clear();
    this.heldButtons.clear();
  }

  /** The main button's release is no longer ours to send: a native drag took it over. */
  forgetMainButton(): void {
    this.heldButtons.delete(0);
  }

  /** Stops a wheel flush that has not gone out yet. */
  cancelWheel(): void {
    if (this.wheel.timer) clearTimeout(this.wheel.timer);
    this.wheel.timer = null;
  }

  /** A key down on the stage; false leaves it to the browser. */
  keyDown(key: string, code: string): boolean {
    if (!this.o.interactive()) return false;
    const id = code || key;
    if (this.heldKeys.has(id)) return true;
    this.heldKeys.set(id, { key, code });
    this.o.send({ kind: 'key', action: 'down', key, code });
    return true;
  }

  keyUp(key: string, code: string): void {
    const id = code || key;
    const held = this.heldKeys.get(id);
    if (!held) return;
    this.heldKeys.delete(id);
    this.o.send({ kind: 'key', action: 'up', key: held.key, code: held.code });
  }

  /** A press on the picture; true when it went out (the click echo marks it). */
  mouseDown(button: number, at: Position | null): boolean {
    this.o.pressed();
    if (!at || !this.o.interactive()) return false;
    this.heldButtons.add(button);
    this.o.send({ kind: 'mouse', action: 'down', button, nx: at.nx, ny: at.ny });
    return true;
  }

  mouseUp(button: number, at: Position | null): void {
    if (!this.heldButtons.delete(button)) return;
    const p = at ?? { nx: 0.5, ny: 0.5 };
    this.o.send({ kind: 'mouse', action: 'up', button, nx: p.nx, ny: p.ny });
  }

  get mainButtonHeld(): boolean {
    return this.heldButtons.has(0);
  }

  /** A pointer move; moves are coalesced to one lossy message per animation frame. */
  mouseMove(at: Position | null): void {
    if (!at) return;
    const first = this.pendingMove === null;
    this.pendingMove = at;
    if (!first) return;
    const next = this.o.nextFrame ?? ((run: () => void) => requestAnimationFrame(() => run()));
    next(() => {
      const p = this.pendingMove;
      this.pendingMove = null;
      if (p) this.o.send({ kind: 'mouse', action: 'move', button: 0, nx: p.nx, ny: p.ny }, false);
    });
  }

  /** A wheel event; `mode` is the event's delta mode (0 pixels, 1 lines, 2 pages). */
  wheelBy(dx: number, dy: number, mode: number, at: Position | null): void {
    const scale = mode === 1 ? 40 : mode === 2 ? 800 : 1;
    this.wheel.dx += dx * scale;
    this.wheel.dy += dy * scale;
    if (at) Object.assign(this.wheel, at);
    if (this.wheel.timer) return;
    this.wheel.timer = setTimeout(() => {
      const w = this.wheel;
      w.timer = null;
      if (w.dx !== 0 || w.dy !== 0) this.o.send({ kind: 'scroll', dx: w.dx, dy: w.dy, nx: w.nx, ny: w.ny });
      w.dx = 0;
      w.dy = 0;
    }, WHEEL_FLUSH_MS);
  }

  // ---- touch ---------------------------------------------------------------

  private cancelLongPress(): void {
    if (this.touch.timer) clearTimeout(this.touch.timer);
    this.touch.timer = null;
  }

  private click(button: number, at: Position): void {
    this.o.send({ kind: 'mouse', action: 'down', button, nx: at.nx, ny: at.ny });
    this.o.send({ kind: 'mouse', action: 'up', button, nx: at.nx, ny: at.ny });
  }

  /** Fingers went down; `touches` are all fingers now on the picture. */
  touchStart(touches: readonly TouchPoint[]): void {
    const t = this.touch;
    if (!this.o.interactive()) {
      this.cancelLongPress();
      this.touch = { ...t, mode: 'none', id: null, timer: null };
      return;
    }
    if (touches.length === 1) {
      const p = touches[0]!;
      this.cancelLongPress();
      Object.assign(t, { mode: 'pending', id: p.id, start: p, last: p, clicked: false, mid: null });
      t.timer = setTimeout(() => {
        t.timer = null;
        if (t.mode === 'pending' && t.last?.at) {
          this.click(2, t.last.at);
          t.clicked = true;
        }
      }, LONG_PRESS_MS);
    } else if (touches.length >= 2) {
      this.cancelLongPress();
      const [a, b] = touches as [TouchPoint, TouchPoint];
      t.mode = 'scroll';
      t.mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
    }
  }

  /** Fingers moved; `midAt` is the picture position of the two-finger midpoint. */
  touchMove(touches: readonly TouchPoint[], midAt: Position | null = null): void {
    const t = this.touch;
    if (t.mode === 'scroll' && touches.length >= 2 && t.mid) {
      const [a, b] = touches as [TouchPoint, TouchPoint];
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      const dx = (t.mid.x - mid.x) * 2;
      const dy = (t.mid.y - mid.y) * 2;
      t.mid = mid;
      const at = midAt ?? { nx: 0.5, ny: 0.5 };
      if (dx !== 0 || dy !== 0) this.o.send({ kind: 'scroll', dx, dy, nx: at.nx, ny: at.ny });
      return;
    }
    const p = touches.find((x) => x.id === t.id) ?? touches[0];
    if (!p) return;
    t.last = p;
    if (t.mode === 'pending' && t.start && !t.clicked && Math.hypot(p.x - t.start.x, p.y - t.start.y) > DRAG_SLOP_PX) {
      this.cancelLongPress();
      if (t.start.at) this.mouseDown(0, t.start.at);
      t.mode = 'drag';
    }
    if (t.mode === 'drag') this.mouseMove(p.at);
  }

  /** Fingers lifted or were cancelled; `remaining` are those still down. */
  touchEnd(remaining: readonly TouchPoint[]): void {
    const t = this.touch;
    this.cancelLongPress();
    if (t.mode === 'drag') this.mouseUp(0, t.last?.at ?? null);
    else if (t.mode === 'pending' && !t.clicked && t.last?.at && this.o.interactive()) this.click(0, t.last.at);
    t.mode = 'none';
    if (remaining.length === 0) t.id = null;
  }

  /** Whether a one-finger gesture is dragging (its moves are marked by the click echo). */
  get touchDragging(): boolean {
    return this.touch.mode === 'drag';
  }
}
