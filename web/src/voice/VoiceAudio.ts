// The page's one audio object for a microphone user: the microphone captured
// as 16 kHz 16-bit frames of 100 ms and queued 24 kHz speech played, both
// through one audio worklet node so playback can pause while capture goes on.
import type { FromProcessor, ToProcessor } from './audioProcessor';
import { microphoneErrorText } from './microphone';
import workletUrl from './voice-audio.worklet.ts?worker&url';

export const PROCESSOR_NAME = 'corvane-voice-audio';
export const FINISH_CAPTURE_WAIT_MS = 500;

export const AHEAD_TEXT = 'The spoken response is too far ahead. Continue in chat.';
export const DISCONNECTED_TEXT = 'Microphone disconnected. Tap Resume to reconnect.';
export const DEVICE_PAUSED_TEXT = 'Audio was paused by your device. Tap Resume when you’re ready.';

/** The browser parts the engine uses; tests hand in their own. */
export interface AudioEnv {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createContext(): AudioContext;
  workletUrl: string;
  createNode(context: AudioContext, name: string, options: AudioWorkletNodeOptions): AudioWorkletNode;
}

export function browserAudioEnv(): AudioEnv {
  return {
    getUserMedia: (constraints) => {
      if (!navigator.mediaDevices?.getUserMedia) return Promise.reject(new Error('Microphone input is unavailable on this device.'));
      return navigator.mediaDevices.getUserMedia(constraints);
    },
    createContext: () => new AudioContext({ latencyHint: 'interactive' }),
    workletUrl,
    createNode: (context, name, options) => new AudioWorkletNode(context, name, options),
  };
}

function decodeBase64(text: string): Uint8Array {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    throw new Error('Invalid speech audio');
  }
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export class VoiceAudio {
  onInput: (pcm: Int16Array) => void = () => undefined;
  onPlayed: (id: string | null, seconds: number) => void = () => undefined;
  onDone: (id: string) => void = () => undefined;
  onError: (text: string) => void = () => undefined;
  /** Seconds of speech still queued, as the processor last said. */
  buffered = 0;
  closed = false;
  readonly context: AudioContext;
  private stream: MediaStream | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private node: AudioWorkletNode | null = null;
  private captureWaiters: Array<() => void> = [];
  private readonly env: AudioEnv;
  private readonly trackEnded = () => {
    if (!this.closed) this.onError(DISCONNECTED_TEXT);
  };

  /** Create it from the press that starts voice: the context may only run after a user gesture. */
  constructor(env: AudioEnv = browserAudioEnv()) {
    this.env = env;
    this.context = env.createContext();
    void this.context.resume().catch(() => undefined);
  }

  /** Opens the microphone and the worklet node; a refusal throws the microphone text. */
  async open(): Promise<void> {
    let stream: MediaStream;
    try {
      stream = await this.env.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: false });
    } catch (error) {
      throw new Error(microphoneErrorText(error), { cause: error });
    }
    if (this.closed) {
      for (const t of stream.getTracks()) t.stop();
      return;
    }
    this.stream = stream;
    for (const t of stream.getAudioTracks()) t.addEventListener('ended', this.trackEnded);
    await this.context.audioWorklet.addModule(this.env.workletUrl);
    if (this.closed) return;
    const node = this.env.createNode(this.context, PROCESSOR_NAME, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
    this.node = node;
    node.port.onmessage = (event: MessageEvent) => this.receive(event.data as FromProcessor);
    this.source = this.context.createMediaStreamSource(stream);
    this.source.connect(node);
    node.connect(this.context.destination);
    this.context.addEventListener('statechange', () => {
      if (this.node && !this.closed && this.context.state !== 'running') this.onError(DEVICE_PAUSED_TEXT);
    });
  }

  /** Queues one piece of speech (Base64 of 16-bit little-endian samples at 24 kHz). */
  push(id: string, base64: string): void {
    const bytes = decodeBase64(base64);
    if (bytes.length % 2 !== 0) throw new Error('Invalid speech audio');
    const view = new DataView(bytes.buffer);
    const audio = new Float32Array(bytes.length / 2);
    for (let i = 0; i < audio.length; i++) audio[i] = view.getInt16(i * 2, true) / 32768;
    this.send({ type: 'audio', id, audio }, [audio.buffer]);
  }

  finish(id: string): void {
    this.send({ type: 'finish', id });
  }

  pause(on: boolean): void {
    this.send({ type: 'pause', value: on });
  }

  mute(on: boolean): void {
    this.send({ type: 'mute', value: on });
    for (const t of this.stream?.getAudioTracks() ?? []) t.enabled = !on;
  }

  clear(): void {
    this.send({ type: 'clear' });
    this.buffered = 0;
  }

  /** Flushes the partial frame; resolves when the processor says so, or after half a second. */
  finishCapture(): Promise<void> {
    if (!this.node) return Promise.resolve();
    return new Promise<void>((resolve) => {
      let timer: ReturnType<typeof setTimeout> | undefined = undefined;
      const done = () => {
        clearTimeout(timer);
        this.captureWaiters = this.captureWaiters.filter((w) => w !== done);
        resolve();
      };
      timer = setTimeout(done, FINISH_CAPTURE_WAIT_MS);
      this.captureWaiters.push(done);
      this.send({ type: 'finish-capture' });
    });
  }

  /** Final: releases the microphone, the nodes and the context. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    for (const t of this.stream?.getTracks() ?? []) {
      t.removeEventListener('ended', this.trackEnded);
      t.stop();
    }
    try {
      this.source?.disconnect();
      this.node?.disconnect();
    } catch {
      // already gone
    }
    if (this.node) this.node.port.onmessage = null;
    this.node = null;
    this.source = null;
    this.stream = null;
    for (const w of [...this.captureWaiters]) w();
    void this.context.close().catch(() => undefined);
  }

  private send(message: ToProcessor, transfer: Transferable[] = []): void {
    this.node?.port.postMessage(message, transfer);
  }

  private receive(m: FromProcessor): void {
    if (this.closed || !m || typeof m !== 'object') return;
    switch (m.type) {
      case 'input':
        this.onInput(m.pcm);
        return;
      case 'capture-finished':
        for (const w of [...this.captureWaiters]) w();
        return;
      case 'played':
        this.buffered = m.buffered;
        this.onPlayed(m.id, m.seconds);
        return;
      case 'done':
        this.onDone(m.id);
        return;
      case 'error':
        this.onError(AHEAD_TEXT);
        return;
    }
  }
}
