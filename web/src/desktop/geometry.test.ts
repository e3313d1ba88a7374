import { describe, expect, it } from 'vitest';

import { picturePosition } from './geometry';

const box = { left: 0, top: 0, width: 200, height: 100 };

describe('picture position', () => {
  it.each([
    ['the middle of a letterboxed picture', 100, 50, { nx: 0.5, ny: 0.5 }],
    ['the picture’s left edge', 50, 0, { nx: 0, ny: 0 }],
    ['the black bar on the left', 49, 50, null],
    ['the black bar on the right', 151, 50, null],
  ])('%s', (_n, x, y, want) => {
    expect(picturePosition(box, { width: 100, height: 100 }, x, y)).toEqual(want);
  });
  it('has no position before the picture has a size', () => {
    expect(picturePosition(box, null, 100, 50)).toBeNull();
    expect(picturePosition(box, { width: 0, height: 10 }, 100, 50)).toBeNull();
  });
});
