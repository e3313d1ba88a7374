import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChunkPacer, PACE_MS } from './pacer';

describe('ChunkPacer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('draws the first chunk at once and joins the ones after it into one flush at the end of the interval', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    pacer.push('a', 'Hel', 't1', flush);
    expect(flush.mock.calls).toEqual([['Hel', 't1']]);
    vi.advanceTimersByTime(10);
    pacer.push('a', 'l', undefined, flush);
    vi.advanceTimersByTime(10);
    pacer.push('a', 'o', 't1', flush);
    vi.advanceTimersByTime(PACE_MS - 21);
    expect(flush).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(flush.mock.calls).toEqual([
      ['Hel', 't1'],
      ['lo', 't1'],
    ]);
    vi.advanceTimersByTime(500);
    expect(flush).toHaveBeenCalledTimes(2);
  });

  it('keeps the order and loses nothing in a fast stream, drawing at most once per interval', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    const sent: string[] = [];
    for (let i = 0; i < 200; i++) {
      sent.push(`c${i} `);
      pacer.push('a', `c${i} `, 't', flush);
      vi.advanceTimersByTime(7);
    }
    vi.advanceTimersByTime(PACE_MS);
    expect(flush.mock.calls.map(([text]) => text).join('')).toBe(sent.join(''));
    // 1,400 ms of chunks: one draw per interval, and the first at once.
    expect(flush.mock.calls.length).toBeLessThanOrEqual(Math.ceil((200 * 7) / PACE_MS) + 1);
  });

  it('draws a chunk after a pause at once, and one sooner than an interval after the last draw when the interval ends', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    pacer.push('a', 'one', 't', flush);
    vi.advanceTimersByTime(PACE_MS + 30);
    pacer.push('a', 'two', 't', flush);
    expect(flush.mock.calls.map(([text]) => text)).toEqual(['one', 'two']);
    vi.advanceTimersByTime(20);
    pacer.push('a', 'three', 't', flush);
    vi.advanceTimersByTime(PACE_MS - 21);
    expect(flush).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(flush.mock.calls.map(([text]) => text)).toEqual(['one', 'two', 'three']);
  });

  it('paces each agent on its own', () => {
    const pacer = new ChunkPacer();
    const a = vi.fn();
    const b = vi.fn();
    pacer.push('a', 'x', 't1', a);
    pacer.push('a', 'y', undefined, a);
    pacer.push('b', 'z', 't2', b);
    expect(b.mock.calls).toEqual([['z', 't2']]);
    vi.advanceTimersByTime(PACE_MS);
    expect(a.mock.calls).toEqual([
      ['x', 't1'],
      ['y', undefined],
    ]);
  });

  it('drops waiting text on cancel, draws the next chunk at once, and stops every timer on dispose', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    pacer.push('a', 'shown', undefined, flush);
    pacer.push('a', 'gone', undefined, flush);
    pacer.cancel('a');
    vi.advanceTimersByTime(1000);
    expect(flush.mock.calls).toEqual([['shown', undefined]]);
    pacer.push('a', 'next turn', undefined, flush);
    expect(flush).toHaveBeenLastCalledWith('next turn', undefined);
    pacer.push('b', 'first', undefined, flush);
    pacer.push('b', 'gone too', undefined, flush);
    pacer.dispose();
    vi.advanceTimersByTime(1000);
    expect(flush).toHaveBeenCalledTimes(3);
  });
});
