// A hands-free spoken conversation: listens to the microphone, finds where
// the user's utterance starts and ends (local loudness, the service's speech
// detection and, when offered, its end-of-turn check on live transcripts),
// sends the text with a voice context, and speaks the agent's growing replies
// phrase by phrase, pausing its own speech whenever the user talks.
import { errorText } from '../bridge';
import type { LiveTranscription } from './liveTranscription';
import { SpeechCursor, speakableText, type Phrase, type VoiceReply } from './speechCursor';
import { noteCapabilities, pageLanguage, preferredSpokenLanguage, primarySubtag } from './spokenLanguage';
import { encodeClip, type Reply, type VoiceTransport } from './transport';
import { VoiceAudio } from './VoiceAudio';
import type { SpeechFrame } from './voiceRequest';

export type VoicePhase = 'connecting' | 'listening' | 'hearing' | 'transcribing' | 'working' | 'speaking' | 'paused';

export interface VoiceState {
  phase: VoicePhase;
  muted: boolean;
  caption: string;
  /** The last phrase fully spoken. */
  heard: string;
  error: string;
  /** 0 to 1. */
  level: number;
}

export interface VoiceContext {
  mode: 'conversation';
  last_heard: string;
  interrupted: boolean;
}

export type VoiceSend = (text: string, context: VoiceContext) => Promise<void>;

/** The numbers that decide when the user is talking and when a turn is over. */
export const VAD = {
  frameMs: 100,
  preRoll: 4,
  loudToStart: 2,
  minThreshold: 0.006,
  maxThreshold: 0.025,
  noiseFactor: 3.5,
  noiseStart: 0.002,
  levelGain: 12,
  detectSpacingMs: 450,
  firstDetectFrames: 5,
  endpointQuietMs: 500,
  forcedQuietMs: 2_200,
  giveUpQuietMs: 600,
  decideFrames: 300,
  discardFrames: 600,
  detectClipSamples: 128_000,
  transcribeClipSamples: 960_000,
  detectFailures: 5,
  turnCheckQuietMs: 200,
  turnCheckTimeoutMs: 3_000,
  turnCheckContext: 2_000,
  turnCheckVerdicts: 64,
  completeQuietMs: 400,
  freshQuietMs: 700,
  endQuietMs: 2_000,
  pendingUtterances: 4,
  phraseQueue: 400,
  aheadSeconds: 2,
  aheadRecheckMs: 100,
  speakRetryMs: 300,
  speakFailures: 3,
  narrationMs: 500,
  narrationRepeatMs: 10_000,
  lastHeard: 512,
} as const;

export const TEXTS = {
  unavailable: 'Voice conversations need a connected speech service.',
  speechOff: 'Spoken replies aren’t available in this language, so replies stay in chat.',
  noMicrophone: 'Microphone access is unavailable.',
  restInChat: 'The rest of this response is in chat.',
  missed: 'I missed that—please say it again.',
  tooMany: 'One moment—your earlier speech is still being transcribed.',
  notSent: 'Your speech could not be sent. Continue in chat; nothing will be sent again automatically.',
  speechLost: 'Speech disconnected. Your response is in chat.',
  detectionLost: 'Voice detection disconnected. Tap Resume to reconnect.',
};

type Verdict = 'pending' | 'unknown' | boolean;

interface Utterance {
  live: LiveTranscription | null;
  clip: string;
  epoch: number;
  wasSpeaking: boolean;
  heard: string;
}

