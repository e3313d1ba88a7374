import { describe, expect, it, vi } from 'vitest';

import { lazySnapshotStore, snapshotStore } from './snapshotStore';

describe('snapshot stores', () => {
  it('a listener that throws does not keep the others from hearing the change', () => {
    const store = snapshotStore(0);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const heard: number[] = [];
    store.subscribe(() => {
      throw new Error('broken view');
    });
    store.subscribe(() => heard.push(store.get()));
    store.set(1);
    expect(heard).toEqual([1]);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('a listener that leaves while the others are told is told this once, then never', () => {
    const store = snapshotStore('a');
    const second = vi.fn();
    const stop = store.subscribe(() => stop());
    store.subscribe(second);
    store.set('b');
    store.set('c');
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('a lazy store reads when first asked, keeps what it read, and reads again only after forget', () => {
    let stored = 'one';
    const read = vi.fn(() => stored);
    const store = lazySnapshotStore(read);
    expect(read).not.toHaveBeenCalled();
    expect(store.get()).toBe('one');
    stored = 'two';
    expect(store.get()).toBe('one');
    const listener = vi.fn();
    store.subscribe(listener);
    store.forget();
    expect(listener).not.toHaveBeenCalled();
    expect(store.get()).toBe('two');
    store.set('three');
    expect([store.get(), listener.mock.calls.length, read.mock.calls.length]).toEqual(['three', 1, 2]);
  });
});
