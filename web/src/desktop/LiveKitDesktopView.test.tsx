// The viewer component in a document: the plain status where the engine has
// no WebRTC, and a scripted publisher's screen turning live and taking input.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { FakeRoom, FakeTrack } from './fakePublisher';
import LiveKitDesktopView from './LiveKitDesktopView';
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
