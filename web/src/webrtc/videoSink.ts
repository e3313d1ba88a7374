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
const CAPTURE_FPS = 60;

/** The NAL units of an H.264 access unit in Annex B form, start codes removed. */
export function annexBUnits(data: Uint8Array): Uint8Array[] {
  const starts: { at: number; body: number }[] = [];
  for (let i = 0; i + 2 < data.length; i++) {
    if (data[i] !== 0 || data[i + 1] !== 0) continue;
    if (data[i + 2] === 1) {
      starts.push({ at: i, body: i + 3 });
      i += 2;
    } else if (data[i + 2] === 0 && data[i + 3] === 1) {
      starts.push({ at: i, body: i + 4 });
      i += 3;
    }
  }
  return starts
    .map((s, k) => data.subarray(s.body, k + 1 < starts.length ? starts[k + 1].at : data.length))
    .filter((u) => u.length > 0);
}

const NAL_SPS = 7;
const NAL_PPS = 8;
const NAL_AUD = 9;

export interface AvcAccessUnit {
  /** The decoder configuration (an `avcC` record) when the unit carries its SPS and PPS. */
  description?: Uint8Array;
  /** The codec string from that SPS. */
  codec?: string;
  /** The unit's other NAL units, each behind a 4-byte big-endian length. */
  data: Uint8Array;
}

/**
 * Turns an Annex B access unit into the length-prefixed form the web engine's
 * H.264 decoder takes: it refuses Annex B chunks without a configuration, so
 * the parameter sets become the `avcC` description instead.
 */
export function toAvc(annexB: Uint8Array): AvcAccessUnit {
  const units = annexBUnits(annexB);
  const sps = units.filter((u) => (u[0] & 0x1f) === NAL_SPS && u.length >= 4);
  const pps = units.filter((u) => (u[0] & 0x1f) === NAL_PPS);
  const rest = units.filter((u) => ![NAL_SPS, NAL_PPS, NAL_AUD].includes(u[0] & 0x1f));
  const data = new Uint8Array(rest.reduce((n, u) => n + 4 + u.length, 0));
  let at = 0;
  for (const u of rest) {
    new DataView(data.buffer).setUint32(at, u.length);
    data.set(u, at + 4);
    at += 4 + u.length;
  }
  if (sps.length === 0 || pps.length === 0) return { data };
  // One of each is all a stream of this client's senders carries; the first
  // of each names the configuration.
  const [s, p] = [sps[0], pps[0]];
  const description = new Uint8Array(6 + 2 + s.length + 1 + 2 + p.length);
  description.set([1, s[1], s[2], s[3], 0xff, 0xe1]);
  new DataView(description.buffer).setUint16(6, s.length);
  description.set(s, 8);
  description[8 + s.length] = 1;
  new DataView(description.buffer).setUint16(9 + s.length, p.length);
  description.set(p, 11 + s.length);
  const hex = (n: number) => n.toString(16).padStart(2, '0');
  return { description, codec: `avc1.${hex(s[1])}${hex(s[2])}${hex(s[3])}`, data };
}

const sameBytes = (a: Uint8Array | undefined, b: Uint8Array | undefined) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));

export const canvasSink: SinkFactory = (requestKeyFrame) => {
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 2;
  // Kept in memory, not on the GPU: the capture reads every frame's pixels
  // back, so a GPU canvas only adds an upload and a read-back per frame, and
  // where the GPU is a software renderer that costs a 720p stream a third of
  // its frames or more.
  const context = canvas.getContext('2d', { willReadFrequently: true });
  // With no frame rate this engine's capture hands the video only its first
  // frames; with one it carries each frame drawn, up to that rate, which no
  // desktop stream exceeds.
  const track = canvas.captureStream(CAPTURE_FPS).getVideoTracks()[0];
  const counters: SinkCounters = { framesDecoded: 0, framesDropped: 0 };
  let decoder: VideoDecoder | null = null;
  let configured = '';
  let configuredDescription: Uint8Array | undefined;
  let needKey = true;

  const reset = () => {
    if (decoder && decoder.state !== 'closed') decoder.close();
    decoder = null;
    configured = '';
    configuredDescription = undefined;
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
      const avc = frame.codec === 'h264' ? toAvc(frame.data) : null;
      if (frame.key) {
        const codec = avc ? avc.codec : 'vp8';
        if (!codec) {
          // A key frame without its parameter sets cannot start a decoder.
          if (!decoder) {
            counters.framesDropped++;
            return;
          }
        } else if (!decoder || codec !== configured || !sameBytes(avc?.description, configuredDescription)) {
          if (decoder && decoder.state !== 'closed') decoder.close();
          decoder = make();
          decoder.configure({ codec, description: avc?.description, optimizeForLatency: true });
          configured = codec;
          configuredDescription = avc?.description;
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
        decoder.decode(new EncodedVideoChunk({ type: frame.key ? 'key' : 'delta', timestamp: frame.timestamp, data: avc ? avc.data : frame.data }));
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
