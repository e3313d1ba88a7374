// The listening side of a spoken conversation: it hears the microphone's
// frames, finds where the user's utterance starts and ends (local loudness,
// the service's speech detection and, when offered, its end-of-turn check on
// live transcripts), and turns each utterance into text, one at a time and in
// order. What the conversation does when the user starts to talk or has
// said something is the conversation's: the listener only tells it, through
// its delegate.
import { errorText } from '../bridge';
import { TEXTS, VAD } from './conversationRules';
import type { LiveTranscription } from './liveTranscription';
import { encodeClip, type Reply, type VoiceTransport } from './transport';

export interface ListenerOptions {
  transport: VoiceTransport;
  /** Milliseconds since the epoch. */
  now(): number;
  /** The user began an utterance; answers whether it came while the conversation was speaking. */
  began(): boolean;
  /** Whether the user's words hold the conversation's speech back changed: see `busy`. */
  held(): void;
  /** The user said `text`; resolves once it is sent. */
  said(text: string, utterance: { heard: string; interrupted: boolean }): Promise<void>;
  /** The user's words are through: nothing is heard or transcribed, and speech may go on. */
  resume(): void;
  /** The phrase last spoken in full, the context of the user's turn. */
  heard(): string;
  caption(text: string): void;
  /** Level, phase or caption may have changed. */
  changed(): void;
  /** The conversation cannot go on. */
  fail(text: string): void;
}

type Verdict = 'pending' | 'unknown' | boolean;

interface Utterance {
  live: LiveTranscription | null;
  clip: string;
  epoch: number;
  wasSpeaking: boolean;
  heard: string;
}

export class VoiceListener {
  private loudness = 0;
  private isMuted = false;
  private closed = false;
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
  private inputs: Utterance[] = [];
  private inTranscription = false;
  private submitting = false;
  private inputLife = new AbortController();
  private inputEpoch = 0;
  private captureEpoch = 0;
  private streaming = false;
  private turnCheck = false;

  constructor(private readonly o: ListenerOptions) {}

  /** The microphone's loudness, 0 to 1. */
  get level(): number {
    return this.loudness;
  }

  get muted(): boolean {
    return this.isMuted;
  }

  /** An utterance is being captured. */
  get hearing(): boolean {
    return this.frames.length > 0;
  }

  /** Captured utterances are being turned into text. */
  get transcribing(): boolean {
    return this.inTranscription || this.inputs.length > 0;
  }

  /** The user's words are being heard or transcribed, so the conversation's speech waits. */
  get busy(): boolean {
    return this.frames.length > 0 || this.inputs.length > 0 || this.inTranscription;
  }

  /** What the service offers: live transcription, and turn checks on its transcripts. */
  configure(streaming: boolean, turnCheck: boolean): void {
    this.streaming = streaming && !!this.o.transport.startTranscription;
    this.turnCheck = this.streaming && turnCheck;
  }

  /** Mutes or unmutes: either way the utterance being captured, and those waiting, are dropped. */
  mute(muted: boolean): void {
    this.isMuted = muted;
    this.cancel();
    this.loudness = 0;
  }

  /** Drops every utterance, captured or waiting, and all their requests. */
  cancel(): void {
    this.inputEpoch++;
    this.inputLife.abort();
    this.inputLife = new AbortController();
    for (const s of this.streams) if (!s.settled) s.cancel();
    this.streams.clear();
    this.inputs = [];
    this.resetCapture();
  }

  /** Hears nothing more: the level drops to nothing, and what is still on its way is ignored. */
  close(): void {
    this.closed = true;
    this.loudness = 0;
    this.frames = [];
    this.inputs = [];
  }

  private signal(extra?: AbortSignal): AbortSignal {
    return extra ? AbortSignal.any([this.inputLife.signal, extra]) : this.inputLife.signal;
  }

