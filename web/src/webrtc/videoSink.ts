// Received video: encoded frames from the native side, decoded with
// WebCodecs into a canvas whose captured track is what `ontrack` delivers.
import type { VideoFrameMessage } from './nativePeer';

export interface SinkCounters {
  framesDecoded: number;
  framesDropped: number;
  frameWidth?: number;
  frameHeight?: number;
}

export interface VideoSink {
  readonly track: MediaStreamTrack;
  push(frame: VideoFrameMessage): void;
  counters(): SinkCounters;
  close(): void;
}

/** Makes the sink of one receiver; `requestKeyFrame` asks the sender for a key frame. */
export type SinkFactory = (requestKeyFrame: () => void) => VideoSink;

// Frames waiting in the decoder past this many mean it cannot keep up: the
// waiting delta frames are dropped and decoding restarts at a key frame.
const MAX_QUEUE = 8;

/** The codec string of an H.264 stream from its first sequence parameter set. */
export function avcCodec(data: Uint8Array): string {
  for (let i = 0; i + 4 < data.length; i++) {
    const start = data[i] === 0 && data[i + 1] === 0 && (data[i + 2] === 1 || (data[i + 2] === 0 && data[i + 3] === 1));
    if (!start) continue;
    const nal = data[i + 2] === 1 ? i + 3 : i + 4;
    if ((data[nal] & 0x1f) === 7 && nal + 3 < data.length) {
      const hex = (n: number) => n.toString(16).padStart(2, '0');
      return `avc1.${hex(data[nal + 1])}${hex(data[nal + 2])}${hex(data[nal + 3])}`;
    }
  }
  return 'avc1.42e01f';
}

export const canvasSink: SinkFactory = (requestKeyFrame) => {
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 2;
  const context = canvas.getContext('2d');
  const track = canvas.captureStream().getVideoTracks()[0];
  const counters: SinkCounters = { framesDecoded: 0, framesDropped: 0 };
  let decoder: VideoDecoder | null = null;
  let configured = '';
  let needKey = true;

  const reset = () => {
    if (decoder && decoder.state !== 'closed') decoder.close();
    decoder = null;
    configured = '';
    needKey = true;
    requestKeyFrame();
  };
  const make = () =>
    new VideoDecoder({
      output: (frame) => {
        if (canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight) {
          canvas.width = frame.displayWidth;
          canvas.height = frame.displayHeight;
        }
        context?.drawImage(frame, 0, 0);
        counters.framesDecoded++;
        counters.frameWidth = frame.displayWidth;
        counters.frameHeight = frame.displayHeight;
        frame.close();
      },
      error: () => reset(),
    });

  return {
    track,
    push(frame) {
      if (needKey && !frame.key) {
        counters.framesDropped++;
        return;
      }
      if (frame.key) {
        const codec = frame.codec === 'vp8' ? 'vp8' : avcCodec(frame.data);
        if (!decoder || codec !== configured) {
          if (decoder && decoder.state !== 'closed') decoder.close();
          decoder = make();
          decoder.configure({ codec, optimizeForLatency: true });
          configured = codec;
        }
        needKey = false;
      }
      if (!decoder) return;
      if (decoder.decodeQueueSize > MAX_QUEUE) {
        counters.framesDropped++;
        reset();
        return;
      }
      try {
        decoder.decode(new EncodedVideoChunk({ type: frame.key ? 'key' : 'delta', timestamp: frame.timestamp, data: frame.data }));
      } catch {
        counters.framesDropped++;
        reset();
      }
    },
    counters: () => ({ ...counters }),
    close() {
      if (decoder && decoder.state !== 'closed') decoder.close();
      decoder = null;
      track.stop();
    },
  };
};