export interface ConversationOptions {
  /** Makes the audio engine; the browser's by default. */
  audio?: () => VoiceAudio;
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** Seconds since the epoch, for the cursor. */
  cursorNow?: () => number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

export class VoiceConversation {
  // public state
  private phase: VoicePhase = 'connecting';
  private muted = false;
  private caption = '';
  private heard = '';
  private error = '';
  private level = 0;
  // speaking side
  private phrases: Phrase[] = [];
  private playback = new Map<string, string>();
  private shown = new Set<string>();
  private speaking = false;
  private pumping = false;
  private generation = 0;
  private synthesis: AbortController | null = null;
  private speakFailures = 0;
  private speechOff = false;
  private speechLanguage: string | undefined;
  private lastSpoken = 0;
  private replies: readonly VoiceReply[];
  private readonly cursor: SpeechCursor;
  private working = false;
  private progress = '';
  private narrated = '';
  private turnNarrated = false;
  // listening side
  private frames: Int16Array[] = [];
  private preRoll: Int16Array[] = [];
  private loud = 0;
  private quiet = 0;
  private noise: number = VAD.noiseStart;
  private confirmed = false;
  private detecting: AbortController | null = null;
  private lastDetection = -Infinity;
  private detectFailures = 0;
  private speechRevision = 0;
  private wasSpeaking = false;
  private recording: LiveTranscription | null = null;
  private streams = new Set<LiveTranscription>();
  private said = '';
  private saidAt = 0;
  private lastLoudAt = 0;
  private verdicts = new Map<string, Verdict>();
  private checking: { text: string; abort: AbortController } | null = null;
  // sending side
  private inputs: Utterance[] = [];
  private transcribing = false;
  // lifetimes
  private ended = false;
  private readonly life = new AbortController();
  private inputLife = new AbortController();
  private inputEpoch = 0;
  private captureEpoch = 0;
  private streaming = false;
  private turnCheck = false;
  private readonly audio: VoiceAudio;
  private readonly timer: ReturnType<typeof setInterval>;
  private readonly now: () => number;

  constructor(
    private readonly transport: VoiceTransport,
    private readonly onSend: VoiceSend,
    private readonly onChange: (state: VoiceState) => void,
    replies: readonly VoiceReply[],
    options: ConversationOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.replies = replies;
    this.cursor = new SpeechCursor({ now: options.cursorNow });
    this.cursor.baseline(replies);
    this.audio = (options.audio ?? (() => new VoiceAudio()))();
    this.audio.onInput = (pcm) => this.hear(pcm);
    this.audio.onPlayed = (id, seconds) => this.played(id, seconds);
    this.audio.onDone = (id) => this.playedOut(id);
    this.audio.onError = (text) => this.fail(text);
    this.timer = setInterval(() => this.narrate(), VAD.narrationMs);
  }

  get state(): VoiceState {
    return { phase: this.phase, muted: this.muted, caption: this.caption, heard: this.heard, error: this.error, level: this.level };
  }

  async open(): Promise<void> {
    try {
      const caps = await this.transport.capabilities(this.life.signal);
      if (this.ended) return;
      if (caps.available !== true) throw new Error(textOf(caps.message) || TEXTS.unavailable);
      this.streaming = caps.transcription_streaming === true && !!this.transport.startTranscription;
      this.turnCheck = this.streaming && caps.turn_check_v1 === true;
      noteCapabilities(caps);
      const preferred = await preferredSpokenLanguage(this.transport);
      this.cursor.locale = preferred ?? primarySubtag(pageLanguage());
      this.speechLanguage = caps.speech_language_v1 === true ? preferred : undefined;
      this.speechOff = caps.speech_available === false;
      await this.audio.open();
      if (this.ended) return;
      this.phase = 'listening';
      if (this.speechOff) this.caption = textOf(caps.speech_notice) || TEXTS.speechOff;
      this.changed();
      void this.pump();
    } catch (error) {
      if (this.ended) return;
      this.fail(errorText(error, { missing: '' }) || TEXTS.noMicrophone);
    }
  }

  update(replies: readonly VoiceReply[], working: boolean, progress: string): void {
    if (working && !this.working) this.turnNarrated = false;
    this.replies = replies;
    this.working = working;
    this.progress = progress;
    if (this.phase === 'paused' || this.ended) return;
    const fresh = this.cursor.take(replies);
    if (this.speechOff) return this.changed();
    if (this.phrases.length + fresh.length > VAD.phraseQueue) {
      this.cursor.interrupt(replies);
      this.caption = TEXTS.restInChat;
    } else {
      this.phrases.push(...fresh);
      void this.pump();
    }
    this.changed();
  }