  /** One frame of the microphone. */
  hear(pcm: Int16Array): void {
    if (this.isMuted || this.closed) return;
    let sum = 0;
    for (let i = 0; i < pcm.length; i++) {
      const v = pcm[i] / 32768;
      sum += v * v;
    }
    const rms = pcm.length ? Math.sqrt(sum / pcm.length) : 0;
    this.loudness = Math.min(1, rms * VAD.levelGain);
    const loud = rms > Math.max(VAD.minThreshold, Math.min(VAD.maxThreshold, VAD.noiseFactor * this.noise));
    const now = this.o.now();
    if (this.frames.length > 0) {
      this.frames.push(pcm);
      this.recording?.push(pcm);
    } else {
      if (!loud) this.noise = 0.98 * this.noise + 0.02 * rms;
      this.preRoll.push(pcm);
      if (this.preRoll.length > VAD.preRoll) this.preRoll.shift();
      this.loud = loud ? this.loud + 1 : 0;
      if (this.loud < VAD.loudToStart) return this.o.changed();
      this.frames = this.preRoll;
      this.preRoll = [];
      this.quiet = 0;
      this.confirmed = false;
      this.wasSpeaking = this.o.began();
    }
    if (loud) {
      this.quiet = 0;
      this.speechRevision++;
      this.lastLoudAt = now;
    } else {
      this.quiet += VAD.frameMs;
    }
    this.o.changed();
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
    this.lastDetection = this.o.now();
    const revision = this.speechRevision;
    const inputEpoch = this.inputEpoch;
    const captureEpoch = this.captureEpoch;
    const stale = () => this.closed || inputEpoch !== this.inputEpoch || captureEpoch !== this.captureEpoch || this.frames.length === 0 || this.isMuted;
    let answer: Reply;
    try {
      answer = await this.o.transport.detect(encodeClip(this.frames, VAD.detectClipSamples), endpoint, this.signal(abort.signal));
    } catch (error) {
      if (this.detecting === abort) this.detecting = null;
      if (stale() || abort.signal.aborted) return;
      this.detectFailures++;
      if (this.detectFailures >= VAD.detectFailures) this.o.fail(errorText(error, { missing: '' }) || TEXTS.detectionLost);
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
    if (!this.streaming || !this.o.transport.startTranscription) return;
    const captureEpoch = this.captureEpoch;
    const live = this.o.transport.startTranscription((text) => {
      if (captureEpoch !== this.captureEpoch || this.isMuted || this.closed) return;
      this.o.caption(`You: ${text}`);
      if (text !== this.said) {
        this.said = text;
        this.saidAt = this.o.now();
        this.checkTurn();
      }
      this.o.changed();
    }, this.inputLife.signal);
    this.recording = live;
    this.streams.add(live);
    for (const f of this.frames) live.push(f);
    const inputEpoch = this.inputEpoch;
    live.result.then(
      () => this.streams.delete(live),
      () => {
        const tracked = this.streams.delete(live);
        if (!tracked || inputEpoch !== this.inputEpoch || this.closed) return;
        if (this.recording === live) {
          this.recording = null;
          this.discard();
        }
        this.o.caption(TEXTS.missed);
        this.o.changed();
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
    this.o.transport
      .checkTurn(text, this.o.heard().slice(-VAD.turnCheckContext), this.signal(abort.signal))
      .then(
        (r): Verdict => (typeof r.complete === 'boolean' ? r.complete : 'unknown'),
        (): Verdict => 'unknown',
      )
      .then((verdict) => {
        clearTimeout(timer);
        if (this.closed || captureEpoch !== this.captureEpoch || this.checking !== check) return;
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
    if (this.inputs.length >= VAD.pendingUtterances) return this.o.fail(TEXTS.tooMany);
    const live = this.recording;
    this.recording = null;
    if (live) void live.finish();
    this.inputs.push({ live, clip: live ? '' : encodeClip(this.frames, VAD.transcribeClipSamples), epoch: this.inputEpoch, wasSpeaking: this.wasSpeaking, heard: this.o.heard() });
    this.resetCapture();
    void this.submit();
  }

  /** Drops the utterance being captured and lets speech go on. */
  private discard(): void {
    this.resetCapture();
    this.o.resume();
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
    this.o.held();
  }

  private async submit(): Promise<void> {
    if (this.submitting) return;
    this.submitting = true;
    try {
      while (this.inputs.length > 0 && !this.closed) {
        const u = this.inputs[0];
        const drop = () => (this.inputs = this.inputs.filter((x) => x !== u));
        this.inTranscription = true;
        this.o.changed();
        let text: string;
        try {
          if (u.live) text = (await u.live.finish()).text;
          else {
            const reply = await this.o.transport.transcribe(u.clip, this.inputLife.signal);
            text = typeof reply.text === 'string' ? reply.text : '';
          }
        } catch (error) {
          if (this.closed) return;
          if (u.epoch !== this.inputEpoch) {
            drop();
            continue;
          }
          if (u.live) {
            this.o.caption(TEXTS.missed);
            drop();
            continue;
          }
          this.o.fail(errorText(error, { missing: '' }) || TEXTS.notSent);
          return;
        }
        if (this.closed) return;
        const trimmed = text.trim();
        if (u.epoch === this.inputEpoch && trimmed !== '') {
          await this.o.said(trimmed, { heard: u.heard, interrupted: u.wasSpeaking });
          if (this.closed) return;
        }
        drop();
      }
    } finally {
      this.inTranscription = false;
      this.submitting = false;
    }
    if (this.closed) return;
    this.o.held();
    this.o.resume();
  }
}
