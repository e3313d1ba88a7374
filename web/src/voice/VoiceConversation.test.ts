import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeAudioStack, FakeSocket, fakeSocket } from '../test/voiceFakes';
import { LiveTranscription } from './liveTranscription';
import type { VoiceReply } from './speechCursor';
import { resetSpokenLanguage } from './spokenLanguage';
import type { Reply, VoiceTransport } from './transport';
import { TEXTS, VAD } from './conversationRules';
import { VoiceConversation, type VoiceContext, type VoiceState } from './VoiceConversation';
import { VoiceAudio } from './VoiceAudio';
import type { SpeechFrame } from './voiceRequest';

const LOUD = () => new Int16Array(1600).fill(3000);
const QUIET = () => new Int16Array(1600);
const AUDIO: SpeechFrame = { type: 'audio', sample_rate: 24000, pcm: btoa('\0\0'.repeat(12_000)) };
const never = () => new Promise<never>(() => undefined);

interface Setup {
  caps?: Reply;
  detect?: (clip: string, endpoint: boolean) => Promise<Reply> | Reply;
  transcribe?: () => Promise<Reply> | Reply;
  speak?: (text: string, onFrame: (f: SpeechFrame) => void) => Promise<void> | void;
  checkTurn?: (text: string) => Promise<Reply> | Reply;
  live?: boolean;
  send?: (text: string, ctx: VoiceContext) => Promise<void>;
  replies?: VoiceReply[];
}

async function start(s: Setup = {}) {
  const stack = new FakeAudioStack();
  let audio!: VoiceAudio;
  const states: VoiceState[] = [];
  const sent: Array<[string, VoiceContext]> = [];
  const transport = {
    scope: { agent: 'ada' },
    capabilities: vi.fn(async () => s.caps ?? { available: true }),
    detect: vi.fn(async (clip: string, endpoint: boolean) => (s.detect ? s.detect(clip, endpoint) : { speech: true, complete: true })),
    transcribe: vi.fn(async () => (s.transcribe ? s.transcribe() : { text: 'hello there' })),
    speak: vi.fn(async (text: string, onFrame: (f: SpeechFrame) => void) => {
      if (s.speak) return s.speak(text, onFrame);
      onFrame(AUDIO);
    }),
    checkTurn: vi.fn(async (text: string) => (s.checkTurn ? s.checkTurn(text) : { complete: true })),
    reviewTranscription: vi.fn(async () => ({})),
    ...(s.live
      ? {
          startTranscription: (onPartial: (t: string) => void, signal: AbortSignal) =>
            new LiveTranscription(async () => ({ websocket_url: 'wss://c.example/v1/voice-talk/stream', ticket: 'cvvt_t', expires_at: Date.now() / 1000 + 60 }), signal, onPartial, {
              socket: fakeSocket,
            }),
        }
      : {}),
  } satisfies VoiceTransport;
  const send = vi.fn(async (text: string, ctx: VoiceContext) => {
    sent.push([text, ctx]);
    await s.send?.(text, ctx);
  });
  const c = new VoiceConversation(transport, send, (st) => states.push(st), s.replies ?? [], {
    audio: () => (audio = new VoiceAudio(stack.env())),
  });
  await c.open();
  const last = () => states.at(-1)!;
  const frame = async (pcm: Int16Array) => {
    audio.onInput(pcm);
    await vi.advanceTimersByTimeAsync(VAD.frameMs);
  };
  const frames = async (n: number, make: () => Int16Array) => {
    for (let i = 0; i < n; i++) await frame(make());
  };
  return { c, stack, transport, send, sent, states, last, frame, frames, audio: () => audio };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetSpokenLanguage();
  FakeSocket.made = [];
});
afterEach(() => vi.useRealTimers());

describe('voice activity constants', () => {
  it.each(
    Object.entries({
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
      completeQuietMs: 400,
      freshQuietMs: 700,
      endQuietMs: 2_000,
      pendingUtterances: 4,
      phraseQueue: 400,
      aheadSeconds: 2,
      speakRetryMs: 300,
      speakFailures: 3,
      narrationMs: 500,
      narrationRepeatMs: 10_000,
      lastHeard: 512,
    }),
  )('%s is %s', (key, value) => {
    expect(VAD[key as keyof typeof VAD]).toBe(value);
  });
});

