import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import type { Channel } from '../bridge/channel';
import { fake } from '../test/fakeBridge';
import { ensureSpokenLanguage, noteCapabilities, preferredOf, resetSpokenLanguage, spokenLanguageState, type SpokenLanguageState } from './spokenLanguage';
import { encodeClip, voiceTransport } from './transport';

const signal = () => new AbortController().signal;
const decode = (b64: string) => new Int16Array(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer);

beforeEach(() => {
  fake.reset();
  resetSpokenLanguage();
});

describe('encodeClip', () => {
  it('writes little-endian samples as standard Base64', () => {
    expect(encodeClip([Int16Array.of(1, -2), Int16Array.of(0x7fff)])).toBe(btoa(String.fromCharCode(1, 0, 0xfe, 0xff, 0xff, 0x7f)));
  });

  it('keeps the last 30 seconds of 40 by default', () => {
    const frames = Array.from({ length: 400 }, (_, i) => new Int16Array(1600).fill(i));
    const samples = decode(encodeClip(frames));
    expect(samples.length).toBe(480_000);
    expect(samples[0]).toBe(100);
    expect(samples.at(-1)).toBe(399);
  });

  it('drops the oldest samples inside a frame', () => {
    expect([...decode(encodeClip([Int16Array.of(1, 2, 3), Int16Array.of(4, 5)], 4))]).toEqual([2, 3, 4, 5]);
    expect(encodeClip([])).toBe('');
  });
});

describe('voiceTransport', () => {
  it('names each operation with its payload and the scope as context', async () => {
    fake.answer('voice_request', (args) => (args.operation === 'language' ? { languages: [], language: null } : { ok: args.operation }));
    const t = voiceTransport({ room: 'r1', agent: 'fay' });
    await t.capabilities(signal());
    await t.checkTurn('hi', 'ctx', signal());
    await t.detect('QUJD', true, signal());
    await t.reviewTranscription('txt', 'dictation', 'before', signal());
    await t.transcribe('QUJD', signal());
    await t.spokenLanguage!(signal());
    await t.saveSpokenLanguage!(null, signal());
    expect(fake.callsOf('voice_request').map((a) => [a.operation, a.payload, a.context])).toEqual([
      ['capabilities', {}, { agent: 'fay', room: 'r1' }],
      ['turn', { text: 'hi', context: 'ctx' }, { agent: 'fay', room: 'r1' }],
      ['detect', { pcm_base64: 'QUJD', endpoint: true }, { agent: 'fay', room: 'r1' }],
      ['review', { text: 'txt', mode: 'dictation', context: 'before' }, { agent: 'fay', room: 'r1' }],
      ['language', {}, {}],
      ['transcribe', { pcm_base64: 'QUJD' }, { agent: 'fay', room: 'r1' }],
      ['language', {}, {}],
      ['language-set', { language: null }, {}],
    ]);
  });

  it('asks for the preferred language in transcription and speech', async () => {
    fake.answer('voice_request', (args) => {
      if (args.operation === 'language') return { languages: ['en', 'de'], language: 'de' };
      if (args.operation === 'speech') (args.onChunk as Channel).onmessage(new Uint8Array(0));
      return {};
    });
    const t = voiceTransport({ agent: 'ada' });
    await t.transcribe('QQ==', signal());
    await expect(t.speak('Hallo', () => undefined, 'de', signal())).rejects.toThrow('Speech connection interrupted');
    const calls = fake.callsOf('voice_request').map((a) => [a.operation, a.payload]);
    expect(calls).toEqual([
      ['language', {}],
      ['transcribe', { pcm_base64: 'QQ==', language: 'de' }],
      ['speech', { text: 'Hallo', language: 'de' }],
    ]);
  });
});

describe('spoken language', () => {
  const state = (change: Partial<SpokenLanguageState>): SpokenLanguageState => ({ checked: true, supported: true, languages: ['en', 'de'], preference: null, failedAt: null, ...change });

  it.each([
    ['page en-GB, no preference', state({}), 'en-GB', 'en'],
    ['preference auto', state({ preference: 'auto' }), 'en-GB', undefined],
    ['page fr', state({}), 'fr', undefined],
    ['a set preference', state({ preference: 'de' }), 'en', 'de'],
    ['not supported', state({ supported: false, preference: 'de' }), 'en', undefined],
  ])('%s', (_name, s, page, want) => {
    expect(preferredOf(s, page)).toBe(want);
  });

  it('takes valid tags from capabilities, at most 64', () => {
    const many = Array.from({ length: 70 }, (_, i) => `l${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + Math.floor(i / 26))}`);
    noteCapabilities({ spoken_language_v1: true, spoken_languages: ['en', 'x', 'zh-Hant-TW', 5, ...many], spoken_language: 'bogus!' });
    const s = spokenLanguageState.get();
    expect(s.languages.slice(0, 2)).toEqual(['en', 'zh-Hant-TW']);
    expect(s.languages).toHaveLength(64);
    expect(s.preference).toBeNull();
    noteCapabilities({ spoken_language_v1: false, spoken_languages: [] });
    expect(spokenLanguageState.get().languages).toHaveLength(64);
  });

  it('fetches once for concurrent callers and holds back 60 seconds after a failure', async () => {
    let now = 1000;
    const ask = vi.fn(async () => {
      throw 'offline';
    });
    await Promise.all([ensureSpokenLanguage({ spokenLanguage: ask }, () => now), ensureSpokenLanguage({ spokenLanguage: ask }, () => now)]);
    expect(ask).toHaveBeenCalledTimes(1);
    now += 59_999;
    await ensureSpokenLanguage({ spokenLanguage: ask }, () => now);
    expect(ask).toHaveBeenCalledTimes(1);
    now += 1;
    await ensureSpokenLanguage({ spokenLanguage: ask }, () => now);
    expect(ask).toHaveBeenCalledTimes(2);
  });
});