  /** Stops the conversation's speech; the rest of the current replies stays in chat. */
  stopTalking(): void {
    this.generation++;
    this.synthesis?.abort();
    this.synthesis = null;
    this.phrases = [];
    this.playback.clear();
    this.shown.clear();
    this.speaking = false;
    this.audio.clear();
    this.audio.pause(false);
    this.cursor.interrupt(this.replies);
    this.lastSpoken = this.now();
    this.narrated = this.progress;
    this.changed();
  }

  mute(): void {
    if (this.ended) return;
    this.muted = !this.muted;
    this.cancelInput();
    this.audio.mute(this.muted);
    this.audio.pause(false);
    this.level = 0;
    this.changed();
  }

  close(): void {
    if (this.ended) return;
    this.cancelInput();
    this.ended = true;
    this.synthesis?.abort();
    this.life.abort();
    clearInterval(this.timer);
    this.audio.close();
    this.phrases = [];
    this.playback.clear();
  }

  // ---- state ----

  private changed(): void {
    if (!this.ended && this.phase !== 'connecting' && this.phase !== 'paused') {
      this.phase = this.frames.length > 0 ? 'hearing' : this.transcribing || this.inputs.length > 0 ? 'transcribing' : this.speaking ? 'speaking' : this.working ? 'working' : 'listening';
    }
    if (this.ended && this.phase !== 'paused') return;
    this.onChange(this.state);
  }

  private fail(text: string): void {
    if (this.ended) return;
    this.cancelInput();
    this.stopTalking();
    this.phase = 'paused';
    this.error = text;
    this.level = 0;
    this.ended = true;
    this.life.abort();
    this.audio.close();
    clearInterval(this.timer);
    this.frames = [];
    this.inputs = [];
    this.onChange(this.state);
  }

  private signal(extra?: AbortSignal): AbortSignal {
    return extra ? AbortSignal.any([this.inputLife.signal, extra]) : this.inputLife.signal;
  }

  // ---- speaking ----

  private async pump(): Promise<void> {
    if (this.pumping || this.ended || this.speechOff || this.phase === 'connecting') return;
    this.pumping = true;
    const gen = this.generation;
    try {
      while (!this.ended && gen === this.generation && this.phrases.length > 0) {
        if (this.frames.length > 0 || this.inputs.length > 0 || this.transcribing) break;
        if (this.audio.buffered > VAD.aheadSeconds) {
          await sleep(VAD.aheadRecheckMs);
          continue;
        }
        const phrase = this.phrases.shift()!;
        if (phrase.text.trim() === '') continue;
        if (!(await this.speakPhrase(phrase, gen))) return;
      }
    } finally {
      this.pumping = false;
      if (!this.ended && gen !== this.generation && this.phrases.length > 0) void this.pump();
    }
  }

