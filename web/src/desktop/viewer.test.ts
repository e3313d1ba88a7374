// The viewer's connection logic driven through the scripted publisher: token
// retries, publisher choice, both watchdogs and the H.264 fallback, capture
// targets, and where every input message goes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { FakeRoom, FakeSink, FakeTrack } from './fakePublisher';
import { advertisedCodecs, CODEC_MS, DesktopViewer, STALL_MS, TOKEN_RETRY_MS, tokenFailure, type ViewerOptions } from './viewer';

const REPLY = { url: 'wss://media.test', token: 'tok', diagnostic_id: 'd1', input_enabled: true, codec: 'h264', publisher_count: 1 };

interface Harness {
  viewer: DesktopViewer;
  rooms: FakeRoom[];
  sink: FakeSink;
  room(): FakeRoom;
}

function harness(over: Partial<ViewerOptions> = {}): Harness {
  const rooms: FakeRoom[] = [];
  const sink = new FakeSink();
  let clock = 0;
  const viewer = new DesktopViewer({
    invoke,
    agentId: 'agent-1',
    rooms: (o) => {
      const r = new FakeRoom(o);
      rooms.push(r);
      return r;
    },
    sink,
    codecs: () => ['av1', 'h264'],
    nextFrame: (run) => queueMicrotask(run),
    now: () => (clock += 1),
    ...over,
  });
  return { viewer, rooms, sink, room: () => rooms.at(-1)! };
}

async function flush(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

/** Connects a viewer to a room in which one publisher shows an H.264 screen that has drawn. */
async function liveViewer(over: Partial<ViewerOptions> = {}) {
  const h = harness(over);
  const track = new FakeTrack('TR_1');
  void h.viewer.start();
  await flush();
  const pub = h.room().join('publisher', track);
  track.draw();
  return { ...h, track, pub };
}

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
  fake.answers({ livekit_token: REPLY, livekit_fallback: null, livekit_diagnostics: null, livekit_host_token: REPLY, livekit_host_fallback: null, livekit_host_diagnostics: null });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('token requests', () => {
  it('advertises the codecs and creates the room with adaptive stream and dynacast', async () => {
    const h = harness();
    await h.viewer.start();
    expect(fake.callsOf('livekit_token')).toEqual([{ agentId: 'agent-1', videoCodecs: ['av1', 'h264'] }]);
    expect(h.room().options).toEqual({ adaptiveStream: true, dynacast: true });
    expect(h.room().connectedWith).toEqual({ url: 'wss://media.test', token: 'tok' });
    expect(h.viewer.state.status).toBe('waiting for desktop…');
    expect(h.room().kinds('list').length).toBe(1);
    expect(h.room().kinds('keyframe').length).toBe(1);
  });

  it('retries a retryable failure every two seconds and connects after it clears', async () => {
    const retry = { code: 'warming', reason: 'host warming up', retryable: true };
    const h = harness();
    // What the status said when each try was made.
    const seen: string[] = [];
    const note = (fail: boolean) => () => {
      seen.push(h.viewer.state.status);
      return fail ? Promise.reject(retry) : REPLY;
    };
    fake.answerInTurn('livekit_token', note(true), note(true), note(false));
    const done = h.viewer.start();
    await flush();
    await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MS - 1);
    expect(fake.callsOf('livekit_token').length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MS);
    await done;
    expect(seen).toEqual(['connecting…', 'desktop unavailable: host warming up; repairing…', 'desktop unavailable: host warming up; repairing…']);
    expect(h.viewer.state.status).toBe('waiting for desktop…');
  });

  it('gives up after the fifteenth retryable failure', async () => {
    fake.fail('livekit_token', { code: 'x', reason: 'still busy', retryable: true });
    const h = harness();
    const done = h.viewer.start();
    for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MS);
    await done;
    expect(fake.callsOf('livekit_token').length).toBe(15);
    expect(h.viewer.state).toMatchObject({ status: 'desktop unavailable: still busy', stalled: true });
    expect(h.rooms.length).toBe(0);
  });

  it.each([
    ['a final structured error', { code: 'gone', reason: 'agent offline', retryable: false }, 'desktop unavailable: agent offline'],
    ['a retryable flag that is not exactly true', { code: 'gone', reason: 'maybe', retryable: 'yes' }, 'desktop unavailable: maybe'],
    ['a plain text', '  Not connected to agent-1.  ', 'desktop unavailable: Not connected to agent-1.'],
    ['an empty text', '   ', 'desktop unavailable'],
    ['garbage', 42, 'desktop unavailable: 42'],
  ])('does not retry %s', async (_name, error, status) => {
    fake.fail('livekit_token', error);
    const h = harness();
    await h.viewer.start();
    await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MS * 3);
    expect(fake.callsOf('livekit_token').length).toBe(1);
    expect(h.viewer.state.status).toBe(status);
  });

  it('a reply without a room address fails the attempt as a connection error', async () => {
    fake.answer('livekit_token', { token: 'tok', diagnostic_id: 'd1' });
    const h = harness();
    await h.viewer.start();
    expect(h.viewer.state.status).toMatch(/^desktop unavailable: /);
    expect(h.viewer.state.stalled).toBe(true);
    await flush();
    expect(fake.callsOf('livekit_diagnostics').map((c) => c.payload)).toContainEqual(expect.objectContaining({ phase: 'disconnected', reason: 'client_error' }));
  });

  it('a host view uses only the host commands', async () => {
    fake.answer('livekit_host_token', { ...REPLY, codec: 'av1' });
    const h = harness({ hostId: 'host/1' });
    void h.viewer.start();
    await flush();
    h.room().join('publisher', new FakeTrack('TR_A'), 'screen', 'video/AV1');
    await vi.advanceTimersByTimeAsync(CODEC_MS);
    expect(fake.calls.map((c) => c.cmd).every((c) => c.startsWith('livekit_host_'))).toBe(true);
    expect(fake.callsOf('livekit_host_token')[0]).toEqual({ hostId: 'host/1', videoCodecs: ['av1', 'h264'] });
    expect(fake.callsOf('livekit_host_fallback')).toEqual([{ hostId: 'host/1' }]);
  });

  it('a token that arrives after teardown connects nothing', async () => {
    let answer: (v: unknown) => void = () => undefined;
    fake.answer('livekit_token', () => new Promise((resolve) => (answer = resolve)));
    const h = harness();
    const done = h.viewer.start();
    await flush();
    h.viewer.stop();
    answer(REPLY);
    await done;
    expect(h.rooms.length).toBe(0);
  });
});

