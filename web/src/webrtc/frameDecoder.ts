// The decoding of one received video stream, shared by both roads a picture
// takes to its track: on the page (drawn into a canvas that is captured) and
// in a worker (written straight into a track generator). It starts at a key
// frame, follows the stream's codec and configuration, and restarts at a key
// frame when the decoder falls behind or fails.
import { toAvc } from './avc';

export interface FrameCounters {
  framesDecoded: number;
  framesDropped: number;
  frameWidth?: number;
  frameHeight?: number;
}

/** One encoded frame as the native side sends it. */
export interface EncodedFrame {
  codec: 'vp8' | 'h264';
  key: boolean;
  /** Microseconds. */
  timestamp: number;
  data: Uint8Array;
}

export interface FrameDecoderHooks {
  /** Takes each decoded frame; it owns the frame and must close it. */
  output(frame: VideoFrame): void;
  /** Asks the sender for a key frame: decoding restarts at the next one. */
  requestKeyFrame(): void;
  /** Called after the counters change. */
  changed?(): void;
}

// Frames waiting in the decoder past this many mean it cannot keep up: the
// waiting delta frames are dropped and decoding restarts at a key frame.
export const MAX_QUEUE = 8;

const sameBytes = (a: Uint8Array | undefined, b: Uint8Array | undefined) => a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));

export class FrameDecoder {
  readonly counters: FrameCounters = { framesDecoded: 0, framesDropped: 0 };
  private decoder: VideoDecoder | null = null;
  private configured = '';
  private configuredDescription: Uint8Array | undefined;
  private needKey = true;
  private closed = false;
  private readonly hooks: FrameDecoderHooks;

  constructor(hooks: FrameDecoderHooks) {
    this.hooks = hooks;
  }

  push(frame: EncodedFrame): void {
    if (this.closed) return;
    if (this.needKey && !frame.key) return this.drop();
    const avc = frame.codec === 'h264' ? toAvc(frame.data) : null;
    if (frame.key) {
      const codec = avc ? avc.codec : 'vp8';
      if (!codec) {
        // A key frame without its parameter sets cannot start a decoder.
        if (!this.decoder) return this.drop();
      } else if (!this.decoder || codec !== this.configured || !sameBytes(avc?.description, this.configuredDescription)) {
        this.stopDecoder();
        this.decoder = this.make();
        this.decoder.configure({ codec, description: avc?.description, optimizeForLatency: true });
        this.configured = codec;
        this.configuredDescription = avc?.description;
      }
      this.needKey = false;
    }
    if (!this.decoder) return;
    if (this.decoder.decodeQueueSize > MAX_QUEUE) {
      this.drop();
      return this.restart();
    }
    try {
      this.decoder.decode(new EncodedVideoChunk({ type: frame.key ? 'key' : 'delta', timestamp: frame.timestamp, data: avc ? avc.data : frame.data }));
    } catch {
      this.drop();
      this.restart();
    }
  }

  close(): void {
    this.closed = true;
    this.stopDecoder();
  }

  private make(): VideoDecoder {
    return new VideoDecoder({
      output: (frame) => {
        if (this.closed) return frame.close();
        this.counters.framesDecoded++;
        this.counters.frameWidth = frame.displayWidth;
        this.counters.frameHeight = frame.displayHeight;
        this.hooks.output(frame);
        this.hooks.changed?.();
      },
      error: () => {
        if (!this.closed) this.restart();
      },
    });
  }

  private drop(): void {
    this.counters.framesDropped++;
    this.hooks.changed?.();
  }

  private stopDecoder(): void {
    if (this.decoder && this.decoder.state !== 'closed') this.decoder.close();
    this.decoder = null;
    this.configured = '';
    this.configuredDescription = undefined;
  }

  private restart(): void {
    this.stopDecoder();
    this.needKey = true;
    this.hooks.requestKeyFrame();
  }
}
