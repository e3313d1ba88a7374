import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ControlHandle } from './driving';
import { TouchStage, type TouchStageViewerCallbacks } from './TouchStage';
import { cameraTransform, effectiveZoom, followsActivity, INITIAL_CAMERA, isTrackpadTap, keyRowMessages, trackpadMove, WatchGestures, type Camera } from './touchStage';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the camera', () => {
  it.each([
    ['follow on a phone', { mode: 'follow', zoom: 1 }, false, 'phone', 2.2],
    ['follow on a spread layout', { mode: 'follow', zoom: 1 }, false, 'spread', 1.5],
    ['follow zoomed past the floor', { mode: 'follow', zoom: 3 }, false, 'phone', 3],
    ['the whole screen', { mode: 'whole', zoom: 1 }, false, 'phone', 1],
    ['driving', { mode: 'follow', zoom: 1.2 }, true, 'phone', 1.2],
  ] as const)('effective zoom, %s: %d', (_what, camera, driving, layout, want) => expect(effectiveZoom(camera, driving, layout)).toBe(want));

  const wide = { width: 1000, height: 625 };
  const video = { width: 1600, height: 1000 };
  it.each([
    ['no live video', { live: false, zoom: 2, stage: wide, video, nx: 0.5, ny: 0.5 }, null],
    ['a zoom of 1.001', { live: true, zoom: 1.001, stage: wide, video, nx: 0.5, ny: 0.5 }, null],
    ['an empty stage', { live: true, zoom: 2, stage: { width: 0, height: 0 }, video, nx: 0.5, ny: 0.5 }, null],
    ['twice, on the centre', { live: true, zoom: 2, stage: wide, video, nx: 0.5, ny: 0.5 }, { tx: -500, ty: -312.5, z: 2 }],
    ['twice, at the top-left corner', { live: true, zoom: 2, stage: wide, video, nx: 0, ny: 0 }, { tx: 0, ty: 0, z: 2 }],
    ['twice, past the bottom-right corner', { live: true, zoom: 2, stage: wide, video, nx: 1.5, ny: 1 }, { tx: -1000, ty: -625, z: 2 }],
    // Letter-boxed in a square stage: 1.5 times the 625-high picture still fits, so it stays centred down.
    ['a letter-boxed picture', { live: true, zoom: 1.5, stage: { width: 1000, height: 1000 }, video, nx: 0, ny: 0 }, { tx: 0, ty: -250, z: 1.5 }],
    ['a zoom past 8 is held', { live: true, zoom: 20, stage: wide, video, nx: 0.5, ny: 0.5 }, { tx: -3500, ty: -2187.5, z: 8 }],
    ['an unknown video is 16:10', { live: true, zoom: 2, stage: wide, video: null, nx: 0.5, ny: 0.5 }, { tx: -500, ty: -312.5, z: 2 }],
  ])('%s', (_what, input, want) => expect(cameraTransform(input)).toEqual(want));

  it.each([
    ['a new point', INITIAL_CAMERA, { nx: 0.7, ny: 0.5 }, false, 0, true],
    ['while driving', INITIAL_CAMERA, { nx: 0.7, ny: 0.5 }, true, 0, false],
    ['within the hold-off', { ...INITIAL_CAMERA, holdUntil: 8000 }, { nx: 0.7, ny: 0.5 }, false, 7999, false],
    ['a change of 0.003', INITIAL_CAMERA, { nx: 0.503, ny: 0.5 }, false, 0, false],
    ['a change of 0.004 down', INITIAL_CAMERA, { nx: 0.5, ny: 0.504 }, false, 0, true],
  ])('follows %s: %s', (_what, camera, point, driving, now, want) => expect(followsActivity(camera, point, driving, now)).toBe(want));
});