describe('codecs', () => {
  it.each([
    ['h265 and av1', ['video/H265', 'video/AV1', 'video/H264'], false, ['h265', 'av1', 'h264']],
    ['av1 on safari', ['video/AV1'], true, ['h264']],
    ['neither', ['video/VP8', 'video/H264'], false, ['h264']],
  ])('advertises %s', (_n, mimes, safari, want) => {
    expect(advertisedCodecs(() => ({ codecs: mimes.map((mimeType) => ({ mimeType })) }), safari)).toEqual(want);
  });
  it('advertises h264 alone when capabilities cannot be read', () => {
    expect(advertisedCodecs(() => null)).toEqual(['h264']);
    expect(
      advertisedCodecs(() => {
        throw new Error('no');
      }),
    ).toEqual(['h264']);
  });
});

describe('the picture', () => {
  it('turns live on the first frame and labels the codec', async () => {
    const { viewer } = await liveViewer();
    expect(viewer.state).toMatchObject({ status: 'live', stalled: false, codecLabel: 'H264', videoSize: { width: 1280, height: 800 } });
    await flush();
    const phases = fake.callsOf('livekit_diagnostics').map((c) => (c.payload as { phase: string }).phase);
    expect(phases).toEqual(['connected', 'track', 'first_frame']);
  });

  it('a stall of fifteen seconds shows "screen unavailable" and releases input; a late frame still turns live', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const track = new FakeTrack('TR_1');
    h.room().join('publisher', track);
    await vi.advanceTimersByTimeAsync(STALL_MS - 1);
    expect(h.viewer.state.stalled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.viewer.state).toMatchObject({ status: 'screen unavailable', stalled: true });
    expect(h.room().kinds('release_all').at(-1)?.message.reason).toBe('screen_stalled');
    track.draw();
    expect(h.viewer.state).toMatchObject({ status: 'live', stalled: false });
  });

  it('a silent room with no publisher at all ends in "screen unavailable"', async () => {
    const h = harness();
    void h.viewer.start();
    await vi.advanceTimersByTimeAsync(STALL_MS);
    expect(h.viewer.state.status).toBe('screen unavailable');
  });

  it('an AV1 track without a frame falls back to H.264 once per publisher', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher', new FakeTrack('TR_A'), 'screen', 'video/AV1');
    await vi.advanceTimersByTimeAsync(CODEC_MS - 1);
    expect(h.room().kinds('codec')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(
      h
        .room()
        .kinds('codec')
        .map((s) => s.message),
    ).toEqual([{ kind: 'codec', codec: 'h264' }]);
    expect(h.viewer.state.status).toBe('falling back to H.264…');
    expect(fake.callsOf('livekit_fallback')).toEqual([{ agentId: 'agent-1' }]);
    // A second AV1 track of the same publisher asks for nothing more.
    h.room().publish(p, new FakeTrack('TR_B'), 'screen', 'video/AV1');
    await vi.advanceTimersByTimeAsync(CODEC_MS * 2);
    expect(h.room().kinds('codec').length).toBe(1);
    await flush();
    const fallbacks = fake.callsOf('livekit_diagnostics').filter((c) => (c.payload as { phase: string }).phase === 'fallback');
    expect(fallbacks.map((c) => (c.payload as { reason: string }).reason)).toEqual(['decode_timeout']);
  });

  it('an AV1 track that draws in time starts no fallback', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const t = new FakeTrack('TR_A');
    h.room().join('publisher', t, 'screen', 'video/AV1');
    t.draw();
    await vi.advanceTimersByTimeAsync(CODEC_MS * 2);
    expect(h.room().kinds('codec')).toEqual([]);
  });

  it('an H.265 track that was not advertised falls back at once', async () => {
    const h = harness({ codecs: () => ['h264'] });
    void h.viewer.start();
    await flush();
    h.room().join('publisher', new FakeTrack('TR_H'), 'screen', 'video/HEVC');
    expect(h.room().kinds('codec').length).toBe(1);
    await flush();
    expect(fake.callsOf('livekit_diagnostics').map((c) => c.payload)).toContainEqual(expect.objectContaining({ phase: 'fallback', reason: 'codec_not_advertised' }));
  });

  it('a failed AV1 subscription falls back; a failed H.264 one does not', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher');
    h.room().failSubscription(p, 'TR_X', 'video/H264');
    expect(h.room().kinds('codec')).toEqual([]);
    h.room().failSubscription(p, 'TR_X', 'video/AV1');
    expect(h.room().kinds('codec').length).toBe(1);
  });

  it('a new publisher may fall back once more', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const first = h.room().join('first', new FakeTrack('TR_A'), 'screen', 'video/AV1');
    await vi.advanceTimersByTimeAsync(CODEC_MS);
    h.room().leave(first);
    h.room().join('second', new FakeTrack('TR_B'), 'screen', 'video/AV1');
    await vi.advanceTimersByTimeAsync(CODEC_MS);
    expect(h.room().kinds('codec').length).toBe(2);
  });

  it('a frame of a replaced track does not count', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher', new FakeTrack('TR_1'));
    const old = p.pubs[0]!.track;
    const next = new FakeTrack('TR_2');
    h.room().publish(p, next);
    old.draw();
    expect(h.viewer.state.status).toBe('decoding desktop…');
    next.draw();
    expect(h.viewer.state.status).toBe('live');
    expect(h.sink.attached).toBe(next);
  });
});