  /** Speaks one phrase; false when the loop must stop. */
  private async speakPhrase(phrase: Phrase, gen: number): Promise<boolean> {
    const id = crypto.randomUUID();
    const abort = new AbortController();
    const signal = AbortSignal.any([this.life.signal, abort.signal]);
    this.synthesis = abort;
    this.playback.set(id, phrase.speaker ? `${phrase.speaker}: ${phrase.text}` : phrase.text);
    const gone = () => signal.aborted || gen !== this.generation || this.ended;
    let gotAudio = false;
    let unavailable: string | null = null;
    for (let attempt = 0; ; attempt++) {
      try {
        await this.transport.speak(
          phrase.text,
          (frame: SpeechFrame) => {
            if (gone()) return;
            if (frame.type === 'audio') {
              this.audio.push(id, frame.pcm);
              gotAudio = true;
            } else if (frame.type === 'unavailable') {
              unavailable = frame.message;
            } else if (frame.type === 'error') {
              throw new Error(textOf(frame.message) || TEXTS.speechLost);
            }
          },
          this.speechLanguage,
          signal,
        );
        this.speakFailures = 0;
        break;
      } catch (error) {
        if (gone()) return false;
        this.speakFailures++;
        if (this.speakFailures >= VAD.speakFailures) {
          this.fail(errorText(error, { missing: '' }) || TEXTS.speechLost);
          return false;
        }
        if (gotAudio || attempt > 0) break;
        await sleep(VAD.speakRetryMs);
        if (gone()) return false;
      }
    }
    if (gone()) return false;
    if (gotAudio) this.audio.finish(id);
    else this.playback.delete(id);
    if (unavailable !== null) {
      this.speechOff = true;
      this.phrases = [];
      this.caption = unavailable || TEXTS.speechOff;
      this.changed();
      return false;
    }
    return true;
  }

  private played(id: string | null, seconds: number): void {
    if (this.ended || id === null || seconds <= 0 || !this.playback.has(id) || this.shown.has(id)) return;
    this.shown.add(id);
    this.caption = this.playback.get(id)!;
    this.speaking = true;
    this.changed();
  }

  private playedOut(id: string): void {
    if (this.ended) return;
    const caption = this.playback.get(id);
    if (caption === undefined) return;
    this.heard = caption;
    this.playback.delete(id);
    this.shown.delete(id);
    this.lastSpoken = this.now();
    if (this.playback.size === 0) this.speaking = false;
    this.changed();
  }

  private narrate(): void {
    if (this.ended || !this.working || this.speechOff || this.phase === 'connecting') return;
    if (this.frames.length > 0 || this.transcribing || this.inputs.length > 0 || this.playback.size > 0 || this.pumping) return;
    const progress = this.progress;
    if (!progress || progress === this.narrated) return;
    if (this.turnNarrated && this.now() - this.lastSpoken < VAD.narrationRepeatMs) return;
    const text = speakableText(progress).slice(0, 240);
    this.narrated = progress;
    this.turnNarrated = true;
    if (text === '') return;
    this.phrases.push({ text, reply: 'progress' });
    void this.pump();
  }

  // ---- listening ----

  private hear(pcm: Int16Array): void {
    if (this.muted || this.phase === 'paused' || this.ended) return;
    let sum = 0;
    for (let i = 0; i < pcm.length; i++) {
      const v = pcm[i] / 32768;
      sum += v * v;
    }
    const rms = pcm.length ? Math.sqrt(sum / pcm.length) : 0;
    this.level = Math.min(1, rms * VAD.levelGain);
    const loud = rms > Math.max(VAD.minThreshold, Math.min(VAD.maxThreshold, VAD.noiseFactor * this.noise));
    const now = this.now();
    if (this.frames.length > 0) {
      this.frames.push(pcm);
      this.recording?.push(pcm);
    } else {
      if (!loud) this.noise = 0.98 * this.noise + 0.02 * rms;
      this.preRoll.push(pcm);
      if (this.preRoll.length > VAD.preRoll) this.preRoll.shift();
      this.loud = loud ? this.loud + 1 : 0;
      if (this.loud < VAD.loudToStart) return this.changed();
      this.frames = this.preRoll;
      this.preRoll = [];
      this.quiet = 0;
      this.confirmed = false;
      this.wasSpeaking = this.speaking || this.playback.size > 0;
      this.audio.pause(true);
    }
    if (loud) {
      this.quiet = 0;
      this.speechRevision++;
      this.lastLoudAt = now;
    } else {
      this.quiet += VAD.frameMs;
    }
    this.changed();
    if (this.frames.length >= VAD.discardFrames) return this.discard();
    if (this.frames.length >= VAD.decideFrames) {
      if (this.confirmed) this.finishUtterance();
      else if (!this.detecting) void this.detect(true, true);
      return;
    }
    if (this.turnCheck && this.confirmed && this.endOfTurn()) return;
    if (!this.detecting && now - this.lastDetection >= VAD.detectSpacingMs && ((!this.confirmed && this.frames.length >= VAD.firstDetectFrames) || this.quiet >= VAD.endpointQuietMs)) {
      const endpoint = this.quiet >= VAD.endpointQuietMs;
      void this.detect(endpoint, this.quiet >= VAD.forcedQuietMs);
    }
  }