describe('watching with fingers', () => {
  // A 1000 × 625 stage showing a 16:10 picture edge to edge; a 1000 × 1000 one letter-boxes it.
  function setup(over: Partial<Camera> = {}, opts: { pointing?: boolean; stage?: { width: number; height: number }; layoutZoom?: number } = {}) {
    let camera: Camera = { ...INITIAL_CAMERA, ...over };
    let now = 1000;
    const stage = opts.stage ?? { width: 1000, height: 625 };
    const pointTap = vi.fn();
    const g = new WatchGestures({
      camera: () => camera,
      setCamera: (c) => void (camera = c),
      stage: () => stage,
      zoom: () => effectiveZoom(camera, false, 'phone'),
      videoAt: (x, y) => {
        const ch = (stage.width * 10) / 16;
        const oy = (stage.height - ch) / 2;
        const ny = (y - oy) / ch;
        return ny < 0 || ny > 1 ? null : { nx: x / stage.width, ny };
      },
      pointing: () => !!opts.pointing,
      pointTap,
      now: () => now,
    });
    const tap = (x: number, y: number) => {
      g.down(1, x, y);
      g.up(1, x, y);
    };
    return { g, tap, pointTap, camera: () => camera, later: (ms: number) => (now += ms) };
  }

  it.each([
    ['spread to 250 px', 250, 2.5],
    ['spread to 500 px', 500, 4],
    ['pinched to 50 px', 50, 1],
  ])('a pinch from 100 px %s zooms to %d and shows the whole screen', (_what, to, zoom) => {
    const s = setup();
    s.g.down(1, 400, 300);
    s.g.down(2, 500, 300);
    s.g.move(2, 400 + to, 300);
    expect(s.camera()).toMatchObject({ zoom, mode: 'whole' });
    s.g.up(2, 400 + to, 300);
    s.g.up(1, 400, 300);
    expect(s.camera().zoom).toBe(zoom);
  });

  it('a drag looks around against the finger and holds the camera off for 8 s', () => {
    const s = setup();
    s.g.down(1, 500, 300);
    s.g.move(1, 720, 300);
    // 220 px over a 1000 px stage at 2.2 times: a tenth of the picture.
    expect(s.camera().nx).toBeCloseTo(0.4, 10);
    expect(s.camera().ny).toBe(0.5);
    expect(s.camera().holdUntil).toBe(1000 + 8000);
    s.g.up(1, 720, 300);
    expect(s.camera().mode).toBe('follow');
  });

  it('a drag of 2 px is still a tap, and moves nothing', () => {
    const s = setup({ mode: 'whole', zoom: 2 });
    s.g.down(1, 500, 300);
    s.g.move(1, 502, 300);
    s.g.up(1, 502, 300);
    expect(s.camera()).toMatchObject({ nx: 0.5, ny: 0.5, holdUntil: 0 });
  });

  it('a drag with nothing enlarged moves nothing', () => {
    const s = setup({ mode: 'whole', zoom: 1 });
    s.g.down(1, 500, 300);
    s.g.move(1, 700, 300);
    expect(s.camera()).toMatchObject({ nx: 0.5, holdUntil: 0 });
  });

  it('a double tap zooms to 2.4 around the tapped point; a second one returns to 1', () => {
    const s = setup();
    s.tap(250, 312.5);
    s.later(300);
    s.tap(250, 312.5);
    expect(s.camera()).toEqual({ mode: 'whole', zoom: 2.4, nx: 0.25, ny: 0.5, holdUntil: 1300 + 8000 });
    s.later(1000);
    s.tap(750, 312.5);
    s.later(100);
    s.tap(750, 312.5);
    expect(s.camera()).toMatchObject({ mode: 'whole', zoom: 1, nx: 0.75 });
  });

  it('taps 320 ms apart are no double tap, nor is one outside the picture', () => {
    const s = setup({}, { stage: { width: 1000, height: 1000 } });
    s.tap(500, 500);
    s.later(320);
    s.tap(500, 500);
    expect(s.camera().zoom).toBe(1);
    s.later(100);
    // The bar above the picture: no tap, so the next one is a first tap again.
    s.tap(500, 50);
    s.later(100);
    s.tap(500, 500);
    expect(s.camera().zoom).toBe(2.4);
  });

  it('a tap while pointing marks the spot', () => {
    const s = setup({}, { pointing: true });
    s.tap(100, 62.5);
    expect(s.pointTap).toHaveBeenCalledWith(100, 62.5, { nx: 0.1, ny: 0.1 });
    expect(s.camera().zoom).toBe(1);
  });
});

