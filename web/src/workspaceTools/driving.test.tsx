import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { DrivingBar, type DrivingBarViewerCallbacks } from './DrivingBar';
import { giveBackSteps, isGiveBackShortcut, type ControlHandle } from './driving';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the give-back sequence', () => {
  const tail = [
    { kind: 'send', message: { kind: 'driving', on: false } },
    { kind: 'release', reason: 'give_back' },
    { kind: 'send', message: { kind: 'control_release' } },
  ];
  it.each([
    ['no fit', null, tail],
    ['a fitted window 7', 7, [{ kind: 'send', message: { kind: 'fit_restore', window: 7 } }, ...tail]],
    ['the largest window id', 4_294_967_295, [{ kind: 'send', message: { kind: 'fit_restore', window: 4_294_967_295 } }, ...tail]],
    ['window 0, the whole desktop', 0, tail],
    ['a window id past 32 bits', 4_294_967_296, tail],
    ['a fractional id', 1.5, tail],
  ])('%s', (_what, fitted, want) => expect(giveBackSteps(fitted)).toEqual(want));

  it('hands another reason to the release', () => expect(giveBackSteps(null, 'window_closed')[1]).toEqual({ kind: 'release', reason: 'window_closed' }));
});

describe('the give-back shortcut', () => {
  const key = (mods: string, code = 'KeyG') => ({ code, ctrlKey: mods.includes('c'), altKey: mods.includes('a'), shiftKey: mods.includes('s'), metaKey: mods.includes('m') });
  it.each([
    ['Ctrl+Alt+G on Linux', key('ca'), false, false],
    ['Ctrl+Alt+Shift+G on Linux', key('cas'), false, true],
    ['Ctrl+Alt+Shift+Meta+G on Linux', key('casm'), false, false],
    ['Ctrl+Alt+Shift+H on Linux', key('cas', 'KeyH'), false, false],
    ['Alt+Shift+G on Linux', key('as'), false, false],
    ['⌃⌥⌘G on a Mac', key('cam'), true, true],
    ['⌃⌥⌘⇧G on a Mac', key('cams'), true, false],
    ['Ctrl+Alt+Shift+G on a Mac', key('cas'), true, false],
  ])('%s', (_what, event, mac, want) => expect(isGiveBackShortcut(event, mac)).toBe(want));
});

function handle(windows = [{ id: 7, app: 'Code', title: 'main.ts', width: 800, height: 600 }], selected = 7) {
  const log: unknown[] = [];
  const h: ControlHandle = {
    send: (m) => void log.push(m),
    release: (reason) => void log.push({ release: reason }),
    selected: () => selected,
    windows: () => windows,
  };
  return { h, log };
}

function mount(opts: { driving?: boolean; video?: boolean; selected?: number; onPoint?: boolean } = {}) {
  const { h, log } = handle(undefined, opts.selected ?? 7);
  const controlRef = createRef<ControlHandle | null>() as { current: ControlHandle | null };
  controlRef.current = h;
  const calls = { takeOver: vi.fn(), giveBack: vi.fn(), point: vi.fn() };
  let viewer!: DrivingBarViewerCallbacks;
  const stageKeys = vi.fn();
  const ui = (driving: boolean) => (
    <DrivingBar
      agentName="Scout"
      driving={driving}
      mac={false}
      onTakeOver={calls.takeOver}
      onGiveBack={calls.giveBack}
      onPoint={opts.onPoint === false ? undefined : calls.point}
      controlRef={controlRef}
    >
      {(cb) => {
        viewer = cb;
        return (
          <div data-desktop-stage tabIndex={0} onKeyDown={stageKeys}>
            {opts.video !== false && <video />}
          </div>
        );
      }}
    </DrivingBar>
  );
  const view = render(ui(opts.driving ?? false));
  return { ...view, log, calls, stageKeys, viewer: () => viewer, drive: (on: boolean) => view.rerender(ui(on)) };
}

const status = () => document.querySelector('[data-driving-status]')!;

