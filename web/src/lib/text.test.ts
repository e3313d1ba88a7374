import { describe, expect, it } from 'vitest';

import { firstChars } from './text';

// What Array.from counts as characters, cut the slow way, is the reference.
const reference = (text: string, max: number) => Array.from(text).slice(0, Math.max(0, max)).join('');

describe('firstChars', () => {
  it.each([
    ['plain text, cut', 'hello world', 5],
    ['shorter than the cut', 'hi', 140],
    ['exactly the cut', 'abcde', 5],
    ['empty text', '', 3],
    ['a cut of nothing', 'abc', 0],
    ['a negative cut', 'abc', -2],
    ['an emoji at the cut is kept whole', 'ab😀cd', 3],
    ['an emoji just past the cut is left out whole', 'abc😀', 3],
    ['only emoji', '😀😁😂🤣', 2],
    ['a lone high surrogate counts as one character', 'a\ud83dbc', 2],
    ['a lone low surrogate counts as one character', 'a\ude00bc', 2],
    ['a high surrogate at the very end', 'ab\ud83d', 3],
    ['combining marks count on their own', 'e\u0301e\u0301', 3],
  ])('%s', (_name, text, max) => {
    expect(firstChars(text, max)).toBe(reference(text, max));
  });

  it('cuts the first words off a reply of a megabyte like any text', () => {
    const reply = `${'😀 the plan keeps every step small. '.repeat(30000)}end`;
    expect(firstChars(reply, 140)).toBe(reference(reply, 140));
    expect(firstChars(reply, reply.length)).toBe(reply);
  });
});