describe('keys and trackpad', () => {
  it.each([
    ['tab with ⌘ held', 'Tab', ['Meta'], ['down Meta MetaLeft', 'down Tab Tab', 'up Tab Tab', 'up Meta MetaLeft']],
    ['esc alone', 'Escape', [], ['down Escape Escape', 'up Escape Escape']],
    [
      '⏎ with ⌃ and ⇧',
      'Enter',
      ['Control', 'Shift'],
      ['down Control ControlLeft', 'down Shift ShiftLeft', 'down Enter Enter', 'up Enter Enter', 'up Shift ShiftLeft', 'up Control ControlLeft'],
    ],
  ])('%s', (_what, key, held, want) => expect(keyRowMessages(key, held).map((m) => `${m.action} ${m.key} ${m.code}`)).toEqual(want));

  it.each([
    ['700 px right crosses the whole width', { nx: 0, ny: 0.5 }, 700, 0, { nx: 1, ny: 0.5 }],
    ['440 px up crosses the whole height', { nx: 0.5, ny: 1 }, 0, -440, { nx: 0.5, ny: 0 }],
    ['past the edge is held', { nx: 0.9, ny: 0.5 }, 700, 0, { nx: 1, ny: 0.5 }],
  ])('trackpad: %s', (_what, from, dx, dy, want) => expect(trackpadMove(from, dx, dy)).toEqual(want));

  it.each([
    [3, 350, true],
    [3.1, 100, false],
    [0, 351, false],
  ])('a trackpad touch moving %d px for %d ms is a tap: %s', (d, ms, want) => expect(isTrackpadTap(d, ms)).toBe(want));
});

class FakePointerEvent extends MouseEvent {
  pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
}

