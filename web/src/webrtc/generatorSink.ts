// Received video on the engine's track generator: each stream is decoded in
// a worker of its own that writes the pictures into a `VideoTrackGenerator`,
// whose track is handed to the page. Drawing a 720p picture into a canvas
// and capturing it costs this engine's software renderer most of a frame's
// time; the generator hands the decoded picture on as it is.
//
// The generator exists only in workers, so a stream's track comes back from
// its worker some time after the worker starts, while a receiver's track must
// exist the moment the receiver does. The road therefore keeps workers warm:
// `prepare` starts them ahead (a peer connection asks when it is made and
// before it applies a remote description), and a sink takes one that is
// ready. With none ready, or on an engine without the generator, a sink is
// the canvas one.
import type { FrameCounters } from './frameDecoder';
import type { SinkFactory, VideoSink } from './videoSink';

export type WorkerRequest = { type: 'frame'; codec: 'vp8' | 'h264'; key: boolean; timestamp: number; buffer: ArrayBuffer; offset: number; length: number } | { type: 'close' };

export type WorkerReply = { type: 'track'; track: MediaStreamTrack } | { type: 'missing' } | { type: 'key' } | { type: 'counters'; counters: FrameCounters };

/** What the road needs of a worker; tests hand it a fake. */
export interface DecodeWorker {
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: WorkerRequest, transfer: Transferable[]): void;
  terminate(): void;
}

export interface GeneratorRoad {
  /** Has `count` workers ready; true when they are, false where the generator is missing. */
  prepare(count?: number): Promise<boolean>;
  sink: SinkFactory;
  /** Ends the warm workers no sink has taken. */
  dispose(): void;
}

/** How long a remote description waits for its video's workers to be ready. */
export const PREPARE_WAIT_MS = 2000;

interface Warm {
  worker: DecodeWorker;
  track: MediaStreamTrack | null;
  settled: Promise<boolean>;
}

/**
 * The road on workers made by `makeWorker`; `fallback` makes a sink where no
 * worker is ready. A worker that fails to load or reports no generator marks
 * the engine as without one, and every later sink takes the fallback.
 */
export function generatorRoad(makeWorker: (() => DecodeWorker) | null, fallback: SinkFactory): GeneratorRoad {
  let missing = !makeWorker;
  let spares: Warm[] = [];

  const warm = (): Warm => {
    const worker = makeWorker!();
    const w: Warm = { worker, track: null, settled: Promise.resolve(false) };
    w.settled = new Promise<boolean>((resolve) => {
      const fail = () => {
        missing = true;
        worker.terminate();
        spares = spares.filter((s) => s !== w);
        resolve(false);
      };
      worker.onerror = fail;
      worker.onmessage = ({ data }) => {
        if (data.type === 'track') {
          w.track = data.track;
          resolve(true);
        } else if (data.type === 'missing') fail();
      };
    });
    return w;
  };

  const adopt = (w: Warm, requestKeyFrame: () => void): VideoSink => {
    const { worker } = w;
    const track = w.track!;
    let counters: FrameCounters = { framesDecoded: 0, framesDropped: 0 };
    let closed = false;
    worker.onerror = null;
    worker.onmessage = ({ data }) => {
      if (closed) return;
      if (data.type === 'counters') counters = data.counters;
      else if (data.type === 'key') requestKeyFrame();
    };
    return {
      track,
      push(frame) {
        if (closed) return;
        // The frame's bytes move to the worker rather than being copied;
        // the message they came in is not read again.
        const { buffer, byteOffset, byteLength } = frame.data;
        const owned = buffer instanceof ArrayBuffer ? buffer : frame.data.slice().buffer;
        const offset = owned === buffer ? byteOffset : 0;
        worker.postMessage({ type: 'frame', codec: frame.codec, key: frame.key, timestamp: frame.timestamp, buffer: owned, offset, length: byteLength }, [owned]);
      },
      counters: () => ({ ...counters }),
      close() {
        if (closed) return;
        closed = true;
        worker.postMessage({ type: 'close' }, []);
        worker.terminate();
        track.stop();
      },
    };
  };

  return {
    async prepare(count = 1) {
      if (missing) return false;
      while (spares.length < count) spares.push(warm());
      // A worker that neither answers nor fails must not hold up the remote
      // description waiting for it: past this wait its receiver takes the
      // canvas, and the worker stays warm for a later one.
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<boolean[]>((resolve) => (timer = setTimeout(() => resolve([false]), PREPARE_WAIT_MS)));
      const settled = await Promise.race([Promise.all(spares.slice(0, count).map((s) => s.settled)), late]);
      clearTimeout(timer);
      return settled.every(Boolean) && !missing;
    },
    sink(requestKeyFrame) {
      const ready = missing ? undefined : spares.find((s) => s.track);
      if (!ready) return fallback(requestKeyFrame);
      spares = spares.filter((s) => s !== ready);
      return adopt(ready, requestKeyFrame);
    },
    dispose() {
      for (const s of spares) s.worker.terminate();
      for (const s of spares) s.track?.stop();
      spares = [];
    },
  };
}
