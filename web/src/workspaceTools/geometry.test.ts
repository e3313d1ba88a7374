import { describe, expect, it } from 'vitest';

import {
  clampPanelRect,
  clampRect,
  defaultPanelRect,
  dockSideAt,
  fitPanelAspect,
  fitPanelToVideo,
  panelDefaultSize,
  resetPanelSize,
  resizeByHandle,
  defaultToolRect,
  fitAspect,
  fitWindow,
  resizeAnchored,
  resizeByEdge,
  RESIZE_EDGES,
  snapSide,
  toolRect,
  TOOL_SIZES,
  viewportSize,
  type Rect,
} from './geometry';

const vp = (width: number, height: number) => ({ width, height });
const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

describe('workspace geometry', () => {
  it.each([
    ['terminal opens in 1000 × 700', () => defaultToolRect('terminal', vp(1000, 700)), rect(216, 56, 760, 520)],
    ['files opens lower in a tall viewport', () => defaultToolRect('files', vp(1440, 1200)), rect(896, 141, 520, 560)],
    // The floor of 220 beats 200 − 32; the far bound wins, so the top is −36.
    ['a 300 × 200 viewport', () => defaultToolRect('apps', vp(300, 200)), rect(16, -36, 268, 220)],
    ['clamp pushes inside the margins', () => clampRect(rect(-50, 900, 400, 300), vp(1000, 700)), rect(16, 384, 400, 300)],
    ['clamp raises to the minimum', () => clampRect(rect(100, 100, 50, 40), vp(1000, 700)), rect(100, 100, 340, 280)],
    ['clamp with a small minimum', () => clampRect(rect(100, 100, 50, 40), vp(1000, 700), 200, 120), rect(100, 100, 200, 120)],
    ['a 4K window in 1440 × 900', () => fitWindow(rect(16, 16, 400, 300), 3840, 2160, vp(1440, 900)), rect(16, 16, 1408, 792)],
    ['a 400 × 300 window stays', () => fitWindow(rect(16, 16, 600, 500), 400, 300, vp(1440, 900)), rect(16, 16, 400, 300)],
    ['a window of no size is only clamped', () => fitWindow(rect(16, 16, 600, 500), 0, 300, vp(1440, 900)), rect(16, 16, 600, 500)],
    // Bottom-right panel: the bottom-right corner stays put.
    ['Files to Terminal at the bottom right', () => toolRect('terminal', rect(904, 324, 520, 560), vp(1440, 900)), rect(664, 364, 760, 520)],
    ['anchored at the top left', () => resizeAnchored(rect(20, 20, 400, 300), 500, 350, vp(1440, 900)), rect(20, 20, 500, 350)],
    ['fitAspect keeps the width', () => fitAspect(rect(20, 20, 640, 400), 16 / 9, 40, vp(1440, 900)), rect(20, 20, 640, 400)],
    ['fitAspect caps the height', () => fitAspect(rect(20, 20, 1400, 400), 1, 0, vp(1440, 900)), rect(20, 16, 868, 868)],
    ['fitAspect without a ratio', () => fitAspect(rect(20, 20, 640, 400), NaN, 0, vp(1440, 900)), rect(20, 20, 640, 400)],
    ['"n" keeps the horizontal centre', () => resizeByEdge(rect(100, 200, 400, 300), 'n', 37, -50, vp(1440, 900)), rect(100, 150, 400, 350)],
    ['"w" keeps the east edge', () => resizeByEdge(rect(300, 200, 400, 300), 'w', -100, 0, vp(1440, 900)), rect(200, 200, 500, 300)],
    ['"e" stops at the room', () => resizeByEdge(rect(1000, 200, 400, 300), 'e', 500, 0, vp(1440, 900)), rect(1000, 200, 424, 300)],
    ['"sw" never below the minimum', () => resizeByEdge(rect(300, 200, 400, 300), 'sw', 300, -250, vp(1440, 900)), rect(360, 200, 340, 280)],
    // Mostly vertical travel on a corner: the width follows the height.
    ['"se" with 16:9 and a vertical drag', () => resizeByEdge(rect(100, 100, 640, 360), 'se', 10, 90, vp(1440, 900), 16 / 9), rect(100, 100, 800, 450)],
    ['"se" with 16:9 and a horizontal drag', () => resizeByEdge(rect(100, 100, 640, 360), 'se', 160, 10, vp(1440, 900), 16 / 9), rect(100, 100, 800, 450)],
    ['"e" with a ratio and extra height', () => resizeByEdge(rect(100, 100, 400, 265), 'e', 80, 0, vp(1440, 900), 16 / 9, 40), rect(100, 100, 480, 310)],
    ['"s" with a ratio and the Screen minimum', () => resizeByEdge(rect(100, 100, 480, 270), 's', 0, -200, vp(1440, 900), 16 / 9, 0, { width: 240, height: 150 }), rect(207, 100, 267, 150)],
  ])('%s', (_name, got, want) => {
    expect(got()).toEqual(want);
  });

  it('snaps only inside the 28 px zones', () => {
    const bounds = { left: 200, right: 1400 };
    expect(snapSide(228, bounds)).toBe('left');
    expect(snapSide(229, bounds)).toBeNull();
    expect(snapSide(1372, bounds)).toBe('right');
    expect(snapSide(1371, bounds)).toBeNull();
  });

  it('lists the tool sizes and the handles in order', () => {
    expect(TOOL_SIZES.terminal).toEqual({ width: 760, height: 520 });
    expect(TOOL_SIZES.scheduled).toEqual({ width: 620, height: 640 });
    expect(RESIZE_EDGES).toEqual(['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw']);
  });

  it('reads the visual viewport, else the inner size', () => {
    const saved = Object.getOwnPropertyDescriptor(window, 'visualViewport');
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: { width: 1000.4, height: 699.6 } });
    expect(viewportSize()).toEqual({ width: 1000, height: 700 });
    Object.defineProperty(window, 'visualViewport', { configurable: true, value: null });
    expect(viewportSize()).toEqual({ width: window.innerWidth, height: window.innerHeight });
    if (saved) Object.defineProperty(window, 'visualViewport', saved);
  });
});

