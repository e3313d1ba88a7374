import { afterEach, describe, expect, it, vi } from 'vitest';

import { drain, FakeAudioStack } from '../test/voiceFakes';
import { FRAME_SAMPLES, MAX_QUEUED_SAMPLES, VoiceProcessorCore, type FromProcessor } from './audioProcessor';
import { claimMicrophone, microphoneErrorText, onMicrophoneClaimed } from './microphone';
import { AHEAD_TEXT, DEVICE_PAUSED_TEXT, DISCONNECTED_TEXT, FINISH_CAPTURE_WAIT_MS, VoiceAudio } from './VoiceAudio';

function core(rate: number) {
  const sent: FromProcessor[] = [];
  const c = new VoiceProcessorCore(rate, (m) => sent.push(m));
  const of = (type: FromProcessor['type']) => sent.filter((m) => m.type === type);
  const run = (blocks: number, input: (i: number) => number = () => 0.5, output = true) => {
    const outs: Float32Array[] = [];
    for (let b = 0; b < blocks; b++) {
      const out = output ? new Float32Array(128) : undefined;
      c.process(
        Float32Array.from({ length: 128 }, (_, i) => input(b * 128 + i)),
        out,
      );
      if (out) outs.push(out);
    }
    return outs;
  };
  return { c, sent, of, run };
}

afterEach(() => vi.useRealTimers());

describe('capture', () => {
  it.each([
    [48_000, 10],
    [44_100, 10],
    [16_000, 10],
  ])('at %i Hz one second of input in blocks of 128 gives exactly %i frames', (rate, frames) => {
    const p = core(rate);
    // A second is not a whole number of blocks at 44.1 kHz: the rest goes as one short block.
    const blocks = Math.floor(rate / 128);
    p.run(blocks);
    expect(p.of('input')).toHaveLength(rate === 44_100 ? 9 : frames);
    const tail = rate - blocks * 128;
    if (tail > 0) p.c.process(new Float32Array(tail).fill(0.5), undefined);
    expect(p.of('input')).toHaveLength(frames);
    for (const m of p.of('input')) expect((m as { pcm: Int16Array }).pcm.length).toBe(FRAME_SAMPLES);
  });

  it('at 48 kHz 4,800 samples make one frame of the averaged, scaled input', () => {
    const p = core(48_000);
    p.c.process(new Float32Array(4_800).fill(0.25), undefined);
    const frames = p.of('input') as Array<{ pcm: Int16Array }>;
    expect(frames).toHaveLength(1);
    expect(frames[0].pcm[0]).toBe(Math.round(0.25 * 32767));
  });

  it('clamps loud input', () => {
    const p = core(16_000);
    p.c.process(new Float32Array(1_600).fill(2), undefined);
    p.c.process(new Float32Array(1_600).fill(-2), undefined);
    const [hi, lo] = p.of('input') as Array<{ pcm: Int16Array }>;
    expect([hi.pcm[0], lo.pcm[0]]).toEqual([32767, -32768]);
  });

  it('flushes the partial frame on finish-capture, then captures nothing', () => {
    const p = core(16_000);
    p.c.process(new Float32Array(100), undefined);
    p.c.message({ type: 'finish-capture' });
    expect(p.sent.map((m) => m.type)).toEqual(['input', 'capture-finished']);
    expect((p.sent[0] as { pcm: Int16Array }).pcm.length).toBe(100);
    p.c.process(new Float32Array(3_200), undefined);
    expect(p.of('input')).toHaveLength(1);
  });

  it('muting discards a half-filled frame; unmuting starts a fresh one', () => {
    const p = core(16_000);
    p.c.process(new Float32Array(800).fill(0.1), undefined);
    p.c.message({ type: 'mute', value: true });
    p.c.process(new Float32Array(1_600), undefined);
    p.c.message({ type: 'mute', value: false });
    p.c.process(new Float32Array(1_600).fill(-0.1), undefined);
    const frames = p.of('input') as Array<{ pcm: Int16Array }>;
    expect(frames).toHaveLength(1);
    expect(frames[0].pcm.every((v) => v < 0)).toBe(true);
  });
});

