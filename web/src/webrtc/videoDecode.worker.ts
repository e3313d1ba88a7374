// Decodes one received video stream off the page's thread and writes each
// picture straight into a track generator, whose track the page shows: no
// canvas is drawn, captured or read back. Where the engine has no generator
// the worker says so and the page keeps its canvas.
import { FrameDecoder } from './frameDecoder';
import type { WorkerReply, WorkerRequest } from './generatorSink';

interface Generator {
  readonly track: MediaStreamTrack;
  readonly writable: WritableStream<VideoFrame>;
}
type GeneratorClass = new () => Generator;

const scope = self as unknown as {
  VideoTrackGenerator?: GeneratorClass;
  postMessage(message: WorkerReply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
};
const reply = (message: WorkerReply, transfer: Transferable[] = []) => scope.postMessage(message, transfer);

function start(): void {
  const Generator = scope.VideoTrackGenerator;
  let generator: Generator;
  try {
    if (typeof Generator !== 'function') throw new Error('no track generator');
    generator = new Generator();
  } catch {
    reply({ type: 'missing' });
    return;
  }
  const writer = generator.writable.getWriter();
  const decoder = new FrameDecoder({
    output(frame) {
      // A write still pending means the track's consumers are behind: this
      // picture is dropped rather than queued, so a live stream never lags.
      if (writer.desiredSize !== null && writer.desiredSize <= 0) {
        decoder.counters.framesDropped++;
        frame.close();
        return;
      }
      writer.write(frame).then(
        () => frame.close(),
        () => frame.close(),
      );
    },
    requestKeyFrame: () => reply({ type: 'key' }),
    changed: () => reply({ type: 'counters', counters: { ...decoder.counters } }),
  });
  scope.onmessage = ({ data: m }) => {
    if (m.type === 'frame') decoder.push({ codec: m.codec, key: m.key, timestamp: m.timestamp, data: new Uint8Array(m.buffer, m.offset, m.length) });
    else if (m.type === 'close') {
      decoder.close();
      void writer.close().catch(() => undefined);
      generator.track.stop();
    }
  };
  reply({ type: 'track', track: generator.track }, [generator.track as unknown as Transferable]);
}

start();