describe('publishers', () => {
  it('a retired publisher never returns; the newcomer takes over and input is released', async () => {
    const { viewer, room, pub, sink } = await liveViewer();
    room().leave(pub);
    expect(room().kinds('release_all').at(-1)?.message.reason).toBe('publisher_changed');
    const next = new FakeTrack('TR_N');
    room().join('second', next);
    expect(sink.attached).toBe(next);
    expect(viewer.state.publisher).toBe('second');
    // The old identity comes back and publishes: ignored for the rest of the attempt.
    const back = room().join('publisher', new FakeTrack('TR_OLD'));
    room().say(back, { type: 'windows', windows: [{ id: 9 }] });
    expect(sink.attached).toBe(next);
    expect(viewer.state.windows).toEqual([]);
  });

  for (const afterResume of [true, false])
    it(`the room’s own full rejoin${afterResume ? ' after a failed resume' : ''} retires no one: the publisher comes back live`, async () => {
      const { viewer, room, sink } = await liveViewer();
      room().restart(afterResume);
      const again = new FakeTrack('TR_2');
      room().join('publisher', again);
      room().reconnected();
      again.draw();
      expect(sink.attached).toBe(again);
      expect(viewer.state).toMatchObject({ publisher: 'publisher', status: 'live', stalled: false });
    });

  it('a publisher that leaves after the room came back is retired as ever', async () => {
    const { viewer, room, sink } = await liveViewer();
    room().restart(true);
    const again = new FakeTrack('TR_2');
    const back = room().join('publisher', again);
    room().reconnected();
    again.draw();
    room().leave(back);
    room().join('publisher', new FakeTrack('TR_3'));
    expect(sink.attached).not.toBe(again);
    expect(viewer.state.publisher).toBeNull();
  });

  it('a second participant with video is ignored while the publisher stays', async () => {
    const { room, sink, track } = await liveViewer();
    room().join('other-viewer', new FakeTrack('TR_O'));
    expect(sink.attached).toBe(track);
  });

  it('a sender-less status gives its file offer to the publisher chosen within a minute', async () => {
    const h = harness();
    let clock = 0;
    h.viewer = new DesktopViewer({ ...(h.viewer as unknown as { o: ViewerOptions }).o, now: () => clock });
    void h.viewer.start();
    await flush();
    h.room().say(undefined, { type: 'publisher_status', files: { protocol: 'v1', drop: true, drag_out: false } });
    clock = 30_000;
    h.room().join('publisher', new FakeTrack('TR_1'));
    expect(h.viewer.state.filesOffer).toEqual({ drop: true, dragOut: false });

    const late = harness();
    let clock2 = 0;
    late.viewer = new DesktopViewer({ ...(late.viewer as unknown as { o: ViewerOptions }).o, now: () => clock2 });
    void late.viewer.start();
    await flush();
    late.room().say(undefined, { type: 'publisher_status', files: { protocol: 'v1', drop: true } });
    clock2 = 61_000;
    late.room().join('publisher', new FakeTrack('TR_1'));
    expect(late.viewer.state.filesOffer).toBeNull();
  });
});

