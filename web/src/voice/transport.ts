// The voice operations of one conversation scope (an agent, a room, or a
// room and the agent the user listens to), each one `voice_request` call.
import { toBase64 } from '../lib/base64';
import { LiveTranscription, type LiveTranscriptionOptions, type TranscriptionSession } from './liveTranscription';
import { preferredSpokenLanguage } from './spokenLanguage';
import { runVoiceRequest, type SpeechFrame } from './voiceRequest';

export interface VoiceScope {
  agent?: string;
  room?: string;
}

export type Reply = Record<string, unknown>;

export interface VoiceTransport {
  readonly scope: VoiceScope;
  spokenLanguage?(signal: AbortSignal): Promise<Reply>;
  saveSpokenLanguage?(language: string | null, signal: AbortSignal): Promise<Reply>;
  capabilities(signal: AbortSignal): Promise<Reply>;
  checkTurn(text: string, context: string, signal: AbortSignal): Promise<Reply>;
  detect(clip: string, endpoint: boolean, signal: AbortSignal): Promise<Reply>;
  reviewTranscription(text: string, mode: string, context: string, signal: AbortSignal): Promise<Reply>;
  transcribe(clip: string, signal: AbortSignal): Promise<Reply>;
  startTranscription?(onPartial: (text: string) => void, signal: AbortSignal): LiveTranscription;
  /** Resolves once the whole reply has been spoken into `onFrame` and its end checked. */
  speak(text: string, onFrame: (frame: SpeechFrame) => void, language: string | undefined, signal: AbortSignal): Promise<void>;
}

const asReply = (v: unknown): Reply => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Reply) : {});

/** The scope as `voice_request` takes it: only the members that are set. */
function contextOf(scope: VoiceScope): Record<string, string> {
  const out: Record<string, string> = {};
  if (scope.agent) out.agent = scope.agent;
  if (scope.room) out.room = scope.room;
  return out;
}

export function voiceTransport(scope: VoiceScope, live: LiveTranscriptionOptions = {}): VoiceTransport {
  const context = contextOf(scope);
  const scoped = async (operation: string, payload: unknown, signal: AbortSignal) => asReply(await runVoiceRequest(operation, payload, signal, undefined, context));
  const transport: VoiceTransport = {
    scope,
    spokenLanguage: async (signal) => asReply(await runVoiceRequest('language', {}, signal)),
    saveSpokenLanguage: async (language, signal) => asReply(await runVoiceRequest('language-set', { language }, signal)),
    capabilities: (signal) => scoped('capabilities', {}, signal),
    checkTurn: (text, turnContext, signal) => scoped('turn', { text, context: turnContext }, signal),
    detect: (clip, endpoint, signal) => scoped('detect', { pcm_base64: clip, endpoint }, signal),
    reviewTranscription: (text, mode, reviewContext, signal) => scoped('review', { text, mode, context: reviewContext }, signal),
    async transcribe(clip, signal) {
      const language = await preferredSpokenLanguage(transport);
      return scoped('transcribe', language ? { pcm_base64: clip, language } : { pcm_base64: clip }, signal);
    },
    startTranscription(onPartial, signal) {
      const opener = async (s: AbortSignal): Promise<TranscriptionSession> => {
        const language = await preferredSpokenLanguage(transport);
        return scoped('transcription-session', language ? { language } : {}, s);
      };
      return new LiveTranscription(opener, signal, onPartial, live);
    },
    async speak(text, onFrame, language, signal) {
      await runVoiceRequest('speech', language ? { text, language } : { text }, signal, onFrame, context);
    },
  };
  return transport;
}

/** 30 seconds at 16 kHz. */
export const CLIP_LIMIT = 480_000;

const littleEndianHost = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

/** Base64 of the last `limit` samples of `frames`, little-endian 16-bit. */
export function encodeClip(frames: readonly Int16Array[], limit = CLIP_LIMIT): string {
  let total = 0;
  for (const f of frames) total += f.length;
  let skip = Math.max(0, total - limit);
  const samples = new Int16Array(total - skip);
  let at = 0;
  for (const f of frames) {
    const from = Math.min(skip, f.length);
    skip -= from;
    samples.set(from > 0 ? f.subarray(from) : f, at);
    at += f.length - from;
  }
  // The samples' own bytes are the clip on a little-endian host; a
  // big-endian one swaps each sample.
  const bytes = new Uint8Array(samples.buffer);
  if (!littleEndianHost) {
    const view = new DataView(samples.buffer);
    for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, samples[i], true);
  }
  return toBase64(bytes);
}
