// Plain text is drawn in slices cut near line ends or spaces. Finding the cuts
// must cost about the text's length: a reply of one-character chunks has no
// line end at all, and a search that looked back to the text's start for each
// slice made every redraw of a growing reply cost its length times its slices.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { PlainText } from './plainText';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Characters the string searches and reads looked at while `run` ran. */
function charactersRead(run: () => void): number {
  let read = 0;
  const lastIndexOf = String.prototype.lastIndexOf;
  const charCodeAt = String.prototype.charCodeAt;
  vi.spyOn(String.prototype, 'lastIndexOf').mockImplementation(function (this: string, search: string, from?: number) {
    const at = lastIndexOf.call(this, search, from);
    read += (from ?? this.length) - Math.max(at, 0) + 1;
    return at;
  });
  vi.spyOn(String.prototype, 'charCodeAt').mockImplementation(function (this: string, index: number) {
    read += 1;
    return charCodeAt.call(this, index);
  });
  run();
  vi.restoreAllMocks();
  return read;
}

describe('PlainText', () => {
  const letters = (n: number) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  it.each([
    { name: 'without a line end or a space', text: letters(400_000) },
    { name: 'of words on one line', text: Array.from({ length: 40_000 }, (_, i) => `word${i}`).join(' ') },
    { name: 'of short lines', text: Array.from({ length: 40_000 }, (_, i) => `line ${i}`).join('\n') },
  ])('cuts a long text $name at the cost of its length, and shows all of it', ({ text }) => {
    let shown = '';
    const read = charactersRead(() => {
      const { container } = render(<PlainText text={text} />);
      shown = container.textContent ?? '';
    });
    expect(shown).toBe(text);
    expect(read).toBeLessThanOrEqual(2 * text.length);
  });
});
