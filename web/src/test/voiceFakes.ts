// Stand-ins for the browser parts the voice code talks to: a transcription
// socket the test drives, and an audio worklet port that records what the
// page posts and lets the test post back as the processor would.
import { VoiceProcessorCore } from '../voice/audioProcessor';
import type { SocketLike } from '../voice/liveTranscription';
import type { AudioEnv } from '../voice/VoiceAudio';

export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = [];
  readyState = 0;
  bufferedAmount = 0;
  binaryType = 'blob';
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  sent: Array<string | ArrayBuffer> = [];
  closed = false;

  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }

  send(data: string | ArrayBuffer): void {
    if (this.readyState !== 1) throw new Error('socket not open');
    this.sent.push(data);
  }

  close(): void {
    this.closed = true;
    this.readyState = 3;
  }

  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(data: unknown): void {
    this.onmessage?.({ data });
  }

  /** What was sent: texts as they are, binary pieces as their sample counts. */
  get log(): Array<string | number> {
    return this.sent.map((d) => (typeof d === 'string' ? d : d.byteLength / 2));
  }
}

export const fakeSocket = (url: string) => new FakeSocket(url);

/** Lets pending promise callbacks run. */
export async function drain(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

export class FakeTrack extends EventTarget {
  enabled = true;
  stopped = false;
  stop(): void {
    this.stopped = true;
  }
  /** The device goes away, as when a headset is unplugged. */
  end(): void {
    this.dispatchEvent(new Event('ended'));
  }
}

/**
 * A browser audio stack in miniature: the microphone is a track the test
 * ends at will, and the worklet node runs the real processor code at the
 * context's rate, rendered block by block when the test says so.
 */
export class FakeAudioStack {
  contexts: Array<EventTarget & { state: string; closed: boolean; resumed: number }> = [];
  tracks: FakeTrack[] = [];
  /** Every message the page posted to a processor, in order. */
  posted: unknown[] = [];
  cores: VoiceProcessorCore[] = [];
  ports: Array<{ onmessage: ((e: MessageEvent) => void) | null }> = [];
  /** What `getUserMedia` does: open, or throw this. */
  refuse: unknown = null;
  /** Whether the processor answers `finish-capture` (a processor that never answers is a test case). */
  answers = true;
  modules: string[] = [];
  granted = 0;

  constructor(readonly sampleRate = 48_000) {}

  env(): AudioEnv {
    return {
      workletUrl: '/assets/voice-audio.worklet.js',
      getUserMedia: async () => {
        if (this.refuse) throw this.refuse;
        this.granted++;
        const track = new FakeTrack();
        this.tracks.push(track);
        return { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
      },
      createContext: () => {
        const ctx = Object.assign(new EventTarget(), {
          state: 'suspended',
          closed: false,
          resumed: 0,
          sampleRate: this.sampleRate,
          destination: {},
          audioWorklet: { addModule: async (url: string) => void this.modules.push(url) },
          resume: async () => {
            ctx.resumed++;
            ctx.state = 'running';
          },
          close: async () => {
            ctx.closed = true;
            ctx.state = 'closed';
            ctx.dispatchEvent(new Event('statechange'));
          },
          createMediaStreamSource: () => ({ connect: () => undefined, disconnect: () => undefined }),
        });
        this.contexts.push(ctx);
        return ctx as unknown as AudioContext;
      },
      createNode: () => {
        const port = {
          onmessage: null as ((e: MessageEvent) => void) | null,
          postMessage: (message: unknown) => {
            this.posted.push(message);
            const m = message as { type?: string };
            if (m.type === 'finish-capture' && !this.answers) return;
            core.message(message);
          },
        };
        const core = new VoiceProcessorCore(this.sampleRate, (message) => port.onmessage?.({ data: message } as MessageEvent));
        this.cores.push(core);
        this.ports.push(port);
        return { port, connect: () => undefined, disconnect: () => undefined } as unknown as AudioWorkletNode;
      },
    };
  }

  /** Renders `blocks` quanta of 128 samples through the latest processor, with `input` as the microphone. */
  render(blocks: number, input: (i: number) => number = () => 0): Float32Array[] {
    const core = this.cores.at(-1)!;
    const out: Float32Array[] = [];
    for (let b = 0; b < blocks; b++) {
      const mic = Float32Array.from({ length: 128 }, (_, i) => input(b * 128 + i));
      const speaker = new Float32Array(128);
      core.process(mic, speaker);
      out.push(speaker);
    }
    return out;
  }
}