describe('playback', () => {
  const second = () => new Float32Array(24_000).fill(0.5);

  it.each([48_000, 44_100, 16_000])('a 24,000-sample chunk plays for one second at %i Hz, then done', (rate) => {
    const p = core(rate);
    p.c.message({ type: 'audio', id: 'u1', audio: second() });
    p.c.message({ type: 'finish', id: 'u1' });
    let sounding = 0;
    let doneAt = -1;
    for (let b = 0; b < Math.ceil(rate / 128) + 2 && doneAt < 0; b++) {
      const out = p.run(1, () => 0)[0];
      sounding += out.filter((v) => v !== 0).length;
      if (p.of('done').length) doneAt = sounding;
    }
    expect(Math.abs(sounding - rate)).toBeLessThanOrEqual(1);
    expect(doneAt).toBe(sounding);
    expect(p.of('done')).toEqual([{ type: 'done', id: 'u1' }]);
  });

  it('refuses the chunk that crosses 35 seconds; the earlier ones play', () => {
    const p = core(48_000);
    for (let i = 0; i < 36; i++) p.c.message({ type: 'audio', id: 'u', audio: second() });
    expect(p.of('error')).toHaveLength(1);
    p.run(1);
    const report = () => p.run(38).length && (p.of('played').at(-1) as { buffered: number }).buffered;
    expect(report()).toBe(MAX_QUEUED_SAMPLES / 24_000);
  });

  it('pausing holds the position and sends silence; clear drops everything', () => {
    const p = core(24_000);
    p.c.message({ type: 'audio', id: 'u', audio: Float32Array.from({ length: 256 }, (_, i) => (i + 1) / 1000) });
    const [first] = p.run(1, () => 0);
    p.c.message({ type: 'pause', value: true });
    const [paused] = p.run(1, () => 0);
    p.c.message({ type: 'pause', value: false });
    const [resumed] = p.run(1, () => 0);
    expect(first[0]).toBeCloseTo(0.001);
    expect(paused.every((v) => v === 0)).toBe(true);
    expect(resumed[0]).toBeCloseTo(0.129);
    p.c.message({ type: 'audio', id: 'v', audio: second() });
    p.c.message({ type: 'clear' });
    expect(p.run(1, () => 0)[0].every((v) => v === 0)).toBe(true);
  });

  it('reports progress ten times a second, with or without an output', () => {
    const p = core(12_800);
    p.run(10, () => 0, false);
    expect(p.of('played')).toHaveLength(1);
    p.c.message({ type: 'audio', id: 'u', audio: second() });
    p.run(10);
    expect(p.of('played').at(-1)).toMatchObject({ id: 'u', paused: false, buffered: 1 });
    expect((p.of('played').at(-1) as { seconds: number }).seconds).toBeCloseTo(0.1);
  });
});

