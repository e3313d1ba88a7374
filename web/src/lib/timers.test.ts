import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTimers } from './timers';

describe('named timers', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a timer set again under its name replaces the one before', () => {
    const timers = createTimers();
    const first = vi.fn();
    const second = vi.fn();
    timers.set('toast', first, 100);
    timers.set('toast', second, 100);
    vi.advanceTimersByTime(100);
    expect([first.mock.calls.length, second.mock.calls.length, vi.getTimerCount()]).toEqual([0, 1, 0]);
  });

  it('stopping clears every timer, starts none after, and starting again allows them', () => {
    const timers = createTimers();
    const fired = vi.fn();
    timers.set('a', fired, 10);
    timers.set('b', fired, 20);
    timers.stop();
    timers.set('c', fired, 10);
    expect([vi.getTimerCount(), timers.alive()]).toEqual([0, false]);
    timers.start();
    timers.set('c', fired, 10);
    vi.advanceTimersByTime(10);
    expect(fired).toHaveBeenCalledOnce();
  });

  it('a timer that fired can be set again from its own run', () => {
    const timers = createTimers();
    let runs = 0;
    const tick = () => {
      runs += 1;
      if (runs < 3) timers.set('tick', tick, 5);
    };
    timers.set('tick', tick, 5);
    vi.advanceTimersByTime(50);
    expect([runs, vi.getTimerCount()]).toEqual([3, 0]);
  });
});
