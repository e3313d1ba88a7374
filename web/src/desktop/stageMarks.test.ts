import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ClickEcho, cropPlacement, croppedArea, drawnPicture, pointerShown, type EchoMark } from './stageMarks';

describe('the window crop', () => {
  it.each([
    ['same aspect', { width: 1920, height: 1080 }, { width: 960, height: 540 }, null],
    ['within 2%', { width: 1000, height: 1000 }, { width: 1019, height: 1000 }, null],
    ['2% apart', { width: 1000, height: 1000 }, { width: 1020, height: 1000 }, { left: 0, top: 9.8, width: 1000, height: 980.4 }],
    ['a tall window in a wide picture', { width: 1600, height: 900 }, { width: 450, height: 900 }, { left: 575, top: 0, width: 450, height: 900 }],
    ['a wide window in a square picture', { width: 800, height: 800 }, { width: 800, height: 400 }, { left: 0, top: 200, width: 800, height: 400 }],
    ['an unknown window size', { width: 800, height: 800 }, null, null],
    ['a zero window size', { width: 800, height: 800 }, { width: 0, height: 0 }, null],
  ])('%s', (_n, picture, window, want) => {
    const got = croppedArea(picture, window);
    if (want === null) expect(got).toBeNull();
    else for (const k of ['left', 'top', 'width', 'height'] as const) expect(got![k]).toBeCloseTo(want[k], 1);
  });

  const picture = { width: 1600, height: 900 };
  const tall = { left: 575, top: 0, width: 450, height: 900 };
  it.each([
    ['a stage of the window’s aspect: the area fills it', { width: 225, height: 450 }, { left: -287.5, top: 0, width: 800, height: 450 }],
    ['a wider stage: the area is centred, full height', { width: 450, height: 450 }, { left: -175, top: 0, width: 800, height: 450 }],
    ['a taller stage: the area is centred, full width', { width: 225, height: 900 }, { left: -287.5, top: 225, width: 800, height: 450 }],
    ['a stage of no size yet', { width: 0, height: 0 }, null],
  ])('%s', (_n, stage, want) => {
    expect(cropPlacement(stage, picture, tall)).toEqual(want);
  });
});

describe('the drawn picture', () => {
  it.each([
    ['pillarboxed', { width: 200, height: 100 }, { width: 100, height: 100 }, { left: 50, top: 0, width: 100, height: 100 }],
    ['letterboxed', { width: 100, height: 200 }, { width: 100, height: 50 }, { left: 0, top: 75, width: 100, height: 50 }],
    ['no size yet', { width: 100, height: 100 }, null, null],
  ])('%s', (_n, box, picture, want) => {
    expect(drawnPicture(box, picture)).toEqual(want);
  });
});

describe('the remote pointer', () => {
  it.each([
    ['visible, user never moved', true, 1000, null, true],
    ['hidden on the far side', false, 1000, null, false],
    ['user moved 399 ms ago', true, 1399, 1000, false],
    ['user moved 400 ms ago', true, 1400, 1000, true],
  ])('%s', (_n, visible, now, moved, want) => {
    expect(pointerShown(visible, now, moved)).toBe(want);
  });
});

describe('the click echo', () => {
  let marks: (EchoMark | null)[];
  let echo: ClickEcho;
  beforeEach(() => {
    vi.useFakeTimers();
    marks = [];
    echo = new ClickEcho({ now: () => Date.now(), onChange: (m) => marks.push(m) });
  });
  afterEach(() => {
    echo.dispose();
    vi.useRealTimers();
  });

  it.each([
    // [case, window shown, touch, frames presented at (ms after show), fade starts at, fade ms]
    ['desktop: fades after 350 ms over 220 ms', false, false, [], 350, 220],
    ['touch: fades after 500 ms', false, true, [], 500, 220],
    ['window with a frame 120 ms after: fades at 350 ms', true, false, [130], 350, 220],
    ['window whose frames all came too early: waits for a late one', true, false, [50, 119, 600], 600, 220],
    ['window with no frame by 350 ms: fades on the first one after', true, false, [420], 420, 220],
  ])('%s', (_n, windowShown, touch, frames, fadeAt, fadeMs) => {
    const t0 = Date.now();
    for (const f of frames) setTimeout(() => echo.framePresented(t0 + f), f);
    echo.show(10, 20, windowShown, touch);
    expect(echo.mark).toEqual({ x: 10, y: 20, fadeMs: null });
    vi.advanceTimersByTime(fadeAt - 1);
    expect(echo.mark).toEqual({ x: 10, y: 20, fadeMs: null });
    vi.advanceTimersByTime(1);
    expect(echo.mark).toEqual({ x: 10, y: 20, fadeMs });
    vi.advanceTimersByTime(fadeMs - 1);
    expect(echo.mark).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(echo.mark).toBeNull();
  });

  it('hiding at once fades over 120 ms, and a new show starts over', () => {
    echo.show(1, 1, false);
    vi.advanceTimersByTime(100);
    echo.hide();
    expect(echo.mark?.fadeMs).toBe(120);
    vi.advanceTimersByTime(120);
    expect(echo.mark).toBeNull();
    echo.show(5, 5, false);
    vi.advanceTimersByTime(349);
    expect(echo.mark).toEqual({ x: 5, y: 5, fadeMs: null });
  });

  it('a move after the show moves the mark and restarts its hold', () => {
    echo.show(1, 1, false);
    vi.advanceTimersByTime(300);
    echo.show(2, 2, false);
    vi.advanceTimersByTime(300);
    expect(echo.mark).toEqual({ x: 2, y: 2, fadeMs: null });
    vi.advanceTimersByTime(50);
    expect(echo.mark?.fadeMs).toBe(220);
  });
});
