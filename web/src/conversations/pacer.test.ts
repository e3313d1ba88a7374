import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChunkPacer, PACE_MS } from './pacer';

describe('ChunkPacer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('joins chunks 10 ms apart into one flush 50 ms after the first', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    pacer.push('a', 'Hel', undefined, flush);
    vi.advanceTimersByTime(10);
    pacer.push('a', 'lo', 't1', vi.fn());
    vi.advanceTimersByTime(PACE_MS - 11);
    expect(flush).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(flush.mock.calls).toEqual([['Hello', 't1']]);
    vi.advanceTimersByTime(500);
    expect(flush).toHaveBeenCalledTimes(1);
  });

  it('paces each agent on its own and keeps the first task id', () => {
    const pacer = new ChunkPacer();
    const a = vi.fn();
    const b = vi.fn();
    pacer.push('a', 'x', 't1', a);
    pacer.push('a', 'y', undefined, a);
    pacer.push('b', 'z', 't2', b);
    vi.advanceTimersByTime(PACE_MS);
    expect(a.mock.calls).toEqual([['xy', 't1']]);
    expect(b.mock.calls).toEqual([['z', 't2']]);
  });

  it('drops waiting text on cancel and stops every timer on dispose', () => {
    const pacer = new ChunkPacer();
    const flush = vi.fn();
    pacer.push('a', 'gone', undefined, flush);
    pacer.cancel('a');
    pacer.push('b', 'gone too', undefined, flush);
    pacer.dispose();
    vi.advanceTimersByTime(1000);
    expect(flush).not.toHaveBeenCalled();
  });
});