describe('capture targets', () => {
  async function targetViewer() {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher');
    const t5 = new FakeTrack('TR_5');
    h.room().publish(p, t5, 'desktop-target-v1');
    return { ...h, p, t5 };
  }

  it('shows only the track the target names, and only for the selected window', async () => {
    const { viewer, room, p, t5, sink } = await targetViewer();
    expect(viewer.state.captureMode).toBe(true);
    expect(sink.attached).toBeNull();
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 1 });
    expect(sink.attached).toBe(t5);
    t5.draw();
    expect(viewer.state.status).toBe('live');
  });

  it.each([
    ['generation 0', { generation: 0 }],
    ['a negative window', { window: -1 }],
    ['an empty track id', { track_sid: '' }],
    ['a track id of 129 characters', { track_sid: 'x'.repeat(129) }],
    ['another protocol', { protocol: 2 }],
    ['a fractional generation', { generation: 1.5 }],
    ['an unsafe generation', { generation: 2 ** 53 }],
  ])('ignores a target with %s', async (_n, patch) => {
    const { room, p, sink } = await targetViewer();
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 1, ...patch });
    expect(sink.attached).toBeNull();
  });

  it('refuses an older generation and a conflicting equal one, accepts the same one again', async () => {
    const { viewer, room, p, t5 } = await targetViewer();
    const t7 = new FakeTrack('TR_7');
    room().publish(p, t7, 'desktop-target-v1');
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 5 });
    t5.draw();
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_7', generation: 3 });
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_7', generation: 5 });
    expect(viewer.state.status).toBe('live');
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 5 });
    expect(viewer.state.status).toBe('live');
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_7', generation: 6 });
    expect(viewer.state.status).toBe('decoding desktop…');
    expect(room().kinds('release_all').at(-1)?.message.reason).toBe('capture_changed');
  });

  it('a picked window keeps the old picture until its target draws', async () => {
    const { viewer, room, p, t5, sink } = await targetViewer();
    room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 1 });
    t5.draw();
    room().say(p, { type: 'windows', windows: [{ id: 4, app: 'Editor', title: 'notes', width: 800, height: 600 }] });
    viewer.pickWindow(4);
    expect(room().kinds('select').at(-1)?.message).toEqual({ kind: 'select', window: 4, local_cursor: true });
    expect(viewer.state.status).toBe('decoding desktop…');
    const t4 = new FakeTrack('TR_4');
    room().publish(p, t4, 'desktop-target-v1');
    expect(sink.attached).toBe(t5);
    room().say(p, { type: 'capture_target', protocol: 1, window: 4, track_sid: 'TR_4', generation: 2 });
    expect(sink.attached).toBe(t4);
    t4.draw();
    expect(viewer.state).toMatchObject({ status: 'live', selected: 4, renderedSize: { width: 800, height: 600 } });
  });
});

describe('input', () => {
  it('every input message goes to the publisher alone, reliable except moves', async () => {
    const { viewer, room } = await liveViewer();
    room().join('other-viewer');
    room().say(room().participants[0], { type: 'windows', windows: [], paste_text: true });
    viewer.input.keyDown('a', 'KeyA');
    viewer.input.keyUp('a', 'KeyA');
    viewer.input.mouseDown(0, { nx: 0.25, ny: 0.5 });
    viewer.input.mouseUp(0, null);
    viewer.input.mouseMove({ nx: 0.1, ny: 0.1 });
    await flush();
    viewer.input.wheelBy(0, 1, 1, { nx: 0.5, ny: 0.5 });
    await vi.advanceTimersByTimeAsync(30);
    viewer.paste('hello');
    viewer.pickWindow(0);
    const input = room().sent.filter((s) => ['key', 'mouse', 'scroll', 'paste', 'release_all', 'select'].includes(String(s.message.kind)));
    expect(input.map((s) => s.message.kind)).toEqual(['key', 'key', 'mouse', 'mouse', 'mouse', 'scroll', 'release_all', 'paste', 'select']);
    for (const s of input) expect(s.to).toEqual(['publisher']);
    expect(input.filter((s) => !s.reliable).map((s) => s.message.action)).toEqual(['move']);
    expect(room().sent.find((s) => s.message.kind === 'mouse' && s.message.action === 'up')?.message).toMatchObject({ nx: 0.5, ny: 0.5 });
  });

  it('a held key sends one down however often it repeats', async () => {
    const { viewer, room } = await liveViewer();
    for (let i = 0; i < 5; i++) viewer.input.keyDown('Shift', 'ShiftLeft');
    viewer.input.keyUp('Shift', 'ShiftLeft');
    expect(
      room()
        .kinds('key')
        .map((s) => s.message.action),
    ).toEqual(['down', 'up']);
  });

  it('a hundred moves within a frame send one move with the last position', async () => {
    const { viewer, room } = await liveViewer();
    for (let i = 1; i <= 100; i++) viewer.input.mouseMove({ nx: i / 100, ny: 0.5 });
    await flush();
    expect(
      room()
        .kinds('mouse')
        .map((s) => s.message),
    ).toEqual([{ kind: 'mouse', action: 'move', button: 0, nx: 1, ny: 0.5 }]);
  });

  it('three one-line wheel steps within 30 ms send one scroll of 120 pixels', async () => {
    const { viewer, room } = await liveViewer();
    for (let i = 0; i < 3; i++) viewer.input.wheelBy(0, 1, 1, null);
    await vi.advanceTimersByTimeAsync(30);
    expect(
      room()
        .kinds('scroll')
        .map((s) => s.message),
    ).toEqual([{ kind: 'scroll', dx: 0, dy: 120, nx: 0.5, ny: 0.5 }]);
  });

  it('a press on the black bars sends nothing', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.mouseDown(0, null);
    viewer.input.mouseUp(0, null);
    expect(room().kinds('mouse')).toEqual([]);
  });

  const finger = (y: number) => ({ id: 1, x: 10, y, at: { nx: 0.1, ny: y / 100 } });
  it.each([
    ['a press on the picture', (v: DesktopViewer) => v.input.mouseDown(0, { nx: 0.5, ny: 0.5 })],
    ['a press on the black bars', (v: DesktopViewer) => v.input.mouseDown(0, null)],
    [
      'a touch that starts a drag',
      (v: DesktopViewer) => {
        v.input.touchStart([finger(10)]);
        v.input.touchMove([finger(30)]);
      },
    ],
  ])('%s takes the notice away', async (_n, press) => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, { type: 'input_interrupted' });
    expect(viewer.state.notice).not.toBeNull();
    press(viewer);
    expect(viewer.state.notice).toBeNull();
  });

  it.each([
    ['2,048 bytes', 'a'.repeat(2048), true],
    ['2,049 bytes', 'a'.repeat(2049), false],
    ['2,048 bytes of two-byte characters', 'é'.repeat(1024), true],
    ['2,050 bytes of two-byte characters', 'é'.repeat(1025), false],
    ['a NUL character', 'a\0b', false],
    ['nothing', '', false],
  ])('paste of %s', async (_n, text, sent) => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, { type: 'windows', windows: [], paste_text: true });
    viewer.paste(text);
    if (sent) {
      expect(
        room()
          .sent.slice(-2)
          .map((s) => s.message),
      ).toEqual([
        { kind: 'release_all', reason: 'paste' },
        { kind: 'paste', text },
      ]);
      expect(viewer.state.notice).toBeNull();
    } else {
      expect(room().kinds('paste')).toEqual([]);
      expect(viewer.state.notice).toBe('Paste up to 2 KB of text at a time.');
    }
  });

  it('paste waits for the publisher to allow it', async () => {
    const { viewer, room } = await liveViewer();
    viewer.paste('hi');
    expect(room().kinds('paste')).toEqual([]);
  });

  it('a view-only token sends no input, still lists and asks for key frames', async () => {
    fake.answer('livekit_token', { ...REPLY, input_enabled: false });
    const { viewer, room } = await liveViewer();
    viewer.input.keyDown('a', 'KeyA');
    viewer.input.mouseDown(0, { nx: 0.5, ny: 0.5 });
    viewer.pickWindow(3);
    expect(viewer.state.notice).toBe('View only: you can watch this screen but not change what it shows');
    const kinds = new Set(room().sent.map((s) => s.message.kind));
    expect([...kinds].sort()).toEqual(['keyframe', 'list']);
  });

  it('beforeInput refusing drops the press but never a release', async () => {
    let allow = true;
    const { viewer, room } = await liveViewer({ beforeInput: () => allow });
    viewer.input.keyDown('a', 'KeyA');
    allow = false;
    viewer.input.keyDown('b', 'KeyB');
    viewer.input.keyUp('a', 'KeyA');
    expect(
      room()
        .kinds('key')
        .map((s) => [s.message.key, s.message.action]),
    ).toEqual([
      ['a', 'down'],
      ['a', 'up'],
    ]);
    expect(viewer.state.interactionSeq).toBe(1);
  });

  it('control refused forgets held keys without sending releases', async () => {
    const { viewer, room, pub } = await liveViewer();
    viewer.input.keyDown('a', 'KeyA');
    room().say(pub, { type: 'control_status', granted: false });
    viewer.input.release('stage_blur');
    expect(
      room()
        .kinds('key')
        .map((s) => s.message.action),
    ).toEqual(['down']);
  });

  it('a release sends every held key and button up, then release_all', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.keyDown('Shift', 'ShiftLeft');
    viewer.input.mouseDown(2, { nx: 0.3, ny: 0.3 });
    viewer.input.release('window_blur');
    expect(
      room()
        .sent.slice(-3)
        .map((s) => s.message),
    ).toEqual([
      { kind: 'key', action: 'up', key: 'Shift', code: 'ShiftLeft' },
      { kind: 'mouse', action: 'up', button: 2, nx: 0.5, ny: 0.5 },
      { kind: 'release_all', reason: 'window_blur' },
    ]);
  });
});

