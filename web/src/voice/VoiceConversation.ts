// A hands-free spoken conversation: the listener hears the microphone and
// turns the user's utterances into text, the speaker speaks the agent's
// growing replies phrase by phrase, and the conversation coordinates them.
// It opens the service and the audio engine, sends what the user said with
// a voice context, and owns barge-in: the speaker's voice is held while the
// user talks and stopped once the user has said something, and no new phrase
// starts while the user's words are on their way.
import { errorText } from '../bridge';
import { TEXTS, VAD } from './conversationRules';
import type { VoiceReply } from './speechCursor';
import { noteCapabilities, pageLanguage, preferredSpokenLanguage, primarySubtag } from './spokenLanguage';
import type { VoiceTransport } from './transport';
import { VoiceAudio } from './VoiceAudio';
import { VoiceListener } from './VoiceListener';
import { VoiceSpeaker } from './VoiceSpeaker';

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

export interface ConversationOptions {
  /** Makes the audio engine; the browser's by default. */
  audio?: () => VoiceAudio;
  /** Milliseconds since the epoch. */
  now?: () => number;
  /** Seconds since the epoch, for the cursor. */
  cursorNow?: () => number;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

export class VoiceConversation {
  private phase: VoicePhase = 'connecting';
  private caption = '';
  private error = '';
  private ended = false;
  private readonly life = new AbortController();
  private readonly audio: VoiceAudio;
  private readonly listener: VoiceListener;
  private readonly speaker: VoiceSpeaker;

  constructor(
    private readonly transport: VoiceTransport,
    private readonly onSend: VoiceSend,
    private readonly onChange: (state: VoiceState) => void,
    replies: readonly VoiceReply[],
    options: ConversationOptions = {},
  ) {
    const now = options.now ?? Date.now;
    const caption = (text: string) => {
      this.caption = text;
    };
    const changed = () => this.changed();
    const fail = (text: string) => this.fail(text);
    this.audio = (options.audio ?? (() => new VoiceAudio()))();
    this.listener = new VoiceListener({
      transport,
      now,
      began: () => {
        // The user talks over the voice: it waits, and the message says so.
        const over = this.speaker.talking;
        this.speaker.hold(true);
        return over;
      },
      held: () => this.speaker.hold(this.listener.busy),
      said: (text, u) => this.send(text, u),
      resume: () => {
        this.changed();
        void this.speaker.pump();
      },
      heard: () => this.speaker.heard,
      caption,
      changed,
      fail,
    });
    this.speaker = new VoiceSpeaker(
      { transport, audio: this.audio, life: this.life.signal, now, cursorNow: options.cursorNow, held: () => this.listener.busy, caption, changed, fail },
      replies,
    );
    this.audio.onInput = (pcm) => this.listener.hear(pcm);
    this.audio.onPlayed = (id, seconds) => this.speaker.played(id, seconds);
    this.audio.onDone = (id) => this.speaker.playedOut(id);
    this.audio.onError = fail;
  }

  get state(): VoiceState {
    return { phase: this.phase, muted: this.listener.muted, caption: this.caption, heard: this.speaker.heard, error: this.error, level: this.listener.level };
  }

  async open(): Promise<void> {
    try {
      const caps = await this.transport.capabilities(this.life.signal);
      if (this.ended) return;
      if (caps.available !== true) throw new Error(textOf(caps.message) || TEXTS.unavailable);
      this.listener.configure(caps.transcription_streaming === true, caps.turn_check_v1 === true);
      noteCapabilities(caps);
      const preferred = await preferredSpokenLanguage(this.transport);
      this.speaker.configure(preferred ?? primarySubtag(pageLanguage()), caps.speech_language_v1 === true ? preferred : undefined, caps.speech_available === false);
      await this.audio.open();
      if (this.ended) return;
      this.phase = 'listening';
      this.speaker.open();
      if (this.speaker.speechOff) this.caption = textOf(caps.speech_notice) || TEXTS.speechOff;
      this.changed();
      void this.speaker.pump();
    } catch (error) {
      if (this.ended) return;
      this.fail(errorText(error, { missing: '' }) || TEXTS.noMicrophone);
    }
  }

  update(replies: readonly VoiceReply[], working: boolean, progress: string): void {
    this.speaker.update(replies, working, progress);
  }

  /** Stops the conversation's speech; the rest of the current replies stays in chat. */
  stopTalking(): void {
    this.speaker.stop();
  }

  mute(): void {
    if (this.ended) return;
    this.listener.mute(!this.listener.muted);
    this.audio.mute(this.listener.muted);
    this.speaker.hold(false);
    this.changed();
  }

  close(): void {
    if (this.ended) return;
    this.listener.cancel();
    this.ended = true;
    this.listener.close();
    this.speaker.close();
    this.life.abort();
    this.audio.close();
  }

  /** What the user said goes out, and the voice stops: the agent answers anew. */
  private async send(text: string, u: { heard: string; interrupted: boolean }): Promise<void> {
    this.caption = `You: ${text}`;
    this.speaker.stop();
    try {
      await this.onSend(text, { mode: 'conversation', last_heard: u.heard.slice(0, VAD.lastHeard), interrupted: u.interrupted });
    } catch (error) {
      this.fail(errorText(error, { missing: '' }) || TEXTS.notSent);
    }
  }

  private changed(): void {
    if (!this.ended && this.phase !== 'connecting' && this.phase !== 'paused') {
      const l = this.listener;
      const s = this.speaker;
      this.phase = l.hearing ? 'hearing' : l.transcribing ? 'transcribing' : s.speaking ? 'speaking' : s.working ? 'working' : 'listening';
    }
    if (this.ended && this.phase !== 'paused') return;
    this.onChange(this.state);
  }

  private fail(text: string): void {
    if (this.ended) return;
    this.listener.cancel();
    this.speaker.stop();
    this.phase = 'paused';
    this.error = text;
    this.ended = true;
    this.listener.close();
    this.speaker.close();
    this.life.abort();
    this.audio.close();
    this.onChange(this.state);
  }
}
