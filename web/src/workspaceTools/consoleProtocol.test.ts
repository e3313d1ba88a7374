import { describe, expect, it } from 'vitest';

import { chunkInput, closeReason, inputMessages, isReady, openMessage, resizeMessage } from './consoleProtocol';

const bytes = (s: string) => new TextEncoder().encode(s).length;

describe('the console protocol', () => {
  it('cuts 200,000 ASCII characters into 65,536 × 3 + 3,392', () => {
    expect(chunkInput('a'.repeat(200_000)).map((c) => c.length)).toEqual([65_536, 65_536, 65_536, 3_392]);
  });

  it.each([
    ['two-byte characters', 'é'],
    ['three-byte characters', '€'],
    ['four-byte characters', '😀'],
  ])('never splits %s across chunks', (_name, ch) => {
    // One ASCII byte first, so no character boundary falls on the limit.
    const text = 'x' + ch.repeat(70_000);
    const chunks = chunkInput(text);
    expect(chunks.join('')).toBe(text);
    for (const c of chunks) {
      expect(bytes(c)).toBeLessThanOrEqual(65_536);
      // Valid UTF-8 both ways: no lone surrogate at either end.
      expect(new TextDecoder('utf-8', { fatal: true }).decode(new TextEncoder().encode(c))).toBe(c);
      expect(c.codePointAt(0)! < 0xdc00 || c.codePointAt(0)! > 0xdfff).toBe(true);
    }
    // Each chunk but the last is full up to the next character.
    for (const c of chunks.slice(0, -1)) expect(bytes(c)).toBeGreaterThan(65_536 - bytes(ch));
  });

  it('sends short and empty input as one message', () => {
    expect(inputMessages('')).toEqual(['{"type":"input","data":""}']);
    expect(inputMessages('ls\r')).toEqual(['{"type":"input","data":"ls\\r"}']);
  });

  it('writes its messages with members in order', () => {
    expect(openMessage('cvtk_x')).toBe('{"type":"console_open","protocol":"corvane.console.v1","ticket":"cvtk_x"}');
    expect(resizeMessage(80, 24)).toBe('{"type":"resize","cols":80,"rows":24}');
  });

  it.each([
    ['{"type":"console_ready","protocol":"corvane.console.v1","x":1}', true],
    ['{"type":"console_ready","protocol":"corvane.console.v0"}', false],
    ['{"type":"console_ready"}', false],
    ['console_ready', false],
    ['null', false],
  ])('ready %s → %s', (frame, want) => expect(isReady(frame)).toBe(want));

  it('binary frames are never ready', () => {
    expect(isReady(new TextEncoder().encode('{"type":"console_ready","protocol":"corvane.console.v1"}').buffer)).toBe(false);
  });

  it.each([
    [4401, 'unauthorized'],
    [4404, 'unknown agent'],
    [4502, 'no reachable address'],
    [1006, 'code 1006'],
  ])('close %i reads %s', (code, reason) => expect(closeReason(code)).toBe(reason));
});
