import { describe, expect, it } from 'vitest';

import { mergeDictation, readEdit, removeLastSentence, resampleTo16k, review, type DictationTurn } from './dictation';

const said = (text: string, final = true): DictationTurn => ({ text, final });

describe('mergeDictation', () => {
  it.each<[string, string, DictationTurn[], string]>([
    ['appends after one space', 'Hello', [said('world')], 'Hello world'],
    ['starts an empty draft without a space', '', [said(' first words ')], 'first words'],
    ['keeps the space a draft already ends with', 'Dear team,\n', [said('thanks')], 'Dear team,\nthanks'],
    ['skips silent segments', 'One', [said('  '), said('two')], 'One two'],
    ['a partial counts as text', 'One', [said('tw', false)], 'One tw'],
    [
      'a new paragraph makes two line feeds instead of words',
      'First part.  ',
      [{ text: 'new paragraph', final: true, edit: { kind: 'new_paragraph' } }, said('Second')],
      'First part.\n\nSecond',
    ],
    ['deletes the previous sentence', 'Keep this. Drop that', [{ text: 'delete that', final: true, edit: { kind: 'delete_last_sentence' } }], 'Keep this.'],
    ['replaces the last occurrence', 'red car, red bike', [{ text: 'x', final: true, edit: { kind: 'replace', target: 'red', replacement: 'blue' } }], 'red car, blue bike'],
    ['a replace whose target is absent changes nothing', 'red car', [{ text: 'x', final: true, edit: { kind: 'replace', target: 'green', replacement: 'blue' } }], 'red car'],
    ['an edit on an unfinished segment is only its words', 'A', [{ text: 'b', final: false, edit: { kind: 'new_paragraph' } }], 'A b'],
  ])('%s', (_name, base, turns, expected) => {
    expect(mergeDictation(base, turns)).toBe(expected);
  });
});

describe('removeLastSentence', () => {
  it.each([
    ['One. Two.', 'One.'],
    ['One! Two? Three', 'One! Two?'],
    ['Line one\nline two', 'Line one'],
    ['Only one sentence.', ''],
    ['', ''],
  ])('%j → %j', (text, expected) => expect(removeLastSentence(text)).toBe(expected));
});

describe('readEdit', () => {
  it.each([
    [{ kind: 'new_paragraph' }, { kind: 'new_paragraph' }],
    [
      { kind: 'replace', target: 'a', replacement: 'b' },
      { kind: 'replace', target: 'a', replacement: 'b' },
    ],
    [{ kind: 'replace', target: ' ', replacement: 'b' }, undefined],
    [{ kind: 'replace', target: 'a'.repeat(121), replacement: 'b' }, undefined],
    [{ kind: 'shout' }, undefined],
    ['new_paragraph', undefined],
  ])('%j', (value, expected) => expect(readEdit(value)).toEqual(expected));
});

describe('review', () => {
  const transport = (reply: unknown) => ({ reviewTranscription: async () => reply as Record<string, unknown> });
  const live = () => new AbortController().signal;

  it.each([
    ['a reviewed text replaces the words', { reviewed: true, text: 'Fixed.' }, 'dictation', { text: 'Fixed.' }],
    ['a reviewed text of 12,001 characters is ignored', { reviewed: true, text: 'x'.repeat(12_001) }, 'dictation', { text: 'raw' }],
    ['an edit in dictation keeps the words with the edit', { edit: { kind: 'new_paragraph' }, reviewed: true, text: 'no' }, 'dictation', { text: 'raw', edit: { kind: 'new_paragraph' } }],
    ['an edit outside dictation is not taken', { edit: { kind: 'new_paragraph' } }, 'conversation', { text: 'raw' }],
    ['an unreviewed reply keeps the words', { reviewed: false, text: 'Other' }, 'dictation', { text: 'raw' }],
  ])('%s', async (_name, reply, mode, expected) => {
    expect(await review(transport(reply), 'raw', mode, '', live())).toEqual(expected);
  });

  it('a failing or silent service keeps the words and the silent request is cancelled', async () => {
    expect(await review({ reviewTranscription: async () => Promise.reject(new Error('down')) }, 'raw', 'dictation', '', live())).toEqual({ text: 'raw' });
    let cancelled = false;
    const silent = {
      reviewTranscription: (_t: string, _m: string, _c: string, signal: AbortSignal) =>
        new Promise<Record<string, unknown>>(() => signal.addEventListener('abort', () => (cancelled = true))),
    };
    expect(await review(silent, 'raw', 'dictation', '', live(), 0)).toEqual({ text: 'raw' });
    expect(cancelled).toBe(true);
  });

  it('sends only the last 2,000 characters before the segment', async () => {
    let context = '';
    await review({ reviewTranscription: async (_t, _m, c) => ((context = c), {}) }, 'raw', 'dictation', 'a'.repeat(10) + 'b'.repeat(2_000), live());
    expect(context).toBe('b'.repeat(2_000));
  });
});

describe('resampleTo16k', () => {
  it('one second at 44.1 kHz gives 16,000 samples', () => {
    const out = resampleTo16k([new Float32Array(44_100).fill(0.5), new Float32Array(0)], 44_100);
    expect(out.length).toBe(32_000);
    expect(new DataView(out.buffer).getInt16(0, true)).toBe(Math.round(0.5 * 32_767));
  });

  it('clamps and scales negative and positive peaks differently', () => {
    const out = new DataView(resampleTo16k([Float32Array.from([-2, -2, -2, 3, 3, 3])], 48_000).buffer);
    expect([out.getInt16(0, true), out.getInt16(2, true)]).toEqual([-32_768, 32_767]);
  });

  it('never gives more than 120 seconds', () => {
    expect(resampleTo16k([new Float32Array(2_000_000)], 16_000).length).toBe(1_920_000 * 2);
  });
});
