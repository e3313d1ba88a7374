import { describe, expect, it, vi } from 'vitest';

import { PREPARE_WAIT_MS, generatorRoad, type DecodeWorker, type WorkerReply, type WorkerRequest } from './generatorSink';
import { HEAD_BYTES, VIDEO_FRAME, type PeerPort } from './nativePeer';
import { PeerConnection } from './peerConnection';
import type { SinkFactory, VideoSink } from './videoSink';

class FakeWorker implements DecodeWorker {
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  posted: { message: WorkerRequest; transfer: Transferable[] }[] = [];
  terminated = false;
  readonly track = { kind: 'video', id: 'generated', stop: vi.fn() } as unknown as MediaStreamTrack;
  postMessage(message: WorkerRequest, transfer: Transferable[]) {
    this.posted.push({ message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: WorkerReply) {
    this.onmessage?.({ data } as MessageEvent<WorkerReply>);
  }
  start() {
    this.reply({ type: 'track', track: this.track });
  }
}

function setUp() {
  const workers: FakeWorker[] = [];
  const fallbacks: VideoSink[] = [];
  const fallback: SinkFactory = () => {
    const sink: VideoSink = {
      track: { kind: 'video', id: 'canvas' } as unknown as MediaStreamTrack,
      push: vi.fn(),
      counters: () => ({ framesDecoded: 0, framesDropped: 0 }),
      close: vi.fn(),
    };
    fallbacks.push(sink);
    return sink;
  };
  const road = generatorRoad(() => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  }, fallback);
  return { road, workers, fallbacks };
}

/** A road with one worker started and ready. */
async function withOneWorker() {
  const made = setUp();
  const ready = made.road.prepare();
  made.workers[0].start();
  await ready;
  return made;
}

const frame = (key: boolean, bytes = [1, 2, 3]) => ({ codec: 'vp8' as const, key, mline: 0, timestamp: 33_000, data: new Uint8Array(bytes) });

describe('the track generator road', () => {
  it('hands a ready worker’s track to the sink and moves each frame’s bytes to it without a copy', async () => {
    const { road, workers } = setUp();
    const ready = road.prepare(1);
    workers[0].start();
    expect(await ready).toBe(true);

    const sink = road.sink(() => undefined);
    expect(sink.track).toBe(workers[0].track);
    // A message as the channel delivers it: a head, then the frame's bytes.
    const message = new Uint8Array(HEAD_BYTES + 3);
    message.set([VIDEO_FRAME, 1, 1], 0);
    message.set([7, 8, 9], HEAD_BYTES);
    const buffer = message.buffer;
    sink.push({ codec: 'vp8', key: true, mline: 0, timestamp: 0, data: message.subarray(HEAD_BYTES) });
    const { message: sent, transfer } = workers[0].posted[0];
    expect(transfer).toEqual([buffer]);
    expect(sent).toMatchObject({ type: 'frame', codec: 'vp8', key: true, buffer, offset: HEAD_BYTES, length: 3 });
    if (sent.type === 'frame') expect([...new Uint8Array(sent.buffer, sent.offset, sent.length)]).toEqual([7, 8, 9]);
  });

  it('reads its counters and key-frame requests from the worker', async () => {
    const { road, workers } = await withOneWorker();
    const requestKeyFrame = vi.fn();
    const sink = road.sink(requestKeyFrame);
    expect(sink.counters()).toEqual({ framesDecoded: 0, framesDropped: 0 });
    workers[0].reply({ type: 'counters', counters: { framesDecoded: 41, framesDropped: 2, frameWidth: 1280, frameHeight: 720 } });
    expect(sink.counters()).toEqual({ framesDecoded: 41, framesDropped: 2, frameWidth: 1280, frameHeight: 720 });
    workers[0].reply({ type: 'key' });
    workers[0].reply({ type: 'key' });
    expect(requestKeyFrame).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: 'the engine has no generator', fail: (w: FakeWorker) => w.reply({ type: 'missing' }) },
    { name: 'the worker does not load', fail: (w: FakeWorker) => w.onerror?.(new Event('error')) },
  ])('falls back to the canvas for good when $name', async ({ fail }) => {
    const { road, workers, fallbacks } = setUp();
    const ready = road.prepare(1);
    fail(workers[0]);
    expect(await ready).toBe(false);
    expect(workers[0].terminated).toBe(true);
    const sink = road.sink(() => undefined);
    expect(sink).toBe(fallbacks[0]);
    // No further worker is tried.
    expect(await road.prepare(2)).toBe(false);
    expect(workers).toHaveLength(1);
  });

  it('uses the canvas for a receiver made before any worker is ready, and the worker for the next', async () => {
    const { road, workers, fallbacks } = setUp();
    const ready = road.prepare(1);
    expect(road.sink(() => undefined)).toBe(fallbacks[0]);
    workers[0].start();
    await ready;
    expect(road.sink(() => undefined).track).toBe(workers[0].track);
  });

  it('stops waiting for a worker that never answers: the receiver takes the canvas, and the worker serves a later one', async () => {
    vi.useFakeTimers();
    try {
      const { road, workers, fallbacks } = setUp();
      const ready = road.prepare(1);
      await vi.advanceTimersByTimeAsync(PREPARE_WAIT_MS);
      expect(await ready).toBe(false);
      expect(road.sink(() => undefined)).toBe(fallbacks[0]);
      expect(workers[0].terminated).toBe(false);
      workers[0].start();
      expect(await road.prepare(1)).toBe(true);
      expect(road.sink(() => undefined).track).toBe(workers[0].track);
    } finally {
      vi.useRealTimers();
    }
  });

  it('readies as many workers as asked, one per receiver', async () => {
    const { road, workers } = setUp();
    const ready = road.prepare(2);
    expect(workers).toHaveLength(2);
    workers.forEach((w) => w.start());
    expect(await ready).toBe(true);
    const tracks = [road.sink(() => undefined).track, road.sink(() => undefined).track];
    expect(tracks).toEqual([workers[0].track, workers[1].track]);
    // Both are taken: the next receiver needs a worker of its own.
    void road.prepare(1);
    expect(workers).toHaveLength(3);
  });

  it('close ends the worker and the track, and nothing reaches either afterwards', async () => {
    const { road, workers } = await withOneWorker();
    const requestKeyFrame = vi.fn();
    const sink = road.sink(requestKeyFrame);
    sink.close();
    sink.close();
    expect(workers[0].terminated).toBe(true);
    expect(workers[0].track.stop).toHaveBeenCalledTimes(1);
    const posted = workers[0].posted.length;
    sink.push(frame(true));
    workers[0].reply({ type: 'key' });
    expect(workers[0].posted).toHaveLength(posted);
    expect(requestKeyFrame).not.toHaveBeenCalled();
  });

  it('dispose ends the warm workers no receiver took', async () => {
    const { road, workers } = setUp();
    const ready = road.prepare(2);
    workers.forEach((w) => w.start());
    await ready;
    const taken = road.sink(() => undefined);
    road.dispose();
    expect(workers.map((w) => w.terminated)).toEqual([false, true]);
    expect(taken.track.stop).not.toHaveBeenCalled();
  });
});

