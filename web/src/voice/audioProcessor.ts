// What the audio worklet does on the rendering thread, kept free of the
// worklet globals so it runs (and is tested) anywhere: capture resampled to
// 16 kHz 16-bit frames of 100 ms, and queued 24 kHz speech played at the
// context's rate, pausable while capture goes on.

export const CAPTURE_RATE = 16_000;
export const FRAME_SAMPLES = 1_600;
export const SPEECH_RATE = 24_000;
/** 35 seconds of speech at 24 kHz. */
export const MAX_QUEUED_SAMPLES = 840_000;
const EPSILON = 0.00001;
const NO_OUTPUT_BLOCK = 128;

export type ToProcessor =
  | { type: 'finish-capture' }
  | { type: 'audio'; id: string; audio: Float32Array }
  | { type: 'finish'; id: string }
  | { type: 'pause'; value: boolean }
  | { type: 'mute'; value: boolean }
  | { type: 'clear' };

export type FromProcessor =
  | { type: 'input'; pcm: Int16Array }
  | { type: 'capture-finished' }
  | { type: 'error' }
  | { type: 'done'; id: string }
  | { type: 'played'; id: string | null; seconds: number; buffered: number; paused: boolean };

export type Post = (message: FromProcessor, transfer?: Transferable[]) => void;

type Item = { id: string; samples: Float32Array } | { id: string; end: true };

export class VoiceProcessorCore {
  // capture
  private frame = new Int16Array(FRAME_SAMPLES);
  private fill = 0;
  private sum = 0;
  private weight = 0;
  private phase = 0;
  private muted = false;
  // playback
  private queue: Item[] = [];
  private head = 0;
  private queued = 0;
  private position = 0;
  private paused = false;
  private played = 0;
  private lastId: string | null = null;
  private reportAt = 0;

  constructor(
    private readonly sampleRate: number,
    private readonly post: Post,
  ) {}

  message(data: unknown): void {
    const m = data as ToProcessor;
    switch (m?.type) {
      case 'finish-capture':
        this.muted = true;
        if (this.fill > 0) this.sendFrame(this.frame.slice(0, this.fill));
        this.fill = 0;
        this.post({ type: 'capture-finished' });
        return;
      case 'mute':
        this.muted = !!m.value;
        this.fill = 0;
        this.sum = this.weight = this.phase = 0;
        return;
      case 'audio': {
        const samples = m.audio;
        if (!(samples instanceof Float32Array)) return;
        if (this.queued + samples.length > MAX_QUEUED_SAMPLES) {
          this.post({ type: 'error' });
          return;
        }
        this.queue.push({ id: String(m.id), samples });
        this.queued += samples.length;
        return;
      }
      case 'finish':
        this.queue.push({ id: String(m.id), end: true });
        return;
      case 'pause':
        this.paused = !!m.value;
        return;
      case 'clear':
        this.queue = [];
        this.head = 0;
        this.queued = 0;
        this.position = 0;
        this.played = 0;
        this.lastId = null;
        return;
    }
  }

  /** One render quantum: the first input channel (if any) and the first output channel (if any). */
  process(input: Float32Array | undefined, output: Float32Array | undefined): void {
    if (input && !this.muted) this.capture(input);
    if (output) {
      if (this.paused) output.fill(0);
      else this.play(output);
    }
    this.reportAt += output ? output.length : NO_OUTPUT_BLOCK;
    if (this.reportAt >= this.sampleRate / 10) {
      this.reportAt = 0;
      this.post({ type: 'played', id: this.lastId, seconds: this.played, buffered: this.queued / SPEECH_RATE, paused: this.paused });
    }
  }

  private sendFrame(pcm: Int16Array): void {
    this.post({ type: 'input', pcm }, [pcm.buffer]);
  }

  private capture(input: Float32Array): void {
    const ratio = this.sampleRate / CAPTURE_RATE;
    for (let k = 0; k < input.length; k++) {
      const x = input[k];
      let remain = 1;
      while (remain > EPSILON) {
        const take = Math.min(remain, ratio - this.phase);
        this.sum += x * take;
        this.weight += take;
        this.phase += take;
        remain -= take;
        if (this.phase >= ratio - EPSILON) {
          const v = this.weight > 0 ? (this.sum / this.weight) * 32767 : 0;
          this.frame[this.fill++] = Math.max(-32768, Math.min(32767, Math.round(v)));
          this.sum = this.weight = this.phase = 0;
          if (this.fill === FRAME_SAMPLES) {
            const full = this.frame;
            this.frame = new Int16Array(FRAME_SAMPLES);
            this.fill = 0;
            this.sendFrame(full);
          }
        }
      }
    }
  }

  private play(output: Float32Array): void {
    const step = SPEECH_RATE / this.sampleRate;
    const tick = 1 / this.sampleRate;
    for (let k = 0; k < output.length; k++) {
      while (this.head < this.queue.length) {
        const item = this.queue[this.head];
        if ('end' in item) {
          this.head++;
          this.post({ type: 'done', id: item.id });
          continue;
        }
        if (this.position >= item.samples.length) {
          this.head++;
          this.position -= item.samples.length;
          this.queued -= item.samples.length;
          continue;
        }
        break;
      }
      if (this.head >= this.queue.length) {
        this.queue = [];
        this.head = 0;
        this.position = 0;
        output.fill(0, k);
        return;
      }
      const chunk = this.queue[this.head] as { id: string; samples: Float32Array };
      if (chunk.id !== this.lastId) {
        this.lastId = chunk.id;
        this.played = 0;
      }
      const s = chunk.samples;
      const i = Math.floor(this.position);
      const frac = this.position - i;
      const a = s[i];
      const b = i + 1 < s.length ? s[i + 1] : a;
      output[k] = a + (b - a) * frac;
      this.position += step;
      this.played += tick;
    }
    // Keep the queue's array short once its head has moved far.
    if (this.head > 64) {
      this.queue = this.queue.slice(this.head);
      this.head = 0;
    }
  }
}
