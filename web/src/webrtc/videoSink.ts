// Received video: encoded frames from the native side, decoded with
// WebCodecs into a track that is what `ontrack` delivers. Where the engine
// has a track generator the decoding runs in a worker that writes into it
// (`generatorSink`); elsewhere, here, it runs on the page and paints into a
// canvas whose captured track is the receiver's.
import { FrameDecoder, type FrameCounters } from './frameDecoder';
import type { VideoFrameMessage } from './nativePeer';

export { annexBUnits, toAvc, type AvcAccessUnit } from './avc';

export type SinkCounters = FrameCounters;

export interface VideoSink {
  readonly track: MediaStreamTrack;
  /** Takes the frame and its bytes: the caller does not read them again. */
  push(frame: VideoFrameMessage): void;
  counters(): SinkCounters;
  close(): void;
}

/** Makes the sink of one receiver; `requestKeyFrame` asks the sender for a key frame. */
export type SinkFactory = (requestKeyFrame: () => void) => VideoSink;

const CAPTURE_FPS = 60;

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
  const decoder = new FrameDecoder({
    output(frame) {
      if (canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight) {
        canvas.width = frame.displayWidth;
        canvas.height = frame.displayHeight;
      }
      context?.drawImage(frame, 0, 0);
      frame.close();
    },
    requestKeyFrame,
  });

  return {
    track,
    push: (frame) => decoder.push(frame),
    counters: () => ({ ...decoder.counters }),
    close() {
      decoder.close();
      track.stop();
    },
  };
};