describe('the driving bar', () => {
  it('says it drives once live, fits 16:9 as 1.778, ignores the bounds, and gives back in order', () => {
    const m = mount();
    expect(status().className).toContain('is-watching');
    // Before the screen shows, the viewer's panel speaks; the bar claims no watching.
    expect(status().textContent).toBe('');
    act(() => m.viewer().onLive(true));
    expect(status().textContent).toBe('Watching Scout’s computer · nothing you do reaches it');
    m.drive(true);
    expect(m.log).toEqual([{ kind: 'driving', on: true }]);
    expect(status().className).toContain('is-unconfirmed');
    expect(status().textContent).toBe('You’re driving · Scout can still act');
    act(() => m.viewer().onDriving(true));
    expect(status().className).toContain('is-confirmed');
    expect(status().textContent).toBe('You’re driving · Scout’s mouse and keys wait for you');

    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 1000, right: 1000, bottom: 1000, x: 0, y: 0, toJSON: () => ({}) });
    m.log.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Fit window to this pane' }));
    expect(m.log).toEqual([{ kind: 'fit', window: 7, aspect: 1 }]);
    expect((screen.getByRole('button', { name: 'Fitted' }) as HTMLButtonElement).disabled).toBe(true);

    m.log.length = 0;
    m.drive(false);
    expect(m.log).toEqual([{ kind: 'fit_restore', window: 7 }, { kind: 'driving', on: false }, { release: 'give_back' }, { kind: 'control_release' }]);
    expect(status().className).toContain('is-watching');
  });

  it.each([
    [0.2, null],
    [5, null],
    [16 / 9, 1.778],
  ])('asks to fit an aspect of %d: %s', (aspect, sent) => {
    const m = mount({ driving: true });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: aspect * 500, height: 500, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: 'Fit window to this pane' }));
    expect(m.log.filter((x) => (x as { kind?: string }).kind === 'fit')).toEqual(sent === null ? [] : [{ kind: 'fit', window: 7, aspect: sent }]);
  });

  it('fits nothing while the whole desktop is shown', () => {
    const m = mount({ driving: true, selected: 0 });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 800, height: 500, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: 'Fit window to this pane' }));
    expect(m.log).toEqual([]);
  });

  it('shows the lost state and gives back when the grant goes', () => {
    const m = mount({ driving: true });
    act(() => m.viewer().onControlGranted(true));
    expect(m.log).toEqual([{ kind: 'driving', on: true }]);
    act(() => m.viewer().onControlGranted(false));
    expect(m.calls.giveBack).toHaveBeenCalledTimes(1);
    m.drive(false);
    expect(status().className).toContain('is-lost');
    expect(status().textContent).toBe('Someone else took control. Take over again when you’re ready.');
    expect(screen.getByRole('button', { name: 'Take over again' })).toBeTruthy();
  });

  it('takes the shortcut from inside the remote stage, and only while driving', () => {
    const m = mount();
    const stage = document.querySelector<HTMLElement>('[data-desktop-stage]')!;
    const shortcut = { code: 'KeyG', ctrlKey: true, altKey: true, shiftKey: true };
    fireEvent.keyDown(stage, shortcut);
    expect(m.calls.giveBack).not.toHaveBeenCalled();
    m.drive(true);
    fireEvent.keyDown(stage, { code: 'KeyG', ctrlKey: true, altKey: true });
    expect(m.calls.giveBack).not.toHaveBeenCalled();
    expect(m.stageKeys).toHaveBeenCalledTimes(2);
    const swallowed = !fireEvent.keyDown(stage, shortcut);
    expect(swallowed).toBe(true);
    expect(m.calls.giveBack).toHaveBeenCalledTimes(1);
    expect(m.stageKeys).toHaveBeenCalledTimes(2);
  });

  it('gives back when it goes away while driving', () => {
    const m = mount({ driving: true });
    m.unmount();
    expect(m.calls.giveBack).toHaveBeenCalledTimes(1);
  });

  it('takes over and focuses the stage 60 ms later; a view that may not control cannot', () => {
    vi.useFakeTimers();
    const m = mount();
    const stage = document.querySelector<HTMLElement>('[data-desktop-stage]')!;
    fireEvent.click(screen.getByRole('button', { name: 'Take over' }));
    expect(m.calls.takeOver).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(59));
    expect(document.activeElement).not.toBe(stage);
    act(() => void vi.advanceTimersByTime(1));
    expect(document.activeElement).toBe(stage);
    act(() => m.viewer().onControlAllowed(false));
    const take = screen.getByRole('button', { name: 'Take over' }) as HTMLButtonElement;
    expect(take.disabled).toBe(true);
    expect(take.title).toBe('This view can watch but not control');
  });
});

describe('pointing', () => {
  // A 1600 × 1000 picture in a 1000 × 1000 overlay: 1000 × 625, with bars of 187.5 above and below.
  function pointAtScreen(video = true) {
    const m = mount({ video });
    const v = document.querySelector('video');
    if (v) {
      Object.defineProperty(v, 'videoWidth', { value: 1600 });
      Object.defineProperty(v, 'videoHeight', { value: 1000 });
    }
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 1000, right: 1000, bottom: 1000, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: 'Point' }));
    expect(status().className).toContain('is-pointing');
    return { m, overlay: screen.getByRole('application', { name: "Click the spot you mean on Scout's screen" }) };
  }

  it.each([
    ['the bar above a letter-boxed picture', 500, 100],
    ['the bar below it', 500, 900],
  ])('ignores a click on %s', (_what, x, y) => {
    const { overlay } = pointAtScreen();
    fireEvent.click(overlay, { clientX: x, clientY: y });
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('ignores every click around a view without a video', () => {
    const { overlay } = pointAtScreen(false);
    fireEvent.click(overlay, { clientX: 500, clientY: 500 });
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('sends a trimmed note with the spot and its window, never a blank one', () => {
    const { m, overlay } = pointAtScreen();
    fireEvent.click(overlay, { clientX: 100, clientY: 500 });
    const field = screen.getByRole('textbox', { name: 'Tell Scout what to do here' });
    const form = field.closest('form')!;
    // 150 to the left of the spot would be off the pane: 8 from the edge instead.
    expect([form.style.left, form.style.top]).toEqual(['8px', '518px']);
    const sendButton = screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(sendButton.disabled).toBe(true);
    fireEvent.submit(form);
    expect(m.calls.point).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  click Save  ' } });
    fireEvent.submit(form);
    expect(m.calls.point).toHaveBeenCalledWith('click Save', { nx: 0.1, ny: 0.5, window: 7, windowTitle: 'main.ts', app: 'Code' });
    expect(status().className).toContain('is-watching');
  });

  it('Escape in the note drops the spot', () => {
    const { overlay } = pointAtScreen();
    fireEvent.click(overlay, { clientX: 500, clientY: 500 });
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByText('Click the spot you mean')).toBeTruthy();
  });
});
