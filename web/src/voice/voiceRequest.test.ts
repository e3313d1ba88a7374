import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { Channel } from '../bridge/channel';
import { fake } from '../test/fakeBridge';
import { END_WAIT_MS, runVoiceRequest, SpeechFrameReader, type SpeechFrame } from './voiceRequest';

const utf8 = (text: string) => new TextEncoder().encode(text);
const END = new Uint8Array(0);
const audio = (pcm = 'AAA=') => JSON.stringify({ type: 'audio', sample_rate: 24000, pcm });

/** Answers `voice_request` by sending `messages` on the call's channel first. */
function speaks(...messages: Uint8Array[]) {
  fake.answer('voice_request', (args) => {
    const channel = args.onChunk as Channel;
    for (const m of messages) channel.onmessage(m);
    return {};
  });
}

beforeEach(() => fake.reset());
afterEach(() => vi.useRealTimers());

describe('SpeechFrameReader', () => {
  const read = (...pieces: string[]) => {
    const frames: SpeechFrame[] = [];
    const reader = new SpeechFrameReader((f) => frames.push(f));
    for (const p of pieces) reader.feed(p);
    reader.finish();
    return frames;
  };

  it('reads frames split anywhere and skips blank lines', () => {
    const text = `${audio()}\n\n${JSON.stringify({ type: 'unavailable', message: 'no' })}\n{"type":"end"}\n`;
    expect(read(text.slice(0, 7), text.slice(7, 50), text.slice(50)).map((f) => f.type)).toEqual(['audio', 'unavailable', 'end']);
  });

  it.each([
    ['an audio frame at another rate', `{"type":"audio","sample_rate":16000,"pcm":""}\n`, 'Unsupported speech audio'],
    ['an audio frame without pcm text', `{"type":"audio","sample_rate":24000,"pcm":5}\n`, 'Unsupported speech audio'],
    ['pcm over 64,000 characters', `${audio('A'.repeat(64_001))}\n`, 'Unsupported speech audio'],
    ['unavailable without a message', `{"type":"unavailable"}\n`, 'Invalid speech frame'],
    ['an unknown type', `{"type":"video"}\n`, 'Invalid speech frame'],
    ['a frame that is no object', `[1]\n`, 'Invalid speech frame'],
    ['anything after the end', `{"type":"end"}\n${audio()}\n`, 'Unexpected audio after end'],
    ['a line over 128,000 characters', `${'x'.repeat(128_001)}\n`, 'Speech frame is too large'],
    ['an unfinished line over 128,000 characters', 'x'.repeat(128_001), 'Speech frame is too large'],
    ['a last line without its line feed', `{"type":"end"}\n${audio()}`, 'Speech connection interrupted'],
    ['no end frame', `${audio()}\n`, 'Speech connection interrupted'],
  ])('refuses %s', (_name, text, error) => {
    expect(() => read(text)).toThrow(error);
  });

  it('refuses garbage as the JSON error it is', () => {
    expect(() => read('not json\n')).toThrow(SyntaxError);
  });
});

describe('runVoiceRequest', () => {
  it('passes id, operation, payload, context and a channel, and answers with the result', async () => {
    fake.answer('voice_request', { available: true });
    await expect(runVoiceRequest('capabilities', {}, new AbortController().signal, undefined, { agent: 'ada' })).resolves.toEqual({ available: true });
    const [args] = fake.callsOf('voice_request');
    expect(args).toMatchObject({ operation: 'capabilities', payload: {}, context: { agent: 'ada' } });
    expect(args.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(args.onChunk).toBeInstanceOf(Channel);
  });

  it('hands the command error on unchanged', async () => {
    fake.fail('voice_request', 'Voice is busy');
    await expect(runVoiceRequest('detect', {}, new AbortController().signal)).rejects.toBe('Voice is busy');
  });

  it('decodes a character split across two messages', async () => {
    const bytes = utf8(`${JSON.stringify({ type: 'unavailable', message: 'Öl' })}\n{"type":"end"}\n`);
    const cut = bytes.indexOf(0xc3) + 1;
    speaks(bytes.slice(0, cut), bytes.slice(cut), END);
    const frames: SpeechFrame[] = [];
    await runVoiceRequest('speech', { text: 'x' }, new AbortController().signal, (f) => frames.push(f));
    expect(frames[0]).toEqual({ type: 'unavailable', message: 'Öl' });
  });

  it('cancels on a bad frame and lets the frame error win over the answer', async () => {
    speaks(utf8('{"type":"audio","sample_rate":16000,"pcm":""}\n'), END);
    await expect(runVoiceRequest('speech', {}, new AbortController().signal, () => undefined)).rejects.toThrow('Unsupported speech audio');
    const id = fake.callsOf('voice_request')[0].id;
    expect(fake.callsOf('cancel_voice_request')).toEqual([{ id }]);
  });

  it('fails an unfinished last line at the end marker', async () => {
    speaks(utf8(`{"type":"end"}\n${audio()}`), END);
    await expect(runVoiceRequest('speech', {}, new AbortController().signal, () => undefined)).rejects.toThrow('Speech connection interrupted');
  });

  it('on abort cancels its own id and rejects with "Voice ended" without waiting for the command', async () => {
    fake.answer('voice_request', () => fake.pending());
    fake.answer('cancel_voice_request', null);
    const life = new AbortController();
    const call = runVoiceRequest('speech', {}, life.signal, () => undefined);
    await Promise.resolve();
    life.abort();
    await expect(call).rejects.toThrow('Voice ended');
    expect(fake.callsOf('cancel_voice_request')).toEqual([{ id: fake.callsOf('voice_request')[0].id }]);
  });

  it('refuses at once when already aborted', async () => {
    const life = new AbortController();
    life.abort();
    await expect(runVoiceRequest('speech', {}, life.signal)).rejects.toThrow('Voice ended');
    expect(fake.calls).toEqual([]);
  });

  it('gives up on a silent channel five seconds after the answer', async () => {
    vi.useFakeTimers();
    fake.answer('voice_request', {});
    const call = runVoiceRequest('speech', {}, new AbortController().signal, () => undefined);
    const seen = call.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(END_WAIT_MS - 1);
    expect(fake.callsOf('cancel_voice_request')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await seen).toEqual(new Error('Audio delivery interrupted'));
    expect(fake.callsOf('cancel_voice_request')).toHaveLength(1);
  });

  it('ignores messages once aborted and closes its channel when done', async () => {
    speaks(utf8(`${audio()}\n{"type":"end"}\n`), END);
    const frames: SpeechFrame[] = [];
    await runVoiceRequest('speech', {}, new AbortController().signal, (f) => frames.push(f));
    const channel = fake.callsOf('voice_request')[0].onChunk as Channel;
    expect(frames.map((f) => f.type)).toEqual(['audio', 'end']);
    // A late message for a closed channel reaches nobody.
    const { deliverToChannel } = await import('../bridge/channel');
    const before = frames.length;
    deliverToChannel(channel.id, utf8(`${audio()}\n`));
    expect(frames.length).toBe(before);
  });
});