  private async detect(endpoint: boolean, forced: boolean): Promise<void> {
    const abort = new AbortController();
    this.detecting = abort;
    this.lastDetection = this.now();
    const revision = this.speechRevision;
    const inputEpoch = this.inputEpoch;
    const captureEpoch = this.captureEpoch;
    const stale = () => this.ended || inputEpoch !== this.inputEpoch || captureEpoch !== this.captureEpoch || this.frames.length === 0 || this.muted;
    let answer: Reply;
    try {
      answer = await this.transport.detect(encodeClip(this.frames, VAD.detectClipSamples), endpoint, this.signal(abort.signal));
    } catch (error) {
      if (this.detecting === abort) this.detecting = null;
      if (stale() || abort.signal.aborted) return;
      this.detectFailures++;
      if (this.detectFailures >= VAD.detectFailures) this.fail(errorText(error, { missing: '' }) || TEXTS.detectionLost);
      return;
    }
    if (this.detecting === abort) this.detecting = null;
    this.detectFailures = 0;
    if (stale()) return;
    const speech = answer.speech === true;
    if (speech && !this.confirmed) {
      this.confirmed = true;
      this.startLive();
    }
    if (endpoint) {
      const moved = this.speechRevision !== revision && this.frames.length < VAD.decideFrames;
      if (!moved && speech && (answer.complete === true || forced)) return this.finishUtterance();
      if (moved) return;
    }
    if (!speech && this.quiet >= VAD.giveUpQuietMs) this.discard();
  }

  private startLive(): void {
    if (!this.streaming || !this.transport.startTranscription) return;
    const captureEpoch = this.captureEpoch;
    const live = this.transport.startTranscription((text) => {
      if (captureEpoch !== this.captureEpoch || this.muted || this.ended) return;
      this.caption = `You: ${text}`;
      if (text !== this.said) {
        this.said = text;
        this.saidAt = this.now();
        this.checkTurn();
      }
      this.changed();
    }, this.inputLife.signal);
    this.recording = live;
    this.streams.add(live);
    for (const f of this.frames) live.push(f);
    const inputEpoch = this.inputEpoch;
    live.result.then(
      () => this.streams.delete(live),
      () => {
        const tracked = this.streams.delete(live);
        if (!tracked || inputEpoch !== this.inputEpoch || this.ended) return;
        if (this.recording === live) {
          this.recording = null;
          this.discard();
        }
        this.caption = TEXTS.missed;
        this.changed();
      },
    );
  }