describe('VoiceConversation', () => {
  it('fails to open without an available service, with its message or the default', async () => {
    expect((await start({ caps: { available: false, message: 'Not in your plan.' } })).last()).toMatchObject({ phase: 'paused', error: 'Not in your plan.' });
    expect((await start({ caps: {} })).last()).toMatchObject({ phase: 'paused', error: TEXTS.unavailable });
  });

  it('shows the microphone text when the microphone is refused', async () => {
    const stack = new FakeAudioStack();
    stack.refuse = { name: 'OverconstrainedError', message: 'x' };
    const states: VoiceState[] = [];
    const transport = { scope: {}, capabilities: async () => ({ available: true }) } as unknown as VoiceTransport;
    const c = new VoiceConversation(
      transport,
      async () => undefined,
      (s) => states.push(s),
      [],
      { audio: () => new VoiceAudio(stack.env()) },
    );
    await c.open();
    expect(states.at(-1)).toMatchObject({ phase: 'paused', error: 'No microphone was found. Connect a microphone and try again.' });
  });

  it('two loud frames start an utterance with the quiet pre-roll before them; one loud frame does not', async () => {
    const t = await start({ detect: () => never() });
    await t.frames(3, QUIET);
    await t.frame(LOUD());
    await t.frames(2, QUIET);
    expect(t.last().phase).toBe('listening');
    await t.frames(2, LOUD);
    expect(t.last().phase).toBe('hearing');
    await t.frame(LOUD());
    // Pre-roll of four (two quiet, two loud), then the fifth frame asks for detection.
    expect(t.transport.detect).toHaveBeenCalledTimes(1);
    const samples = atob(t.transport.detect.mock.calls[0][0]).length / 2;
    expect(samples).toBe(5 * 1600);
    expect(t.transport.detect.mock.calls[0][1]).toBe(false);
  });

  it('sends a confirmed utterance once, with its voice context', async () => {
    const t = await start();
    await t.frames(6, LOUD);
    await t.frames(6, QUIET);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sent).toEqual([['hello there', { mode: 'conversation', last_heard: '', interrupted: false }]]);
    await t.frames(30, QUIET);
    expect(t.send).toHaveBeenCalledTimes(1);
    expect(t.transport.transcribe).toHaveBeenCalledTimes(1);
    expect(t.last().caption).toBe('You: hello there');
  });

  it('a failed send ends the conversation and sends nothing again', async () => {
    const t = await start({ send: async () => Promise.reject('offline') });
    await t.frames(6, LOUD);
    await t.frames(6, QUIET);
    expect(t.last()).toMatchObject({ phase: 'paused', error: 'offline' });
    await t.frames(12, LOUD);
    expect(t.send).toHaveBeenCalledTimes(1);
  });

  it('a fifth waiting utterance pauses the conversation', async () => {
    const t = await start({ transcribe: () => never() });
    for (let i = 0; i < 5; i++) {
      await t.frames(6, LOUD);
      await t.frames(6, QUIET);
    }
    expect(t.last()).toMatchObject({ phase: 'paused', error: TEXTS.tooMany });
    expect(t.transport.transcribe).toHaveBeenCalledTimes(1);
  });

  it('gives up after five detection failures in a row', async () => {
    const t = await start({ detect: () => Promise.reject('Voice connection is unavailable') });
    await t.frames(40, LOUD);
    expect(t.transport.detect.mock.calls.length).toBe(5);
    expect(t.last()).toMatchObject({ phase: 'paused', error: 'Voice connection is unavailable' });
  });

  it('speaks new replies into the worklet and finishes each utterance', async () => {
    const t = await start();
    t.c.update([{ id: 'turn:1', text: 'Hello. How are you? ', final: false }], true, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.transport.speak.mock.calls.map((c) => c[0])).toEqual(['Hello.', 'How are you?']);
    const types = t.stack.posted.map((m) => (m as { type: string }).type);
    expect(types.filter((x) => x === 'audio')).toHaveLength(2);
    expect(types.filter((x) => x === 'finish')).toHaveLength(2);
    t.stack.render(40);
    expect(t.states.some((s) => s.phase === 'speaking' && s.caption === 'Hello.')).toBe(true);
  });

  it('the replies present when voice began are not spoken', async () => {
    const t = await start({ replies: [{ id: 'turn:0', text: 'Old answer. ', final: true }] });
    t.c.update([{ id: 'turn:0', text: 'Old answer. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.transport.speak).not.toHaveBeenCalled();
  });

  it('an unavailable frame switches speech off for the rest of the conversation', async () => {
    const t = await start({ speak: (_text, onFrame) => onFrame({ type: 'unavailable', message: 'No voice in Welsh.' }) });
    t.c.update([{ id: 'r', text: 'One. Two. Three. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.transport.speak).toHaveBeenCalledTimes(1);
    expect(t.last().caption).toBe('No voice in Welsh.');
    t.c.update([{ id: 'r2', text: 'More. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.transport.speak).toHaveBeenCalledTimes(1);
  });

  it('more than 400 pending phrases leave the rest in chat', async () => {
    const t = await start({ speak: () => never() });
    const text = Array.from({ length: 402 }, (_, i) => `Sentence ${i}.`).join(' ');
    t.c.update([{ id: 'r', text, final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.last().caption).toBe(TEXTS.restInChat);
    expect(t.transport.speak).not.toHaveBeenCalled();
  });

  it('retries a silent phrase once and ends after three failures in a row', async () => {
    const t = await start({ speak: () => Promise.reject('Speech connection interrupted') });
    t.c.update([{ id: 'r', text: 'One. Two. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(VAD.speakRetryMs * 3);
    expect(t.transport.speak).toHaveBeenCalledTimes(3);
    expect(t.last()).toMatchObject({ phase: 'paused', error: 'Speech connection interrupted' });
  });

  it('pauses playback when the user talks over it, and resumes when the service hears no speech', async () => {
    const t = await start({ detect: () => ({ speech: false }) });
    t.c.update([{ id: 'r', text: 'A long answer. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    t.stack.render(40);
    expect(t.last().phase).toBe('speaking');
    const pauses = () => t.stack.posted.filter((m) => (m as { type: string }).type === 'pause').map((m) => (m as { value: boolean }).value);
    await t.frames(2, LOUD);
    expect(pauses().at(-1)).toBe(true);
    await t.frames(8, QUIET);
    expect(pauses().at(-1)).toBe(false);
    expect(t.send).not.toHaveBeenCalled();
  });

  it('marks a message interrupted when the user began while the agent spoke, and keeps 512 characters of what was heard', async () => {
    const long = `${'word '.repeat(40).trim()}.`;
    const t = await start();
    t.c.update([{ id: 'r', text: `${long} ${long} ${long} `, final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    t.stack.render(400);
    expect(t.last().heard.length).toBeGreaterThan(0);
    t.c.update([{ id: 'r2', text: `${'x'.repeat(230)}. ${'y'.repeat(230)}. ${'z'.repeat(230)}. `, final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    t.stack.render(5);
    await t.frames(6, LOUD);
    await t.frames(6, QUIET);
    const [, ctx] = t.sent[0];
    expect(ctx.interrupted).toBe(true);
    expect(ctx.last_heard.length).toBeLessThanOrEqual(512);
  });

  it('holds the voice while the words spoken over it are transcribed, and lets it go on when they come back empty', async () => {
    let transcribed!: (r: Reply) => void;
    const t = await start({ detect: () => ({ speech: true, complete: true }), transcribe: () => new Promise<Reply>((resolve) => (transcribed = resolve)) });
    t.c.update([{ id: 'r', text: 'A long answer. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(0);
    t.stack.render(40);
    const pauses = () => t.stack.posted.filter((m) => (m as { type: string }).type === 'pause').map((m) => (m as { value: boolean }).value);
    await t.frames(6, LOUD);
    await t.frames(6, QUIET);
    expect(t.last().phase).toBe('transcribing');
    expect(pauses().at(-1)).toBe(true);
    transcribed({ text: '  ' });
    await vi.advanceTimersByTimeAsync(0);
    expect(pauses().at(-1)).toBe(false);
    expect(t.send).not.toHaveBeenCalled();
  });

  describe('with live transcription and turn checks', () => {
    const caps = { available: true, transcription_streaming: true, turn_check_v1: true };

    async function talking(verdict: boolean) {
      const t = await start({ caps, live: true, checkTurn: () => ({ complete: verdict }) });
      await t.frames(5, LOUD);
      await vi.advanceTimersByTimeAsync(0);
      const socket = FakeSocket.made.at(-1)!;
      socket.open();
      socket.receive('{"type":"ready"}');
      socket.receive('{"type":"partial","text":"book a table"}');
      return { ...t, socket };
    }

    it('a partial judged complete ends the turn after 400 ms of quiet', async () => {
      const t = await talking(true);
      await t.frames(3, QUIET);
      expect(t.socket.sent).not.toContain('{"type":"end"}');
      await t.frame(QUIET());
      expect(t.socket.sent).toContain('{"type":"end"}');
      expect(t.transport.checkTurn).toHaveBeenCalledWith('book a table', '', expect.anything());
      t.socket.receive('{"type":"final","text":"book a table"}');
      await vi.advanceTimersByTimeAsync(0);
      expect(t.sent.map(([text]) => text)).toEqual(['book a table']);
    });

    it('the phrase last heard in full is the turn check’s context and goes with what the user said', async () => {
      const t = await start({ caps, live: true, checkTurn: () => ({ complete: true }) });
      t.c.update([{ id: 'r', text: 'Hello there. ', final: true }], false, '');
      await vi.advanceTimersByTimeAsync(0);
      t.stack.render(400);
      expect(t.last().heard).toBe('Hello there.');
      await t.frames(5, LOUD);
      await vi.advanceTimersByTimeAsync(0);
      const socket = FakeSocket.made.at(-1)!;
      socket.open();
      socket.receive('{"type":"ready"}');
      socket.receive('{"type":"partial","text":"book a table"}');
      await t.frames(4, QUIET);
      socket.receive('{"type":"final","text":"book a table"}');
      await vi.advanceTimersByTimeAsync(0);
      expect(t.transport.checkTurn).toHaveBeenCalledWith('book a table', 'Hello there.', expect.anything());
      expect(t.sent).toEqual([['book a table', { mode: 'conversation', last_heard: 'Hello there.', interrupted: false }]]);
    });

    it('a partial judged incomplete waits for 2,000 ms of quiet', async () => {
      const t = await talking(false);
      await t.frames(19, QUIET);
      expect(t.socket.sent).not.toContain('{"type":"end"}');
      await t.frame(QUIET());
      expect(t.socket.sent).toContain('{"type":"end"}');
    });

    it('a lost live transcription costs only its utterance', async () => {
      const t = await talking(false);
      t.socket.receive('{"type":"error","code":"connection_interrupted"}');
      await vi.advanceTimersByTimeAsync(0);
      expect(t.last()).toMatchObject({ caption: TEXTS.missed });
      expect(t.last().phase).not.toBe('paused');
    });
  });

  it('mute stops listening and cancels the utterance being captured', async () => {
    const t = await start({ detect: () => never() });
    await t.frames(3, LOUD);
    t.c.mute();
    expect(t.last()).toMatchObject({ muted: true, phase: 'listening', level: 0 });
    await t.frames(10, LOUD);
    expect(t.last().phase).toBe('listening');
    expect(t.audio().closed).toBe(false);
  });

  it('closing releases the microphone and ignores later events', async () => {
    const t = await start();
    t.c.close();
    expect(t.stack.tracks[0].stopped).toBe(true);
    const before = t.states.length;
    t.c.update([{ id: 'r', text: 'Hi. ', final: true }], false, '');
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.states.length).toBe(before);
    expect(t.transport.speak).not.toHaveBeenCalled();
  });

  it('narrates new progress while the agent works', async () => {
    const t = await start();
    t.c.update([], true, 'Looking at **your** calendar');
    await vi.advanceTimersByTimeAsync(VAD.narrationMs);
    expect(t.transport.speak.mock.calls.map((c) => c[0])).toEqual(['Looking at your calendar']);
    await vi.advanceTimersByTimeAsync(VAD.narrationMs * 4);
    expect(t.transport.speak).toHaveBeenCalledTimes(1);
  });
});
