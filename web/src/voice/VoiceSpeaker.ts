// The speaking side of a spoken conversation: it cuts the agent's growing
// replies into phrases, has each phrase synthesised and played a little ahead
// of the voice, shows the phrase being spoken as the caption, narrates the
// agent's progress while it works, and leaves the rest in chat when speech is
// off, too far behind, or lost. While the user's words are being heard or
// transcribed it starts no new phrase; pausing and stopping its voice when
// the user speaks is the conversation's call.
import { errorText } from '../bridge';
import { TEXTS, VAD } from './conversationRules';
import { SpeechCursor, speakableText, type Phrase, type VoiceReply } from './speechCursor';
import type { VoiceTransport } from './transport';
import type { VoiceAudio } from './VoiceAudio';
import type { SpeechFrame } from './voiceRequest';

export interface SpeakerOptions {
  transport: VoiceTransport;
  /** The playback side of the conversation's audio engine. */
  audio: Pick<VoiceAudio, 'push' | 'finish' | 'clear' | 'pause' | 'buffered'>;
  /** Aborted when the conversation ends. */
  life: AbortSignal;
  /** Milliseconds since the epoch. */
  now(): number;
  /** Seconds since the epoch, for the cursor. */
  cursorNow?: () => number;
  /** Whether the user's words are being heard or transcribed, which holds new phrases back. */
  held(): boolean;
  caption(text: string): void;
  /** Speaking, working or the caption may have changed. */
  changed(): void;
  /** The conversation cannot go on. */
  fail(text: string): void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class VoiceSpeaker {
  private phrases: Phrase[] = [];
  private playback = new Map<string, string>();
  private shown = new Set<string>();
  private isSpeaking = false;
  private pumping = false;
  private generation = 0;
  private synthesis: AbortController | null = null;
  private speakFailures = 0;
  private off = false;
  private language: string | undefined;
  private lastSpoken = 0;
  private replies: readonly VoiceReply[];
  private readonly cursor: SpeechCursor;
  private isWorking = false;
  private progress = '';
  private narrated = '';
  private turnNarrated = false;
  private lastHeard = '';
  private ready = false;
  private closed = false;
  private readonly timer: ReturnType<typeof setInterval>;

  constructor(
    private readonly o: SpeakerOptions,
    replies: readonly VoiceReply[],
  ) {
    this.replies = replies;
    this.cursor = new SpeechCursor({ now: o.cursorNow });
    this.cursor.baseline(replies);
    this.timer = setInterval(() => this.narrate(), VAD.narrationMs);
  }

  /** A phrase is being played. */
  get speaking(): boolean {
    return this.isSpeaking;
  }

  /** The voice is on or still has phrases to play: a user who talks now talks over it. */
  get talking(): boolean {
    return this.isSpeaking || this.playback.size > 0;
  }

  /** The agent is working on its turn. */
  get working(): boolean {
    return this.isWorking;
  }

  /** The last phrase fully spoken. */
  get heard(): string {
    return this.lastHeard;
  }

  /** Whether spoken replies are off, so replies stay in chat. */
  get speechOff(): boolean {
    return this.off;
  }

  /** The service's speech: the replies' locale, the language to speak in, and whether it speaks at all. */
  configure(locale: string, language: string | undefined, off: boolean): void {
    this.cursor.locale = locale;
    this.language = language;
    this.off = off;
  }

  /** The conversation is open: phrases may be spoken from now on. */
  open(): void {
    this.ready = true;
  }

  /** Speaks nothing more; the rest stays in chat. */
  close(): void {
    this.closed = true;
    this.synthesis?.abort();
    clearInterval(this.timer);
    this.phrases = [];
    this.playback.clear();
  }

  /** Holds the voice (the user talks) or lets it go on. */
  hold(held: boolean): void {
    this.o.audio.pause(held);
  }

  update(replies: readonly VoiceReply[], working: boolean, progress: string): void {
    if (working && !this.isWorking) this.turnNarrated = false;
    this.replies = replies;
    this.isWorking = working;
    this.progress = progress;
    if (this.closed) return;
    const fresh = this.cursor.take(replies);
    if (this.off) return this.o.changed();
    if (this.phrases.length + fresh.length > VAD.phraseQueue) {
      this.cursor.interrupt(replies);
      this.o.caption(TEXTS.restInChat);
    } else {
      this.phrases.push(...fresh);
      void this.pump();
    }
    this.o.changed();
  }

  /** Stops speaking; the rest of the current replies stays in chat. */
  stop(): void {
    this.generation++;
    this.synthesis?.abort();
    this.synthesis = null;
    this.phrases = [];
    this.playback.clear();
    this.shown.clear();
    this.isSpeaking = false;
    this.o.audio.clear();
    this.o.audio.pause(false);
    this.cursor.interrupt(this.replies);
    this.lastSpoken = this.o.now();
    this.narrated = this.progress;
    this.o.changed();
  }

  /** Speaks the waiting phrases, unless the user's words hold them back. */
  async pump(): Promise<void> {
    if (this.pumping || this.closed || this.off || !this.ready) return;
    this.pumping = true;
    const gen = this.generation;
    try {
      while (!this.closed && gen === this.generation && this.phrases.length > 0) {
        if (this.o.held()) break;
        if (this.o.audio.buffered > VAD.aheadSeconds) {
          await sleep(VAD.aheadRecheckMs);
          continue;
        }
        const phrase = this.phrases.shift()!;
        if (phrase.text.trim() === '') continue;
        if (!(await this.speakPhrase(phrase, gen))) return;
      }
    } finally {
      this.pumping = false;
      if (!this.closed && gen !== this.generation && this.phrases.length > 0) void this.pump();
    }
  }

  /** Speaks one phrase; false when the loop must stop. */
  private async speakPhrase(phrase: Phrase, gen: number): Promise<boolean> {
    const id = crypto.randomUUID();
    const abort = new AbortController();
    const signal = AbortSignal.any([this.o.life, abort.signal]);
    this.synthesis = abort;
    this.playback.set(id, phrase.speaker ? `${phrase.speaker}: ${phrase.text}` : phrase.text);
    const gone = () => signal.aborted || gen !== this.generation || this.closed;
    let gotAudio = false;
    let unavailable: string | null = null;
    for (let attempt = 0; ; attempt++) {
      try {
        await this.o.transport.speak(
          phrase.text,
          (frame: SpeechFrame) => {
            if (gone()) return;
            if (frame.type === 'audio') {
              this.o.audio.push(id, frame.pcm);
              gotAudio = true;
            } else if (frame.type === 'unavailable') {
              unavailable = frame.message;
            } else if (frame.type === 'error') {
              throw new Error((typeof frame.message === 'string' ? frame.message : '') || TEXTS.speechLost);
            }
          },
          this.language,
          signal,
        );
        this.speakFailures = 0;
        break;
      } catch (error) {
        if (gone()) return false;
        this.speakFailures++;
        if (this.speakFailures >= VAD.speakFailures) {
          this.o.fail(errorText(error, { missing: '' }) || TEXTS.speechLost);
          return false;
        }
        if (gotAudio || attempt > 0) break;
        await sleep(VAD.speakRetryMs);
        if (gone()) return false;
      }
    }
    if (gone()) return false;
    if (gotAudio) this.o.audio.finish(id);
    else this.playback.delete(id);
    if (unavailable !== null) {
      this.off = true;
      this.phrases = [];
      this.o.caption(unavailable || TEXTS.speechOff);
      this.o.changed();
      return false;
    }
    return true;
  }

  /** The engine played `seconds` of phrase `id`: its caption shows once. */
  played(id: string | null, seconds: number): void {
    if (this.closed || id === null || seconds <= 0 || !this.playback.has(id) || this.shown.has(id)) return;
    this.shown.add(id);
    this.o.caption(this.playback.get(id)!);
    this.isSpeaking = true;
    this.o.changed();
  }

  /** The engine played phrase `id` to its end. */
  playedOut(id: string): void {
    if (this.closed) return;
    const caption = this.playback.get(id);
    if (caption === undefined) return;
    this.lastHeard = caption;
    this.playback.delete(id);
    this.shown.delete(id);
    this.lastSpoken = this.o.now();
    if (this.playback.size === 0) this.isSpeaking = false;
    this.o.changed();
  }

  private narrate(): void {
    if (this.closed || !this.isWorking || this.off || !this.ready) return;
    if (this.o.held() || this.playback.size > 0 || this.pumping) return;
    const progress = this.progress;
    if (!progress || progress === this.narrated) return;
    if (this.turnNarrated && this.o.now() - this.lastSpoken < VAD.narrationRepeatMs) return;
    const text = speakableText(progress).slice(0, 240);
    this.narrated = progress;
    this.turnNarrated = true;
    if (text === '') return;
    this.phrases.push({ text, reply: 'progress' });
    void this.pump();
  }
}