describe('hostile packets', () => {
  it.each([
    ['text that is no JSON', 'not json{'],
    ['a JSON array', '[1,2]'],
    ['a JSON number', '7'],
    ['windows that is no list', JSON.stringify({ type: 'windows', windows: 'many' })],
    ['a huge garbage text', 'x'.repeat(200_000)],
    ['a type naming a member every object has', JSON.stringify({ type: '__proto__' })],
    ['a type naming an object’s constructor', JSON.stringify({ type: 'constructor' })],
    ['a type that is no text', JSON.stringify({ type: 7 })],
  ])('ignores %s', async (_n, packet) => {
    const { viewer, room, pub } = await liveViewer();
    const before = viewer.state;
    room().say(pub, packet);
    expect(viewer.state).toEqual(before);
  });
});

describe('diagnostics', () => {
  it('a reply without a diagnostic id sends no record at all', async () => {
    fake.answer('livekit_token', { url: 'wss://m', token: 't' });
    const { room, pub, viewer } = await liveViewer();
    room().leave(pub);
    viewer.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.callsOf('livekit_diagnostics')).toEqual([]);
  });

  it('carries the timings in every later record and the bit rates the publisher announced', async () => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, { type: 'publisher_status', target_bitrate_bps: 4_000_000, pacer_bitrate_bps: -1 });
    viewer.stop();
    await flush();
    const last = fake.callsOf('livekit_diagnostics').at(-1)!.payload as Record<string, unknown>;
    expect(last).toMatchObject({ diagnostic_id: 'd1', phase: 'disconnected', reason: 'viewer_closed', selected_codec: 'h264', publisher_count: 1, target_bitrate_bps: 4_000_000 });
    expect(last.pacer_bitrate_bps).toBeUndefined();
    for (const k of ['token_ms', 'connect_ms', 'track_ms', 'first_frame_ms']) expect(typeof last[k]).toBe('number');
  });
});

describe('token failure text', () => {
  it('an Error gives its message', () => {
    expect(tokenFailure(new Error(' boom '))).toEqual({ message: 'desktop unavailable: boom', retryable: false });
  });
});

