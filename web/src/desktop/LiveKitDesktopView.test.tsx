// The viewer component in a document: the plain status where the engine has
// no WebRTC, and a scripted publisher's screen turning live and taking input.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { FakeRoom, FakeTrack } from './fakePublisher';
import LiveKitDesktopView, { type DesktopControl } from './LiveKitDesktopView';
import { NO_WEBRTC_STATUS } from './roomPort';
import { STALL_MS } from './viewer';

const REPLY = { url: 'wss://media.test', token: 'tok', input_enabled: true };

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

beforeEach(() => {
  fake.reset();
  fake.answers({ livekit_token: REPLY, desktop_recovery: {} });
  vi.spyOn(HTMLVideoElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('without WebRTC', () => {
  it('says so plainly and asks for no token', async () => {
    expect(typeof (globalThis as { RTCPeerConnection?: unknown }).RTCPeerConnection).toBe('undefined');
    render(<LiveKitDesktopView agentId="agent-1" />);
    await flush();
    expect(screen.getByRole('status').textContent).toBe(NO_WEBRTC_STATUS);
    expect(fake.calls).toEqual([]);
  });
});

describe('with a scripted publisher', () => {
  function mount() {
    const rooms: FakeRoom[] = [];
    const onLive = vi.fn();
    render(
      <LiveKitDesktopView
        agentId="agent-1"
        onLive={onLive}
        rooms={(o) => {
          const r = new FakeRoom(o);
          rooms.push(r);
          return r;
        }}
      />,
    );
    return { rooms, onLive };
  }

  it('shows the track live, and a click and a key reach the publisher alone', async () => {
    const { rooms, onLive } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => {
      rooms[0]!.join('publisher', track);
      rooms[0]!.join('someone-else');
    });
    act(() => track.draw(100, 100));
    expect(screen.getByText(/Desktop · live · H264/)).toBeTruthy();
    expect(onLive).toHaveBeenLastCalledWith(true);
    const video = document.querySelector('video')!;
    fireEvent.mouseDown(video, { button: 0, clientX: 100, clientY: 50 });
    fireEvent.mouseUp(video, { button: 0, clientX: 100, clientY: 50 });
    const stage = screen.getByRole('application', { name: 'Interactive remote desktop pixel surface' });
    fireEvent.keyDown(stage, { key: 'a', code: 'KeyA' });
    fireEvent.keyUp(stage, { key: 'a', code: 'KeyA' });
    const input = rooms[0]!.sent.filter((s) => s.message.kind === 'mouse' || s.message.kind === 'key');
    expect(input.map((s) => [s.message.kind, s.message.action, s.to])).toEqual([
      ['mouse', 'down', ['publisher']],
      ['mouse', 'up', ['publisher']],
      ['key', 'down', ['publisher']],
      ['key', 'up', ['publisher']],
    ]);
    expect(input[0]!.message).toMatchObject({ nx: 0.5, ny: 0.5, button: 0 });
  });

  it('a file dropped on the picture goes to the publisher, though the drops were offered before the first frame', async () => {
    fake.answer('file_drop_manifest', { items: [{ path: 'notes.txt', size: 4, dir: false, source: '/drop/notes.txt' }], totalBytes: 4, skipped: 0 });
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => {
      const pub = rooms[0]!.join('publisher', track);
      rooms[0]!.say(pub, { type: 'publisher_status', files: { protocol: 'v1', drop: true } });
    });
    act(() => track.draw(100, 100));
    expect(document.querySelector('[data-desktop-drop-zone="active"]')).toBeTruthy();
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    act(() => fake.fire('window://drag-drop', { type: 'drop', paths: ['/drop/notes.txt'], position: { x: 100, y: 50 } }));
    await flush();
    expect(screen.queryByText('Drop onto the desktop picture itself.')).toBeNull();
    expect(rooms[0]!.kinds('file_drop_begin').map((s) => [s.message.nx, s.message.ny, s.to])).toEqual([[0.5, 0.5, ['publisher']]]);
  });

  it('a wheel step and a tap on the picture reach the publisher, and the wheel does not scroll the page', async () => {
    vi.useFakeTimers();
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    const video = document.querySelector('video')!;
    const wheel = new WheelEvent('wheel', { deltaY: 3, deltaMode: 1, clientX: 100, clientY: 50, cancelable: true });
    act(() => void video.dispatchEvent(wheel));
    expect(wheel.defaultPrevented).toBe(true);
    act(() => void vi.advanceTimersByTime(30));
    expect(rooms[0]!.kinds('scroll').map((s) => s.message)).toEqual([{ kind: 'scroll', dx: 0, dy: 120, nx: 0.5, ny: 0.5 }]);
    fireEvent.touchStart(video, { touches: [{ identifier: 1, clientX: 100, clientY: 50 }] });
    fireEvent.touchEnd(video, { touches: [] });
    expect(rooms[0]!.kinds('mouse').map((s) => [s.message.action, s.message.button, s.message.nx, s.message.ny])).toEqual([
      ['down', 0, 0.5, 0.5],
      ['up', 0, 0.5, 0.5],
    ]);
  });

  it('the status line’s buttons paste the clipboard, open the accessible controls and expand the view', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { readText: async () => 'hello' }, configurable: true });
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => {
      const pub = rooms[0]!.join('publisher', track);
      rooms[0]!.say(pub, { type: 'windows', windows: [], paste_text: true });
    });
    act(() => track.draw(100, 100));
    const paste = screen.getByRole<HTMLButtonElement>('button', { name: 'Paste text' });
    expect(paste.disabled).toBe(false);
    fireEvent.click(paste);
    await flush();
    expect(rooms[0]!.kinds('paste').map((s) => s.message.text)).toEqual(['hello']);
    fireEvent.click(screen.getByRole('button', { name: 'Accessible controls' }));
    expect(screen.getByRole('button', { name: 'Hide accessible controls' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Expand remote desktop' }));
    expect(screen.getByRole('button', { name: 'Exit remote desktop full screen' })).toBeTruthy();
  });

  it('a press on the bars beside the picture sends nothing', async () => {
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    fireEvent.mouseDown(document.querySelector('video')!, { button: 0, clientX: 10, clientY: 50 });
    expect(rooms[0]!.kinds('mouse')).toEqual([]);
  });

  it('a silent publisher ends in the recovery panel, and reconnecting starts a new attempt', async () => {
    vi.useFakeTimers();
    const { rooms } = mount();
    await flush();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STALL_MS);
    });
    expect(screen.getByText(/screen unavailable/)).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'The screen hasn’t connected' })).toBeTruthy();
    expect(fake.callsOf('desktop_recovery')).toEqual([{ agentId: 'agent-1', body: null }]);
    fireEvent.click(screen.getByRole('button', { name: 'Reconnect screen' }));
    await flush();
    expect(fake.callsOf('livekit_token').length).toBe(2);
    expect(rooms.length).toBe(2);
    expect(rooms[0]!.connected).toBe(false);
  });

  it('a host view makes no screen checks', async () => {
    vi.useFakeTimers();
    fake.answer('livekit_host_token', REPLY);
    render(<LiveKitDesktopView agentId="" hostId="h1" rooms={(o) => new FakeRoom(o)} />);
    await flush();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STALL_MS);
    });
    expect(screen.getByText(/screen unavailable/)).toBeTruthy();
    expect(fake.callsOf('desktop_recovery')).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Restore screen…' })).toBeNull();
  });

  it('tells the host of control and driving, and hands it a handle that sends to the publisher until it goes', async () => {
    const rooms: FakeRoom[] = [];
    const onControlAllowed = vi.fn();
    const onControlGranted = vi.fn();
    const onDriving = vi.fn();
    const controlRef = createRef<DesktopControl | null>();
    const view = render(
      <LiveKitDesktopView
        agentId="agent-1"
        controlRef={controlRef}
        onControlAllowed={onControlAllowed}
        onControlGranted={onControlGranted}
        onDriving={onDriving}
        rooms={(o) => {
          const r = new FakeRoom(o);
          rooms.push(r);
          return r;
        }}
      />,
    );
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => {
      const pub = rooms[0]!.join('publisher', track);
      rooms[0]!.say(pub, { type: 'windows', windows: [{ id: 3, app: 'Editor', title: 'notes' }] });
      rooms[0]!.say(pub, { type: 'control_status', granted: true });
      rooms[0]!.say(pub, { type: 'driving_status', on: true });
    });
    expect(onControlAllowed).toHaveBeenLastCalledWith(true);
    expect(onControlGranted).toHaveBeenLastCalledWith(true);
    expect(onDriving).toHaveBeenLastCalledWith(true);
    controlRef.current!.send({ kind: 'caps', pointer: 1 });
    expect(rooms[0]!.kinds('caps').map((s) => s.to)).toEqual([['publisher']]);
    expect(controlRef.current!.windows()).toEqual([{ id: 3, app: 'Editor', title: 'notes', width: 0, height: 0 }]);
    view.unmount();
    expect(controlRef.current).toBeNull();
  });

  it('reports the viewer’s presence as it changes, and the empty presence when it goes', async () => {
    const rooms: FakeRoom[] = [];
    const onViewerChange = vi.fn();
    const view = render(
      <LiveKitDesktopView
        agentId="agent-1"
        onViewerChange={onViewerChange}
        rooms={(o) => {
          const r = new FakeRoom(o);
          rooms.push(r);
          return r;
        }}
      />,
    );
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    expect(onViewerChange).toHaveBeenLastCalledWith({ window_id: 0, screen_connected: true, human_controlling: false, interaction_seq: 0 });
    const stage = screen.getByRole('application');
    act(() => stage.focus());
    expect(onViewerChange).toHaveBeenLastCalledWith({ window_id: 0, screen_connected: true, human_controlling: true, interaction_seq: 0 });
    fireEvent.keyDown(stage, { key: 'a', code: 'KeyA' });
    expect(onViewerChange).toHaveBeenLastCalledWith(expect.objectContaining({ interaction_seq: 1 }));
    view.unmount();
    expect(onViewerChange).toHaveBeenLastCalledWith({ window_id: 0, screen_connected: false, human_controlling: false, interaction_seq: 0 });
    expect(rooms[0]!.kinds('release_all').at(-1)?.message.reason).toBe('viewer_closed');
  });

  it('switching to another application while Shift is held releases Shift, then everything', async () => {
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    const stage = screen.getByRole('application');
    fireEvent.keyDown(stage, { key: 'Shift', code: 'ShiftLeft' });
    fireEvent.keyDown(stage, { key: 'Shift', code: 'ShiftLeft' });
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(rooms[0]!.sent.filter((s) => s.message.kind === 'key' || s.message.kind === 'release_all').map((s) => s.message)).toEqual([
      { kind: 'key', action: 'down', key: 'Shift', code: 'ShiftLeft' },
      { kind: 'key', action: 'up', key: 'Shift', code: 'ShiftLeft' },
      { kind: 'release_all', reason: 'window_blur' },
    ]);
  });

  it('a press marks the picture with the echo, which fades after 350 ms over 220 ms', async () => {
    vi.useFakeTimers();
    const { rooms } = mount();
    await flush();
    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    const video = document.querySelector('video')!;
    expect(video.style.cursor).toBe('none');
    fireEvent.mouseDown(video, { button: 0, clientX: 100, clientY: 50 });
    const mark = () => document.querySelector('[data-click-echo]')?.getAttribute('data-click-echo') ?? null;
    expect(mark()).toBe('shown');
    act(() => void vi.advanceTimersByTime(349));
    expect(mark()).toBe('shown');
    act(() => void vi.advanceTimersByTime(1));
    expect(mark()).toBe('fading');
    act(() => void vi.advanceTimersByTime(220));
    expect(mark()).toBeNull();
    fireEvent.mouseMove(video, { clientX: 100, clientY: 50 });
    expect(mark()).toBe('shown');
    fireEvent.mouseMove(video, { clientX: 10, clientY: 50 });
    expect(mark()).toBe('fading');
    act(() => void vi.advanceTimersByTime(120));
    expect(mark()).toBeNull();
  });

  async function targetMount(extra: {
    cursor?: string;
    fitToWindow?: boolean;
    onVideoSize?: (w: number, h: number) => void;
    onSourceChange?: (s: unknown) => void;
    onActivity?: (p: unknown) => void;
  }) {
    const rooms: FakeRoom[] = [];
    render(
      <LiveKitDesktopView
        agentId="agent-1"
        initialWindow={4}
        {...extra}
        rooms={(o) => {
          const r = new FakeRoom(o);
          rooms.push(r);
          return r;
        }}
      />,
    );
    await flush();
    const room = rooms[0]!;
    const track = new FakeTrack('TR_4');
    let p!: ReturnType<FakeRoom['join']>;
    act(() => {
      p = room.join('publisher');
      room.publish(p, track, 'desktop-target-v1');
      room.say(p, { type: 'windows', windows: [{ id: 4, app: 'Editor', title: 'notes', width: 450, height: 900 }] });
      room.say(p, { type: 'capture_target', protocol: 1, window: 4, track_sid: 'TR_4', generation: 1, ...(extra.cursor ? { cursor: extra.cursor } : {}) });
    });
    act(() => track.draw(1600, 900));
    return { room, p, track };
  }

  it.each([
    ['reports the picture as it is', false, [1600, 900], null],
    ['with fitToWindow reports and shows only the window’s area', true, [450, 900], 'window'],
  ])('%s', async (_n, fitToWindow, size, crop) => {
    vi.spyOn(HTMLDivElement.prototype, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 225, height: 450, right: 225, bottom: 450, x: 0, y: 0, toJSON: () => ({}) });
    const onVideoSize = vi.fn();
    await targetMount({ fitToWindow, onVideoSize });
    expect(onVideoSize).toHaveBeenLastCalledWith(...size);
    const video = document.querySelector('video')!;
    expect(video.getAttribute('data-desktop-crop')).toBe(crop);
    // The 450×900 window in the middle of the 1600×900 picture fills the 225×450 stage.
    if (crop) expect([video.style.left, video.style.top, video.style.width, video.style.height]).toEqual(['-287.5px', '0px', '800px', '450px']);
  });

  it('tells the host the chosen window as the source, with the window’s own size', async () => {
    const onSourceChange = vi.fn();
    await targetMount({ onSourceChange });
    expect(onSourceChange).toHaveBeenLastCalledWith({ kind: 'window', id: 4, label: 'notes', width: 450, height: 900, aspect: 0.5 });
  });

  it('with a window shown the echo waits for a presented frame that can carry the press, then fades', async () => {
    vi.useFakeTimers();
    await targetMount({});
    const video = document.querySelector('video')!;
    const frames: ((now: number) => void)[] = [];
    Object.assign(video, { requestVideoFrameCallback: (cb: (now: number) => void) => frames.push(cb), cancelVideoFrameCallback: () => undefined });
    const present = (now: number) => act(() => frames.shift()?.(now));
    const mark = () => document.querySelector('[data-click-echo]')?.getAttribute('data-click-echo') ?? null;
    fireEvent.mouseDown(video, { button: 0, clientX: 100, clientY: 50 });
    act(() => void vi.advanceTimersByTime(1000));
    expect(mark()).toBe('shown');
    // A frame from before the press cannot show its effect.
    present(-1);
    expect(mark()).toBe('shown');
    present(Number.MAX_SAFE_INTEGER);
    expect(mark()).toBe('fading');
  });

  it('hides the picture while the capture target names another window, and shows it with the chosen window’s frame', async () => {
    const { room, p, track } = await targetMount({});
    const hidden = () => document.querySelector('video')!.hasAttribute('data-desktop-hidden');
    expect(hidden()).toBe(false);
    act(() => room.say(p, { type: 'capture_target', protocol: 1, window: 5, track_sid: 'TR_5', generation: 2 }));
    expect(hidden()).toBe(true);
    act(() => room.say(p, { type: 'capture_target', protocol: 1, window: 4, track_sid: 'TR_4', generation: 3 }));
    expect(hidden()).toBe(true);
    act(() => track.draw(1600, 900));
    expect(hidden()).toBe(false);
  });

  it('draws the remote pointer, hides it for 400 ms after the user’s own move, and reports it', async () => {
    vi.useFakeTimers();
    const onActivity = vi.fn();
    const { room, p } = await targetMount({ onActivity });
    act(() => room.say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_4', generation: 1, serial: 1, visible: true, x: 0.5, y: 0.5 }));
    const drawn = () => document.querySelector<HTMLElement>('[data-remote-pointer]');
    expect(drawn()?.getAttribute('data-remote-pointer')).toBe('arrow');
    // The 1600×900 picture is drawn 177.8×100 in the middle of the 200×100 element.
    expect(parseFloat(drawn()!.style.left)).toBeCloseTo(100 - 1, 1);
    expect(parseFloat(drawn()!.style.top)).toBeCloseTo(50 - 1, 1);
    expect(onActivity).toHaveBeenLastCalledWith({ nx: 0.5, ny: 0.5, kind: 'pointer' });
    fireEvent.mouseMove(document.querySelector('video')!, { clientX: 100, clientY: 50 });
    expect(drawn()).toBeNull();
    act(() => void vi.advanceTimersByTime(399));
    expect(drawn()).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(drawn()).not.toBeNull();
    act(() => room.say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_4', generation: 1, serial: 1, visible: false }));
    expect(drawn()).toBeNull();
  });

  it('in local-cursor mode the user’s cursor takes the remote shape and no echo is drawn', async () => {
    const { room, p } = await targetMount({ cursor: 'local' });
    act(() => {
      room.say(p, { type: 'pointer_shape', protocol: 1, serial: 2, shape: 'grab' });
      room.say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_4', generation: 1, serial: 2, visible: true, x: 0.5, y: 0.5 });
    });
    const video = document.querySelector('video')!;
    expect(video.style.cursor).toBe('grab');
    fireEvent.mouseDown(video, { button: 0, clientX: 100, clientY: 50 });
    expect(room.kinds('mouse').length).toBe(1);
    expect(document.querySelector('[data-click-echo]')).toBeNull();
  });

  it('draws an image pointer with its hot spot on the point', async () => {
    const { room, p } = await targetMount({});
    act(() => {
      room.say(p, { type: 'pointer_shape', protocol: 1, serial: 3, image: 'iVBORw0KGgo=', w: 16, h: 16, hot_x: 4, hot_y: 6 });
      room.say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_4', generation: 1, serial: 3, visible: true, x: 0, y: 1 });
    });
    const img = document.querySelector<HTMLImageElement>('[data-remote-pointer="image"]')!;
    expect(img.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    // The picture's bottom left corner sits at (11.1, 100) in the 200×100 element.
    expect(parseFloat(img.style.left)).toBeCloseTo(100 - 1600 / 9 / 2 - 4, 1);
    expect(parseFloat(img.style.top)).toBeCloseTo(100 - 6, 1);
  });
});

describe('in the reveal chrome', () => {
  it('draws the status and the extras in the pill, which stays out until live and then hides', async () => {
    vi.useFakeTimers();
    const rooms: FakeRoom[] = [];
    render(
      <LiveKitDesktopView
        agentId="agent-1"
        chrome="reveal"
        revealExtras={<button type="button">extra</button>}
        rooms={(o) => {
          const r = new FakeRoom(o);
          rooms.push(r);
          return r;
        }}
      />,
    );
    await flush();
    const pill = screen.getByRole('toolbar', { name: 'Agent computer controls' });
    const status = () => pill.querySelector('[data-desktop-status]')!;
    expect(status().textContent).toBe('waiting for desktop…');
    expect(status().getAttribute('data-state')).toBe('connecting');
    expect(screen.queryByText(/^Desktop · /)).toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(pill.getAttribute('data-revealed')).toBe('true');

    const track = new FakeTrack('TR_1');
    act(() => rooms[0]!.join('publisher', track));
    act(() => track.draw(100, 100));
    expect(status().textContent).toBe('Click to control');
    expect(status().getAttribute('data-state')).toBe('idle');
    // The first 2600 ms are long gone; the pill goes once the pointer is away from the top.
    const stage = screen.getByRole('application');
    fireEvent.mouseMove(stage, { clientY: 300 });
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect(pill.getAttribute('data-revealed')).toBe('false');
    fireEvent.mouseMove(stage, { clientY: 4 });
    expect(pill.getAttribute('data-revealed')).toBe('true');

    act(() => stage.focus());
    expect(status().textContent).toBe('Controlling');
    expect(status().getAttribute('data-state')).toBe('controlling');
    // Keys on the pill's own controls are the page's, not the remote computer's.
    fireEvent.keyDown(screen.getByRole('button', { name: 'extra' }), { key: 'Enter', code: 'Enter' });
    expect(rooms[0]!.kinds('key')).toEqual([]);
  });
});