describe('panel geometry under the names the desktop views use', () => {
  it.each([
    ['desktop opens in 1280 × 800 at 56 from the top', () => defaultPanelRect('desktop', vp(1280, 800)), rect(496, 56, 760, 560)],
    // Right and bottom limits win: the panel starts left of and above the margin.
    ['a 200 × 150 viewport', () => clampPanelRect(rect(0, 0, 100, 100), vp(200, 150)), rect(-76, -86, 260, 220)],
    ['a small window video ends at the default minimum', () => fitPanelToVideo(rect(100, 100, 600, 400), 300, 200, vp(1920, 1080), { width: 240, height: 150 }), rect(100, 100, 340, 280)],
    ['a lower-right panel keeps its bottom-right corner', () => resizeAnchored(rect(900, 500, 400, 300), 500, 350, vp(1440, 900)), rect(800, 450, 500, 350)],
    ['"s" with an aspect widens about the centre', () => resizeByHandle(rect(100, 100, 480, 270), 's', 0, 90, vp(1440, 900), 16 / 9), rect(20, 100, 640, 360)],
    ['reset to the tool size', () => resetPanelSize('files', rect(20, 20, 760, 560), vp(1440, 900)), rect(20, 20, 520, 560)],
    ['aspect fit from the whole desktop', () => fitPanelAspect(rect(20, 20, 800, 300), 16 / 10, 0, vp(1440, 900)), rect(20, 20, 800, 500)],
  ])('%s', (_name, got, want) => expect(got()).toEqual(want));

  it.each([
    [120, 'left'],
    [128, 'left'],
    [140, null],
    [872, 'right'],
    [860, null],
  ])('docking at x %i of a main area from 100 to 900: %s', (x, side) => expect(dockSideAt(x, { left: 100, right: 900 })).toBe(side));

  it('gives each tool its own default size, as a copy', () => {
    const size = panelDefaultSize('terminal');
    expect(size).toEqual({ width: 760, height: 520 });
    size.width = 1;
    expect(panelDefaultSize('terminal').width).toBe(760);
  });
});