  private checkTurn(): void {
    const text = this.said.trim();
    if (!text || !this.confirmed || this.verdicts.has(text) || this.verdicts.size >= VAD.turnCheckVerdicts || this.quiet < VAD.turnCheckQuietMs) return;
    if (this.checking) {
      this.checking.abort.abort();
      this.verdicts.delete(this.checking.text);
    }
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), VAD.turnCheckTimeoutMs);
    const check = { text, abort };
    this.checking = check;
    this.verdicts.set(text, 'pending');
    const captureEpoch = this.captureEpoch;
    this.transport
      .checkTurn(text, this.heard.slice(-VAD.turnCheckContext), this.signal(abort.signal))
      .then(
        (r): Verdict => (typeof r.complete === 'boolean' ? r.complete : 'unknown'),
        (): Verdict => 'unknown',
      )
      .then((verdict) => {
        clearTimeout(timer);
        if (this.ended || captureEpoch !== this.captureEpoch || this.checking !== check) return;
        this.checking = null;
        this.verdicts.set(text, verdict);
        this.checkTurn();
      });
  }

  /** The end-of-turn rule; false when it cannot decide and detection takes over. */
  private endOfTurn(): boolean {
    const text = this.said.trim();
    if (!text) return false;
    const verdict = this.verdicts.get(text);
    if (verdict === 'unknown') return false;
    if (verdict === undefined) this.checkTurn();
    const fresh = this.saidAt >= this.lastLoudAt || this.quiet >= VAD.freshQuietMs;
    if ((verdict === true && this.quiet >= VAD.completeQuietMs && fresh) || this.quiet >= VAD.endQuietMs) this.finishUtterance();
    return true;
  }

  private finishUtterance(): void {
    if (this.inputs.length >= VAD.pendingUtterances) return this.fail(TEXTS.tooMany);
    const live = this.recording;
    this.recording = null;
    if (live) void live.finish();
    this.inputs.push({ live, clip: live ? '' : encodeClip(this.frames, VAD.transcribeClipSamples), epoch: this.inputEpoch, wasSpeaking: this.wasSpeaking, heard: this.heard });
    this.resetCapture();
    void this.submit();
  }

  /** Drops the utterance being captured and lets speech go on. */
  private discard(): void {
    this.resetCapture();
    this.changed();
    void this.pump();
  }

  private resetCapture(): void {
    this.captureEpoch++;
    this.detecting?.abort();
    this.detecting = null;
    if (this.recording) {
      this.recording.cancel();
      this.recording = null;
    }
    this.frames = [];
    this.preRoll = [];
    this.loud = 0;
    this.quiet = 0;
    this.confirmed = false;
    this.checking?.abort.abort();
    this.checking = null;
    this.verdicts.clear();
    this.said = '';
    this.saidAt = 0;
    this.speechRevision++;
    this.audio.pause(this.inputs.length > 0 || this.transcribing);
  }

  private cancelInput(): void {
    this.inputEpoch++;
    this.inputLife.abort();
    this.inputLife = new AbortController();
    for (const s of this.streams) if (!s.settled) s.cancel();
    this.streams.clear();
    this.inputs = [];
    this.resetCapture();
  }

  // ---- sending ----

  private transcribingNow = false;

  private async submit(): Promise<void> {
    if (this.transcribingNow) return;
    this.transcribingNow = true;
    try {
      while (this.inputs.length > 0 && !this.ended) {
        const u = this.inputs[0];
        const drop = () => (this.inputs = this.inputs.filter((x) => x !== u));
        this.transcribing = true;
        this.changed();
        let text: string;
        try {
          text = u.live ? (await u.live.finish()).text : textOf((await this.transport.transcribe(u.clip, this.inputLife.signal)).text);
        } catch (error) {
          if (this.ended) return;
          if (u.epoch !== this.inputEpoch) {
            drop();
            continue;
          }
          if (u.live) {
            this.caption = TEXTS.missed;
            drop();
            continue;
          }
          this.fail(errorText(error, { missing: '' }) || TEXTS.notSent);
          return;
        }
        if (this.ended) return;
        const trimmed = text.trim();
        if (u.epoch === this.inputEpoch && trimmed !== '') {
          this.caption = `You: ${trimmed}`;
          this.stopTalking();
          try {
            await this.onSend(trimmed, { mode: 'conversation', last_heard: u.heard.slice(0, VAD.lastHeard), interrupted: u.wasSpeaking });
          } catch (error) {
            this.fail(errorText(error, { missing: '' }) || TEXTS.notSent);
            return;
          }
        }
        drop();
      }
    } finally {
      this.transcribing = false;
      this.transcribingNow = false;
    }
    if (this.ended) return;
    this.audio.pause(this.frames.length > 0);
    this.changed();
    void this.pump();
  }
}