describe('VoiceAudio', () => {
  async function opened(stack = new FakeAudioStack()) {
    const audio = new VoiceAudio(stack.env());
    const events: Array<[string, unknown]> = [];
    audio.onInput = (pcm) => events.push(['input', pcm.length]);
    audio.onDone = (id) => events.push(['done', id]);
    audio.onError = (text) => events.push(['error', text]);
    audio.onPlayed = (id, s) => events.push(['played', [id, s]]);
    await audio.open();
    return { audio, stack, events };
  }

  it('resumes its context from construction and loads the worklet from the page', async () => {
    const { stack } = await opened();
    expect(stack.contexts[0].resumed).toBe(1);
    expect(stack.modules).toEqual(['/assets/voice-audio.worklet.js']);
  });

  it('hands captured frames to onInput and plays pushed speech through to done', async () => {
    const { audio, stack, events } = await opened();
    stack.render(38, () => 0.1);
    expect(events.filter(([k]) => k === 'input')).toEqual([['input', 1600]]);
    audio.push('u1', btoa('\0\0'));
    audio.finish('u1');
    stack.render(2);
    expect(events).toContainEqual(['done', 'u1']);
  });

  it.each([
    ['odd byte count', btoa('abc')],
    ['garbage', '%%%'],
  ])('refuses speech with %s before it reaches the processor', async (_name, text) => {
    const { audio, stack } = await opened();
    expect(() => audio.push('u', text)).toThrow('Invalid speech audio');
    expect(stack.posted).toEqual([]);
  });

  it('turns little-endian samples into floats', async () => {
    const { audio, stack } = await opened();
    audio.push('u', btoa(String.fromCharCode(0x00, 0x40, 0x00, 0x80)));
    expect([...(stack.posted[0] as { audio: Float32Array }).audio]).toEqual([0.5, -1]);
  });

  it.each([
    [
      'the queue overflowing',
      (a: VoiceAudio) => {
        for (let i = 0; i < 36; i++) a.push('u', btoa('\0\0'.repeat(24_000)));
      },
      AHEAD_TEXT,
    ],
    ['the microphone ending', (_a: VoiceAudio, s: FakeAudioStack) => s.tracks[0].end(), DISCONNECTED_TEXT],
    [
      'the device suspending audio',
      (_a: VoiceAudio, s: FakeAudioStack) => {
        s.contexts[0].state = 'suspended';
        s.contexts[0].dispatchEvent(new Event('statechange'));
      },
      DEVICE_PAUSED_TEXT,
    ],
  ])('reports %s', async (_name, act, text) => {
    const { audio, stack, events } = await opened();
    act(audio, stack);
    expect(events).toContainEqual(['error', text]);
  });

  it('stops the microphone without an error when closed, and answers nothing after', async () => {
    const { audio, stack, events } = await opened();
    audio.close();
    expect(stack.tracks[0].stopped).toBe(true);
    expect(stack.contexts[0].closed).toBe(true);
    stack.tracks[0].end();
    expect(events).toEqual([]);
  });

  it('a microphone that opens after close is stopped at once', async () => {
    const stack = new FakeAudioStack();
    const audio = new VoiceAudio(stack.env());
    const opening = audio.open();
    audio.close();
    await opening;
    expect(stack.tracks[0].stopped).toBe(true);
    expect(stack.cores).toEqual([]);
  });

  it('mute stops capture and disables the tracks', async () => {
    const { audio, stack } = await opened();
    audio.mute(true);
    expect(stack.tracks[0].enabled).toBe(false);
    audio.mute(false);
    expect(stack.tracks[0].enabled).toBe(true);
    expect(stack.posted).toEqual([
      { type: 'mute', value: true },
      { type: 'mute', value: false },
    ]);
  });

  it('finishCapture resolves on the flush, or after 500 ms from a processor that never answers', async () => {
    const { audio } = await opened();
    await audio.finishCapture();
    vi.useFakeTimers();
    const stack = new FakeAudioStack();
    stack.answers = false;
    const { audio: silent } = await opened(stack);
    let done = false;
    void silent.finishCapture().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(FINISH_CAPTURE_WAIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it.each([
    [{ name: 'NotAllowedError', message: 'x' }, 'Microphone access was denied. Allow microphone access for this site in your browser and device settings, then try again.'],
    [new Error('Permission denied by system'), 'Microphone access was denied. Allow microphone access for this site in your browser and device settings, then try again.'],
    [new Error('microphone needs permission'), 'Microphone access was denied. Allow microphone access for this site in your browser and device settings, then try again.'],
    [{ name: 'NotFoundError', message: 'x' }, 'No microphone was found. Connect a microphone and try again.'],
    [{ name: 'OverconstrainedError', message: 'Invalid constraint' }, 'No microphone was found. Connect a microphone and try again.'],
    [{ name: 'NotReadableError', message: 'x' }, 'The microphone could not be opened. Check that it is connected and available, then try again.'],
    [new Error('something else'), 'something else'],
  ])('opening refused with %j shows %j', async (error, text) => {
    expect(microphoneErrorText(error)).toBe(text);
    const stack = new FakeAudioStack();
    stack.refuse = error;
    await expect(new VoiceAudio(stack.env()).open()).rejects.toThrow(text);
  });
});

describe('microphone ownership', () => {
  it('a claim reaches every other listener until it stops listening', async () => {
    const seen: string[] = [];
    const stopA = onMicrophoneClaimed(() => seen.push('a'));
    const stopB = onMicrophoneClaimed(() => seen.push('b'));
    claimMicrophone();
    stopA();
    claimMicrophone();
    stopB();
    claimMicrophone();
    await drain();
    expect(seen).toEqual(['a', 'b', 'b']);
  });
});