describe('files on the stage', () => {
  async function filesViewer(over: Partial<ViewerOptions> = {}) {
    const h = await liveViewer({ inShell: true, agentName: 'Scout', ...over });
    h.room().say(h.pub, { type: 'publisher_status', files: { protocol: 'v1', drop: true, drag_out: true } });
    return h;
  }

  it('a dropped file goes to the publisher in chunks on the files topic', async () => {
    fake.answers({ file_drop_manifest: { items: [{ path: 'a.txt', size: 3, dir: false, source: '/tmp/a.txt' }], totalBytes: 3, skipped: 0 }, file_drop_read: new Uint8Array([1, 2, 3]) });
    const { viewer, room, pub } = await filesViewer();
    expect(viewer.dropZone).toBe(true);
    viewer.dropAt({ nx: 0.5, ny: 0.5 });
    await flush();
    const begin = room().kinds('file_drop_begin')[0]!;
    expect(begin.to).toEqual(['publisher']);
    room().say(pub, { type: 'file_drop_status', id: begin.message.id, state: 'accepted' });
    await flush();
    expect(room().streams.map((s) => [s.topic, s.to, s.chunks.length, s.closed])).toEqual([['corvane.files.v1', ['publisher'], 1, true]]);
    room().say(pub, { type: 'file_drop_status', id: begin.message.id, state: 'delivered' });
    await flush();
    expect(viewer.state.fileNotice).toEqual({ tone: 'done', text: 'Dropped a.txt on Scout’s computer.' });
    await vi.advanceTimersByTimeAsync(3500);
    expect(viewer.state.fileNotice).toBeNull();
  });

  it.each([
    ['beside the picture', {}, null, 'Drop onto the desktop picture itself.'],
    ['on a view-only screen', { reply: { ...REPLY, input_enabled: false } }, { nx: 0.5, ny: 0.5 }, 'This screen is view only, so files can’t be dropped on it.'],
    ['while watching only', { interactionEnabled: () => false }, { nx: 0.5, ny: 0.5 }, 'Take control of the desktop to drop files on it.'],
  ])('a drop %s shows its error and sends nothing', async (_n, o, at, text) => {
    const { reply, ...over } = o as { reply?: unknown } & Partial<ViewerOptions>;
    if (reply) fake.answer('livekit_token', reply);
    const { viewer, room } = await filesViewer(over);
    viewer.dropAt(at);
    expect(viewer.state.fileNotice).toEqual({ tone: 'error', text });
    expect(room().kinds('file_drop_begin')).toEqual([]);
    expect(fake.callsOf('file_drop_manifest')).toEqual([]);
  });

  it('outside the shell the stage is no drop zone', async () => {
    const { viewer } = await filesViewer({ inShell: false });
    expect(viewer.dropZone).toBe(false);
  });
});

describe('the remote pointer', () => {
  it('takes the cached shape of the pointer’s serial for the shown target only', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher');
    const t = new FakeTrack('TR_5');
    h.room().publish(p, t, 'desktop-target-v1');
    h.room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 2, cursor: 'local' });
    t.draw();
    h.room().say(p, { type: 'pointer_shape', protocol: 1, serial: 4, shape: 'grab' });
    h.room().say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_5', generation: 1, serial: 4, visible: true, x: 0.5, y: 0.5 });
    expect(h.viewer.state.cursor).toBe('default');
    h.room().say(p, { type: 'pointer', protocol: 1, track_sid: 'TR_5', generation: 2, serial: 4, visible: true, x: 0.5, y: 0.5 });
    expect(h.viewer.state).toMatchObject({ cursor: 'grab', localCursor: true });
    h.room().say(p, { type: 'pointer_shape', protocol: 1, serial: 4, shape: 'text' });
    expect(h.viewer.state.cursor).toBe('text');
    expect(h.viewer.state.remotePointer).toEqual({ x: 0.5, y: 0.5, visible: true, shape: { kind: 'named', cursor: 'text' } });
  });

  async function pointing() {
    const h = harness();
    void h.viewer.start();
    await flush();
    const p = h.room().join('publisher');
    const t = new FakeTrack('TR_5');
    h.room().publish(p, t, 'desktop-target-v1');
    h.room().say(p, { type: 'capture_target', protocol: 1, window: 0, track_sid: 'TR_5', generation: 2 });
    t.draw();
    const at = { type: 'pointer', protocol: 1, track_sid: 'TR_5', generation: 2, serial: 1, visible: true, x: 0.25, y: 0.75 };
    h.room().say(p, at);
    expect(h.viewer.state.remotePointer).toMatchObject({ x: 0.25, y: 0.75, visible: true });
    return { ...h, p, at };
  }

  it.each([
    ['another generation hides it', { generation: 3 }, null],
    ['another track hides it', { track_sid: 'TR_9' }, null],
    ['a hidden pointer keeps its place, not drawn', { visible: false, x: undefined, y: undefined }, { x: 0.25, y: 0.75, visible: false }],
    ['a position beyond the picture is ignored', { x: 1.5 }, { x: 0.25, y: 0.75, visible: true }],
    ['a moved pointer moves', { x: 0.5, y: 0 }, { x: 0.5, y: 0, visible: true }],
  ])('%s', async (_n, patch, want) => {
    const { viewer, room, p, at } = await pointing();
    room().say(p, { ...at, ...patch });
    if (want === null) expect(viewer.state.remotePointer).toBeNull();
    else expect(viewer.state.remotePointer).toMatchObject(want);
  });

  it('picking another window hides it and resets the cursor', async () => {
    const { viewer, room, p } = await pointing();
    room().say(p, { type: 'windows', windows: [{ id: 4, title: 'notes', width: 800, height: 600 }] });
    viewer.pickWindow(4);
    expect(viewer.state).toMatchObject({ remotePointer: null, cursor: 'default' });
  });
});

