import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CommitQueue } from './commitQueue';

describe('the settings commit queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs a commit after 5 s, not before, and shows it as pending meanwhile', async () => {
    const q = new CommitQueue();
    const run = vi.fn();
    q.schedule('rest:ada', 'Resting Ada in 5 s', 'detail', run);
    expect(q.snapshot()).toMatchObject([{ id: 'rest:ada', kind: 'pending', canUndo: true }]);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(q.snapshot()).toEqual([]);
  });

  it('undo cancels, "do it now" runs at once, and a second schedule replaces the first', async () => {
    const q = new CommitQueue();
    const first = vi.fn();
    const second = vi.fn();
    q.schedule('x', 'a', 'd', first);
    q.schedule('x', 'b', 'd', second);
    q.commitNow('x');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    const undone = vi.fn();
    q.schedule('y', 'c', 'd', undone);
    q.undo('y');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(undone).not.toHaveBeenCalled();
    expect(q.isPending('y')).toBe(false);
  });

  it('a change of scope cancels pending commits and undoable notices; dropAll runs nothing', async () => {
    const q = new CommitQueue();
    q.setScope('a|cell');
    const run = vi.fn();
    q.schedule('x', 't', 'd', run);
    q.done('Renamed to Bo', vi.fn());
    q.done('Waking Bo');
    q.setScope('b|cell');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(run).not.toHaveBeenCalled();
    q.schedule('y', 't', 'd', run);
    q.dropAll();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(run).not.toHaveBeenCalled();
  });

  it('done notices last 6 s with an undo, 4 s without; errors 4 s; three at most', async () => {
    const q = new CommitQueue();
    const undo = vi.fn();
    const withUndo = q.done('Renamed to Bo', undo);
    q.done('Waking Bo');
    q.error('oops');
    await vi.advanceTimersByTimeAsync(4_000);
    expect(q.snapshot().map((n) => n.id)).toEqual([withUndo]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(q.snapshot()).toEqual([]);
    for (const text of ['1', '2', '3', '4']) q.error(text);
    expect(q.snapshot().map((n) => n.text)).toEqual(['2', '3', '4']);
    const id = q.done('again', undo);
    q.undo(id);
    await vi.advanceTimersByTimeAsync(0);
    expect(undo).toHaveBeenCalledTimes(1);
    expect(q.snapshot().some((n) => n.id === id)).toBe(false);
  });
});
