// The page's one road to the voice service: a `voice_request` call with its
// own id and channel. Spoken replies come back on the channel as raw bytes
// of line-delimited JSON frames, ended by an empty message.
import { invoke, Channel } from '../bridge';

export type SpeechFrame = { type: 'audio'; sample_rate: 24000; pcm: string } | { type: 'end' } | { type: 'unavailable'; message: string } | { type: 'error'; message?: unknown };

export const MAX_FRAME_LINE = 128_000;
export const MAX_PCM_TEXT = 64_000;
/** How long the end marker may lag behind the command's answer. */
export const END_WAIT_MS = 5_000;

/** The rejection of a call whose signal was aborted. */
export function voiceEnded(): Error {
  const error = new Error('Voice ended');
  error.name = 'AbortError';
  return error;
}

export function isVoiceEnded(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError';
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Reads speech frames out of text fed piece by piece; throws on the first bad one. */
export class SpeechFrameReader {
  private rest = '';
  private ended = false;

  constructor(private readonly onFrame: (frame: SpeechFrame) => void) {}

  feed(text: string): void {
    const all = this.rest + text;
    let start = 0;
    for (let nl = all.indexOf('\n'); nl >= 0; nl = all.indexOf('\n', start)) {
      const line = all.slice(start, nl);
      start = nl + 1;
      this.line(line);
    }
    this.rest = start === 0 ? all : all.slice(start);
    if (this.rest.length > MAX_FRAME_LINE) throw new Error('Speech frame is too large');
  }

  /** Throws unless an end frame was seen and nothing but blanks follows it. */
  finish(): void {
    if (!this.ended || this.rest.trim() !== '') throw new Error('Speech connection interrupted');
  }

  private line(line: string): void {
    if (line.length > MAX_FRAME_LINE) throw new Error('Speech frame is too large');
    if (line.trim() === '') return;
    if (this.ended) throw new Error('Unexpected audio after end');
    const frame: unknown = JSON.parse(line);
    if (!isRecord(frame)) throw new Error('Invalid speech frame');
    switch (frame.type) {
      case 'audio':
        if (frame.sample_rate !== 24000 || typeof frame.pcm !== 'string' || frame.pcm.length > MAX_PCM_TEXT) throw new Error('Unsupported speech audio');
        break;
      case 'end':
        this.ended = true;
        break;
      case 'unavailable':
        if (typeof frame.message !== 'string') throw new Error('Invalid speech frame');
        break;
      case 'error':
        break;
      default:
        throw new Error('Invalid speech frame');
    }
    this.onFrame(frame as SpeechFrame);
  }
}

/**
 * Calls one voice operation. With `onFrame` the call also waits for the
 * spoken reply's end marker and hands each frame on; a frame error wins over
 * the command's answer and cancels the request.
 */
export async function runVoiceRequest(operation: string, payload: unknown, signal: AbortSignal, onFrame?: (frame: SpeechFrame) => void, context: object = {}): Promise<unknown> {
  if (signal.aborted) throw voiceEnded();
  const id = crypto.randomUUID();
  const decoder = new TextDecoder('utf-8');
  let failed = false;
  let frameError: unknown;
  let endSeen!: () => void;
  const ended = new Promise<void>((resolve) => (endSeen = resolve));
  let stopped!: () => void;
  const stop = new Promise<void>((resolve) => (stopped = resolve));
  let cancelled = false;
  const cancel = () => {
    endSeen();
    stopped();
    if (cancelled) return;
    cancelled = true;
    void invoke('cancel_voice_request', { id }).catch(() => undefined);
  };
  const reader = new SpeechFrameReader((frame) => onFrame?.(frame));
  const channel = new Channel<unknown>((message) => {
    // Byte messages may come from another realm (tests, frames), so the view is what counts.
    if (signal.aborted || failed || !ArrayBuffer.isView(message)) return;
    const bytes = new Uint8Array(message.buffer, message.byteOffset, message.byteLength);
    try {
      if (bytes.length === 0) {
        reader.feed(decoder.decode());
        reader.finish();
        endSeen();
        return;
      }
      reader.feed(decoder.decode(bytes, { stream: true }));
    } catch (error) {
      failed = true;
      frameError = error;
      cancel();
    }
  });
  signal.addEventListener('abort', cancel);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const outcome = () => {
    if (failed) throw frameError;
    if (signal.aborted) throw voiceEnded();
  };
  try {
    const call = invoke('voice_request', { id, operation, payload, context, onChunk: channel });
    call.catch(() => undefined);
    const result = await Promise.race([call, stop.then(() => undefined)]);
    outcome();
    if (onFrame) {
      let late = false;
      await Promise.race([
        ended,
        new Promise<void>((resolve) => {
          timer = setTimeout(() => {
            late = true;
            resolve();
          }, END_WAIT_MS);
        }),
      ]);
      outcome();
      if (late) {
        cancel();
        throw new Error('Audio delivery interrupted');
      }
    }
    return result;
  } catch (error) {
    outcome();
    throw error;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', cancel);
    channel.close();
  }
}