describe('accessible controls', () => {
  async function withWindow() {
    const h = await liveViewer();
    h.room().say(h.pub, { type: 'windows', windows: [{ id: 4, app: 'Editor', title: 'notes' }] });
    return h;
  }
  const snapshot = (window: number) => ({
    type: 'semantic_snapshot',
    protocol: 1,
    generation: 9,
    truncated: false,
    target: { window },
    nodes: [{ id: 'n1', parent: null, name: 'Save', role: 'button', actions: ['press'], states: [] }],
  });

  it('with the whole desktop selected asks for nothing', async () => {
    const { viewer, room } = await withWindow();
    viewer.toggleAccessibleControls();
    expect(viewer.state.pane).toEqual({ open: true, snapshot: null, status: 'Select one app window first; whole-desktop accessibility is intentionally unavailable.' });
    expect(room().kinds('semantic_subscribe')).toEqual([]);
  });

  it('subscribes for the selected window, shows its snapshot, runs an action and subscribes again', async () => {
    const { viewer, room, pub } = await withWindow();
    viewer.pickWindow(4);
    viewer.toggleAccessibleControls();
    expect(
      room()
        .kinds('semantic_subscribe')
        .map((s) => [s.message, s.to]),
    ).toEqual([[{ kind: 'semantic_subscribe', protocol: 1, window: 4 }, ['publisher']]]);
    room().say(pub, snapshot(7));
    expect(viewer.state.pane.snapshot).toBeNull();
    room().say(pub, snapshot(4));
    expect(viewer.state.pane.status).toBe('Accessible controls ready for 1 elements.');
    viewer.activateNode(viewer.state.pane.snapshot!.nodes[0]!);
    expect(viewer.state.pane.status).toBe('press requested for Save.');
    expect(room().kinds('semantic_action').at(-1)?.message).toEqual({ kind: 'semantic_action', protocol: 1, generation: 9, node: 'n1', action: 'press' });
    room().say(pub, { type: 'semantic_action_result', protocol: 1, ok: true });
    expect(room().kinds('semantic_subscribe').length).toBe(2);
    viewer.pickWindow(0);
    expect(viewer.state.pane).toMatchObject({ open: false, status: 'Target changed. Reopen accessible controls for the selected window.' });
    expect(room().kinds('semantic_release').length).toBe(1);
  });
});

describe('agent feedback', () => {
  const feedback = (over: Record<string, unknown> = {}) => ({
    type: 'agent_feedback',
    origin: 'agent',
    window: 0,
    event: 'click',
    generation: 1,
    expires_at_ms: Date.now() + 1000,
    nx: 0.2,
    ny: 0.3,
    track_sid: 'TR_1',
    ...over,
  });

  it('shows a fresh click on the shown window until it expires', async () => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, feedback());
    expect(viewer.state.agentFeedback).toEqual({ event: 'click', nx: 0.2, ny: 0.3, generation: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(viewer.state.agentFeedback).toBeNull();
  });

  it.each([
    ['expiring 2,500 ms ahead', { expiresIn: 2500 }],
    ['already expired', { expiresIn: 0 }],
    ['for another window', { window: 3 }],
    ['from something else than the agent', { origin: 'user' }],
    ['for another track', { track_sid: 'TR_9' }],
    ['a click without a position', { nx: undefined }],
    ['an unknown event', { event: 'dance' }],
  ])('ignores feedback %s', async (_n, over) => {
    const { viewer, room, pub } = await liveViewer();
    const { expiresIn, ...rest } = over as { expiresIn?: number };
    room().say(pub, feedback(expiresIn === undefined ? rest : { ...rest, expires_at_ms: Date.now() + expiresIn }));
    expect(viewer.state.agentFeedback).toBeNull();
  });

  it('keeps the newest generation; a browser step needs no position', async () => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, feedback({ generation: 5 }));
    room().say(pub, feedback({ generation: 4, nx: 0.9 }));
    expect(viewer.state.agentFeedback?.nx).toBe(0.2);
    room().say(pub, feedback({ generation: 6, event: 'browser_step', nx: undefined, ny: undefined }));
    expect(viewer.state.agentFeedback).toEqual({ event: 'browser_step', nx: null, ny: null, generation: 6 });
  });
});