describe('a peer connection on the generator road', () => {
  const OFFER = ['v=0', 'o=- 1 1 IN IP4 127.0.0.1', 's=-', 't=0 0', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'a=mid:v0', 'a=sendonly', 'a=msid:S T', 'a=rtpmap:96 VP8/90000', ''].join('\r\n');

  it('announces the generator’s track, not a canvas, even when its worker was slow to start', async () => {
    const { road, workers, fallbacks } = setUp();
    const port: PeerPort = {
      open: async () => 1,
      call: async <T>() => null as T,
      send: async () => undefined,
      close: () => undefined,
    };
    const pc = new PeerConnection({}, { port, sink: road.sink, prepare: (n) => road.prepare(n), stream: (id, t) => ({ id, getTracks: () => [t] }) as unknown as MediaStream });
    const tracks: MediaStreamTrack[] = [];
    pc.ontrack = (e) => tracks.push(e.track);
    const applied = pc.setRemoteDescription({ type: 'offer', sdp: OFFER });
    await new Promise((r) => setTimeout(r, 0));
    expect(tracks).toEqual([]);
    workers[0].start();
    await applied;
    expect(tracks).toEqual([workers[0].track]);
    expect(fallbacks).toEqual([]);
    pc.close();
    expect(workers[0].terminated).toBe(true);
  });
});
