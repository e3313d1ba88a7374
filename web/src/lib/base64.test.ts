import { describe, expect, it } from 'vitest';

import { base64Length, toBase64 } from './base64';

// The reference: the browser's own encoder over a binary string.
const reference = (bytes: Uint8Array) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));

describe('toBase64', () => {
  it.each([
    ['nothing', '', ''],
    ['one byte', 'f', 'Zg=='],
    ['two bytes', 'fo', 'Zm8='],
    ['three bytes', 'foo', 'Zm9v'],
    ['a tail of one', 'foob', 'Zm9vYg=='],
    ['a tail of two', 'fooba', 'Zm9vYmE='],
  ])('%s', (_name, text, want) => {
    const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
    expect(toBase64(bytes)).toBe(want);
    expect(base64Length(want)).toBe(bytes.length);
  });

  it('writes every byte value at every place of a group, for every tail', () => {
    const bytes = Uint8Array.from({ length: 3 * 256 + 2 }, (_, i) => (i * 7 + (i >> 8)) & 0xff);
    for (let n = 0; n <= bytes.length; n += 1) expect(toBase64(bytes.subarray(0, n))).toBe(reference(bytes.subarray(0, n)));
  });

  it('encodes a view into a larger buffer by its own bytes only', () => {
    const buffer = Uint8Array.of(9, 1, 2, 3, 9);
    expect(toBase64(buffer.subarray(1, 4))).toBe(btoa('\x01\x02\x03'));
  });
});
