import { describe, expect, it } from 'vitest';

import { cssCursor, readShape, ShapeCache } from './pointerShapes';

const PNG = 'iVBORw0KGgo=';

describe('pointer shapes', () => {
  it.each([
    ['a named cursor', { shape: 'grab' }, 'grab'],
    ['an unknown name', { shape: 'sparkles' }, 'default'],
    ['a 64-pixel image', { image: PNG, w: 64, h: 64, hot_x: 63, hot_y: 0 }, `url("data:image/png;base64,${PNG}") 63 0, default`],
    ['a 65-pixel-wide image', { image: PNG, w: 65, h: 10, hot_x: 0, hot_y: 0 }, 'default'],
    ['a hot spot outside the image', { image: PNG, w: 8, h: 8, hot_x: 8, hot_y: 0 }, 'default'],
    ['an image that is no Base64', { image: 'not base64!', w: 8, h: 8, hot_x: 0, hot_y: 0 }, 'default'],
    ['an image of 16,385 characters', { image: 'A'.repeat(16_385), w: 8, h: 8, hot_x: 0, hot_y: 0 }, 'default'],
    ['three padding characters', { image: 'AAA===', w: 8, h: 8, hot_x: 0, hot_y: 0 }, 'default'],
  ])('%s', (_n, m, cursor) => {
    expect(cssCursor(readShape(m))).toBe(cursor);
  });

  it('keeps the 32 newest shapes; adding a serial again makes it the newest', () => {
    const cache = new ShapeCache();
    for (let i = 0; i < 32; i++) cache.add({ protocol: 1, serial: i, shape: 'text' });
    cache.add({ protocol: 1, serial: 0, shape: 'grab' });
    cache.add({ protocol: 1, serial: 32, shape: 'move' });
    expect(cache.has(0)).toBe(true);
    expect(cache.has(1)).toBe(false);
    expect(cssCursor(cache.get(0))).toBe('grab');
    expect(cssCursor(cache.get(1))).toBe('default');
  });

  it.each([
    ['another protocol', { protocol: 2, serial: 1, shape: 'grab' }],
    ['a negative serial', { protocol: 1, serial: -1, shape: 'grab' }],
    ['a fractional serial', { protocol: 1, serial: 1.5, shape: 'grab' }],
  ])('refuses %s', (_n, m) => {
    expect(new ShapeCache().add(m)).toBe(false);
  });
});
