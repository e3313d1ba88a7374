import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FrameDecoder, MAX_QUEUE, type EncodedFrame } from './frameDecoder';

// The engine's decoder as far as the stream's decoding uses it: what it was
// configured with, what it was handed, and a queue a test can fill.
class FakeDecoder {
  static made: FakeDecoder[] = [];
  state: 'unconfigured' | 'configured' | 'closed' = 'unconfigured';
  decodeQueueSize = 0;
  config: VideoDecoderConfig | null = null;
  chunks: { type: string; timestamp: number }[] = [];
  readonly init: VideoDecoderInit;
  constructor(init: VideoDecoderInit) {
    this.init = init;
    FakeDecoder.made.push(this);
  }
  configure(config: VideoDecoderConfig) {
    this.config = config;
    this.state = 'configured';
  }
  decode(chunk: { type: string; timestamp: number }) {
    this.chunks.push({ type: chunk.type, timestamp: chunk.timestamp });
  }
  close() {
    this.state = 'closed';
  }
  emit(width = 1280, height = 720) {
    const frame = { displayWidth: width, displayHeight: height, close: vi.fn() } as unknown as VideoFrame;
    this.init.output(frame);
    return frame;
  }
}

class FakeChunk {
  readonly type: string;
  readonly timestamp: number;
  constructor(init: { type: string; timestamp: number }) {
    this.type = init.type;
    this.timestamp = init.timestamp;
  }
}

beforeEach(() => {
  FakeDecoder.made = [];
  vi.stubGlobal('VideoDecoder', FakeDecoder);
  vi.stubGlobal('EncodedVideoChunk', FakeChunk);
});
afterEach(() => vi.unstubAllGlobals());

const vp8 = (key: boolean, timestamp = 0): EncodedFrame => ({ codec: 'vp8', key, timestamp, data: new Uint8Array([1, 2, 3]) });
const SPS = [0x67, 0x42, 0xc0, 0x1f, 0x8c, 0x8d];
const PPS = [0x68, 0xce, 0x3c, 0x80];
const h264Key = (sps = SPS): EncodedFrame => ({ codec: 'h264', key: true, timestamp: 0, data: new Uint8Array([0, 0, 0, 1, ...sps, 0, 0, 0, 1, ...PPS, 0, 0, 0, 1, 0x65, 0x88]) });

function setUp() {
  const shown: VideoFrame[] = [];
  const requestKeyFrame = vi.fn();
  const changed = vi.fn();
  const decoder = new FrameDecoder({ output: (f) => shown.push(f), requestKeyFrame, changed });
  return { decoder, shown, requestKeyFrame, changed };
}

describe('the decoding of a received stream', () => {
  it('waits for a key frame, then decodes in order and counts what it showed', () => {
    const { decoder, shown, changed } = setUp();
    decoder.push(vp8(false));
    expect(FakeDecoder.made).toHaveLength(0);
    decoder.push(vp8(true, 10));
    decoder.push(vp8(false, 20));
    const [d] = FakeDecoder.made;
    expect(d.config).toMatchObject({ codec: 'vp8', optimizeForLatency: true });
    expect(d.chunks).toEqual([
      { type: 'key', timestamp: 10 },
      { type: 'delta', timestamp: 20 },
    ]);
    d.emit();
    d.emit();
    expect(shown).toHaveLength(2);
    expect(decoder.counters).toEqual({ framesDecoded: 2, framesDropped: 1, frameWidth: 1280, frameHeight: 720 });
    expect(changed).toHaveBeenCalled();
  });

  it('restarts at a key frame when the decoder falls behind: the waiting deltas are dropped', () => {
    const { decoder, requestKeyFrame } = setUp();
    decoder.push(vp8(true));
    const first = FakeDecoder.made[0];
    first.decodeQueueSize = MAX_QUEUE + 1;
    decoder.push(vp8(false, 1));
    expect(first.state).toBe('closed');
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    decoder.push(vp8(false, 2));
    decoder.push(vp8(false, 3));
    expect(decoder.counters.framesDropped).toBe(3);
    decoder.push(vp8(true, 4));
    const second = FakeDecoder.made[1];
    expect(second.chunks).toEqual([{ type: 'key', timestamp: 4 }]);
    expect(first.chunks).toEqual([{ type: 'key', timestamp: 0 }]);
  });

  it('restarts at a key frame after a decoder error', () => {
    const { decoder, requestKeyFrame } = setUp();
    decoder.push(vp8(true));
    FakeDecoder.made[0].init.error(new DOMException('bad', 'EncodingError'));
    expect(requestKeyFrame).toHaveBeenCalledTimes(1);
    decoder.push(vp8(false));
    expect(FakeDecoder.made[0].chunks).toHaveLength(1);
    decoder.push(vp8(true));
    expect(FakeDecoder.made).toHaveLength(2);
  });

  it('configures H.264 from the key frame’s parameter sets and again only when they change', () => {
    const { decoder } = setUp();
    decoder.push(h264Key());
    decoder.push(h264Key());
    expect(FakeDecoder.made).toHaveLength(1);
    expect(FakeDecoder.made[0].config?.codec).toBe('avc1.42c01f');
    decoder.push(h264Key([0x67, 0x64, 0x00, 0x28, 0xac]));
    expect(FakeDecoder.made).toHaveLength(2);
    expect(FakeDecoder.made[0].state).toBe('closed');
    expect(FakeDecoder.made[1].config?.codec).toBe('avc1.640028');
  });

  it('closing ends the decoder, and a picture still on its way is released unshown', () => {
    const { decoder, shown } = setUp();
    decoder.push(vp8(true));
    const [d] = FakeDecoder.made;
    decoder.close();
    expect(d.state).toBe('closed');
    const late = d.emit();
    expect(shown).toEqual([]);
    expect(late.close).toHaveBeenCalled();
    decoder.push(vp8(true));
    expect(FakeDecoder.made).toHaveLength(1);
  });
});
