// The remote pointer's shapes: a named cursor, or a small PNG with its hot
// spot, kept by serial in a cache of the 32 newest.
import { isWhole, type Json } from './controlMessages';

export const SHAPE_CACHE = 32;

const NAMED = new Set([
  'default',
  'text',
  'vertical-text',
  'pointer',
  'wait',
  'progress',
  'crosshair',
  'move',
  'all-scroll',
  'ew-resize',
  'ns-resize',
  'nwse-resize',
  'nesw-resize',
  'col-resize',
  'row-resize',
  'not-allowed',
  'no-drop',
  'grab',
  'grabbing',
  'help',
  'context-menu',
  'copy',
  'alias',
  'cell',
  'zoom-in',
  'zoom-out',
]);

export type PointerShape = { kind: 'named'; cursor: string } | { kind: 'image'; png: string; w: number; h: number; hotX: number; hotY: number };

const DEFAULT: PointerShape = { kind: 'named', cursor: 'default' };

/** The shape a `pointer_shape` message describes; anything unfit is the default cursor. */
export function readShape(m: Json): PointerShape {
  if (typeof m.shape === 'string' && NAMED.has(m.shape)) return { kind: 'named', cursor: m.shape };
  const { image, w, h, hot_x, hot_y } = m;
  if (typeof image !== 'string' || image.length === 0 || image.length > 16_384 || !/^[A-Za-z0-9+/]+={0,2}$/.test(image)) return DEFAULT;
  if (!isWhole(w, 1) || !isWhole(h, 1) || w > 64 || h > 64 || !isWhole(hot_x) || !isWhole(hot_y) || hot_x >= w || hot_y >= h) return DEFAULT;
  return { kind: 'image', png: image, w, h, hotX: hot_x, hotY: hot_y };
}

/** The CSS cursor of a shape. */
export function cssCursor(s: PointerShape): string {
  return s.kind === 'named' ? s.cursor : `url("data:image/png;base64,${s.png}") ${s.hotX} ${s.hotY}, default`;
}

export class ShapeCache {
  private shapes = new Map<number, PointerShape>();

  /** Stores a `pointer_shape` message; false when it fails its checks and is not stored. */
  add(m: Json): boolean {
    if (m.protocol !== 1 || !isWhole(m.serial)) return false;
    this.shapes.delete(m.serial);
    this.shapes.set(m.serial, readShape(m));
    while (this.shapes.size > SHAPE_CACHE) this.shapes.delete(this.shapes.keys().next().value as number);
    return true;
  }

  get(serial: number): PointerShape {
    return this.shapes.get(serial) ?? DEFAULT;
  }

  has(serial: number): boolean {
    return this.shapes.has(serial);
  }

  clear(): void {
    this.shapes.clear();
  }
}