describe('the touch stage', () => {
  beforeEach(() => vi.stubGlobal('PointerEvent', FakePointerEvent));

  function mount(p: { driving?: boolean; canDrive?: boolean; layout?: 'phone' | 'spread' } = {}) {
    const log: string[] = [];
    const h: ControlHandle = {
      send: (m, reliable = true) => void log.push(`${JSON.stringify(m)}${reliable ? '' : ' lossy'}`),
      release: (r) => void log.push(`release ${r}`),
      selected: () => 0,
      windows: () => [],
    };
    const calls = { takeOver: vi.fn(), giveBack: vi.fn(), point: vi.fn() };
    let cb!: TouchStageViewerCallbacks;
    const ui = (driving: boolean) => (
      <TouchStage
        agentName="Scout"
        driving={driving}
        canDrive={p.canDrive ?? true}
        layout={p.layout}
        onTakeOver={calls.takeOver}
        onGiveBack={calls.giveBack}
        onPoint={calls.point}
        controlRef={{ current: h }}
      >
        {(c) => {
          cb = c;
          return <video />;
        }}
      </TouchStage>
    );
    const view = render(ui(p.driving ?? false));
    return { log, calls, cb: () => cb, drive: (on: boolean) => view.rerender(ui(on)) };
  }

  it('enlarges the live screen 2.2 times in follow mode on a phone, and not in the whole-screen mode', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 625, right: 1000, bottom: 625, x: 0, y: 0, toJSON: () => ({}) });
    const m = mount();
    const camera = document.querySelector<HTMLElement>('[data-camera]')!;
    expect(camera.style.transform).toBe('');
    act(() => m.cb().onLive(true));
    expect(camera.style.transform).toBe('translate(-600px, -375px) scale(2.2)');
    expect(screen.getByText('Following Scout')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Whole screen' }));
    expect(camera.style.transform).toBe('');
  });

  it('a double tap on an enlarged screen zooms around the picture point under the finger', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 625, right: 1000, bottom: 625, x: 0, y: 0, toJSON: () => ({}) });
    const m = mount();
    act(() => m.cb().onLive(true));
    const layer = screen.getByRole('application', { name: 'Watching. Double-tap to zoom, drag to look around.' });
    for (let i = 0; i < 2; i++) {
      fireEvent.pointerDown(layer, { clientX: 0, clientY: 0, pointerId: 1 });
      fireEvent.pointerUp(layer, { clientX: 0, clientY: 0, pointerId: 1 });
    }
    // At 2.2 times around the centre the stage's corner shows the picture at (600, 375) / 2.2;
    // 2.4 times around that point puts it at 500 − 600 / 2.2 × 2.4 across.
    const [tx, ty, z] = document
      .querySelector<HTMLElement>('[data-camera]')!
      .style.transform.match(/-?[\d.]+/g)!
      .map(Number);
    expect(z).toBe(2.4);
    expect(tx).toBeCloseTo(500 - (600 / 2.2) * 2.4, 6);
    expect(ty).toBeCloseTo(312.5 - (375 / 2.2) * 2.4, 6);
  });

  it('sends ⌘ and tab around each other and lets go of the ⌘ toggle', () => {
    const m = mount({ driving: true });
    m.log.length = 0;
    const command = screen.getByRole('button', { name: 'Command' });
    fireEvent.click(command);
    expect(command.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Tab' }));
    expect(m.log).toEqual([
      '{"kind":"key","action":"down","key":"Meta","code":"MetaLeft"}',
      '{"kind":"key","action":"down","key":"Tab","code":"Tab"}',
      '{"kind":"key","action":"up","key":"Tab","code":"Tab"}',
      '{"kind":"key","action":"up","key":"Meta","code":"MetaLeft"}',
    ]);
    expect(command.getAttribute('aria-pressed')).toBe('false');
  });

  it('slides the trackpad pointer by 700 px a width and clicks where it is on a tap', () => {
    const m = mount({ driving: true, layout: 'spread' });
    const pad = screen.getByRole('application', { name: 'Trackpad: slide to move, tap to click' });
    m.log.length = 0;
    fireEvent.pointerDown(pad, { clientX: 0, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(pad, { clientX: 350, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(pad, { clientX: 700, clientY: 100, pointerId: 1 });
    fireEvent.pointerUp(pad, { clientX: 700, clientY: 100, pointerId: 1 });
    // From the middle, 350 px is half the width: the right edge; the next 350 px are held there.
    expect(m.log).toEqual(['{"kind":"mouse","action":"move","button":0,"nx":1,"ny":0.5} lossy', '{"kind":"mouse","action":"move","button":0,"nx":1,"ny":0.5} lossy']);
    m.log.length = 0;
    fireEvent.pointerDown(pad, { clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerUp(pad, { clientX: 12, clientY: 11, pointerId: 1 });
    expect(m.log).toEqual(['{"kind":"mouse","action":"down","button":0,"nx":1,"ny":0.5}', '{"kind":"mouse","action":"up","button":0,"nx":1,"ny":0.5}']);
  });

  it('cannot take over a view that may only watch, and gives back when the grant goes', () => {
    const watchOnly = mount({ canDrive: false });
    const take = screen.getByRole('button', { name: 'Take over' }) as HTMLButtonElement;
    expect(take.disabled).toBe(true);
    expect(take.title).toBe('This view can watch but not control');
    cleanup();
    const m = mount({ driving: true });
    act(() => m.cb().onControlGranted(false));
    expect(m.calls.giveBack).toHaveBeenCalledTimes(1);
    m.drive(false);
    expect(screen.getByText('Someone else took control')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Take over again' })).toBeTruthy();
    expect(watchOnly.calls.takeOver).not.toHaveBeenCalled();
  });
});