describe('touch', () => {
  const pt = (id: number, x: number, y: number) => ({ id, x, y, at: { nx: x / 100, ny: y / 100 } });
  const mouse = (room: FakeRoom) => room.kinds('mouse').map((s) => [s.message.action, s.message.button, s.message.nx, s.message.ny]);

  it('a touch held still for 500 ms sends a secondary click and no main click on release', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.touchStart([pt(1, 50, 50)]);
    await vi.advanceTimersByTimeAsync(499);
    expect(room().kinds('mouse')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    viewer.input.touchEnd([]);
    expect(mouse(room())).toEqual([
      ['down', 2, 0.5, 0.5],
      ['up', 2, 0.5, 0.5],
    ]);
  });

  it('a quick tap is a main click', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.touchStart([pt(1, 20, 30)]);
    viewer.input.touchEnd([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(mouse(room())).toEqual([
      ['down', 0, 0.2, 0.3],
      ['up', 0, 0.2, 0.3],
    ]);
  });

  it('a touch moved 9 pixels becomes a drag that presses at the start point', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.touchStart([pt(1, 10, 10)]);
    viewer.input.touchMove([pt(1, 10, 18)]);
    expect(room().kinds('mouse')).toEqual([]);
    viewer.input.touchMove([pt(1, 10, 19)]);
    await flush();
    viewer.input.touchEnd([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(mouse(room())).toEqual([
      ['down', 0, 0.1, 0.1],
      ['move', 0, 0.1, 0.19],
      ['up', 0, 0.1, 0.19],
    ]);
  });

  it('a two-finger swipe of 10 pixels upwards scrolls by 20', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.touchStart([pt(1, 40, 50)]);
    viewer.input.touchStart([pt(1, 40, 50), pt(2, 60, 50)]);
    viewer.input.touchMove([pt(1, 40, 40), pt(2, 60, 40)], { nx: 0.5, ny: 0.4 });
    viewer.input.touchEnd([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(
      room()
        .kinds('scroll')
        .map((s) => s.message),
    ).toEqual([{ kind: 'scroll', dx: 0, dy: 20, nx: 0.5, ny: 0.4 }]);
    expect(room().kinds('mouse')).toEqual([]);
  });

  it('a touch while the view is not interactive does nothing', async () => {
    const h = harness();
    void h.viewer.start();
    await flush();
    h.viewer.input.touchStart([pt(1, 50, 50)]);
    await vi.advanceTimersByTimeAsync(1000);
    h.viewer.input.touchEnd([]);
    expect(h.room().kinds('mouse')).toEqual([]);
  });
});

describe('publisher messages', () => {
  it('answers a windows message with caps, allows paste and applies the initial window once', async () => {
    const { viewer, room, pub } = await liveViewer({ initialWindow: 4 });
    room().say(pub, { type: 'windows', windows: [{ id: 3 }], caps: 1 });
    expect(room().kinds('select')).toEqual([]);
    room().say(pub, { type: 'windows', windows: [{ id: 3 }, { id: 4, title: 'notes', width: 800, height: 600 }], paste_text: true, pointer: 1 });
    room().say(pub, { type: 'windows', windows: [{ id: 4 }] });
    expect(
      room()
        .kinds('caps')
        .map((s) => s.message),
    ).toEqual([
      { kind: 'caps', pointer: 1, targets: 1 },
      { kind: 'caps', pointer: 1, targets: 1 },
    ]);
    expect(
      room()
        .kinds('select')
        .map((s) => s.message),
    ).toEqual([{ kind: 'select', window: 4, local_cursor: true }]);
    expect(viewer.state).toMatchObject({ selected: 4, pasteAllowed: false });
  });

  it.each([
    ['black_window', 'That window isn’t drawing on the remote computer. Try again in a moment, or use Desktop.'],
    ['gone', 'That window couldn’t be shown, so the previous view stays.'],
  ])('a failed switch to the selected window (%s) goes back with its notice', async (reason, notice) => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, { type: 'windows', windows: [{ id: 4 }] });
    viewer.pickWindow(4);
    room().say(pub, { type: 'capture_switch_failed', window: 9, reason });
    expect(viewer.state.selected).toBe(4);
    room().say(pub, { type: 'capture_switch_failed', window: 4, reason });
    expect(viewer.state).toMatchObject({ selected: 0, notice });
  });

  it('an interrupted input releases everything and asks for a new gesture', async () => {
    const { viewer, room, pub } = await liveViewer();
    viewer.input.mouseDown(0, { nx: 0.5, ny: 0.5 });
    room().say(pub, { type: 'input_interrupted' });
    expect(
      room()
        .sent.slice(-2)
        .map((s) => s.message),
    ).toEqual([
      { kind: 'mouse', action: 'up', button: 0, nx: 0.5, ny: 0.5 },
      { kind: 'release_all', reason: 'input_interrupted' },
    ]);
    expect(viewer.state.notice).toBe('Input interrupted. Begin a new gesture.');
  });

  it('missing input permission on the far side makes the view not interactive', async () => {
    const { viewer, room, pub } = await liveViewer();
    room().say(pub, { type: 'input_status', accessibility: 'no' });
    expect(viewer.interactive).toBe(true);
    room().say(pub, { type: 'input_status', accessibility: false });
    expect(viewer.interactive).toBe(false);
    expect(room().kinds('release_all').at(-1)?.message.reason).toBe('input_unavailable');
    viewer.input.keyDown('a', 'KeyA');
    expect(room().kinds('key')).toEqual([]);
  });

  it('the room dropping shows "disconnected" and forgets held input without sending', async () => {
    const { viewer, room } = await liveViewer();
    viewer.input.keyDown('a', 'KeyA');
    room().drop();
    expect(viewer.state).toMatchObject({ status: 'disconnected', stalled: true });
    // Were the key still held, a later release would send its key up.
    room().connected = true;
    viewer.input.release('x');
    expect(room().kinds('key').length).toBe(1);
  });

  it('reconnecting re-arms the watchdog and a reconnection attaches the track again', async () => {
    const { viewer, room, track, sink } = await liveViewer();
    room().reconnecting();
    expect(viewer.state.status).toBe('reconnecting…');
    expect(room().kinds('release_all').at(-1)?.message.reason).toBe('network_reconnect');
    room().reconnected();
    expect(sink.attached).toBe(track);
    track.draw();
    expect(viewer.state.status).toBe('live');
  });
});
