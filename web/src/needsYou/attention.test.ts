import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Attention, type AttentionDeps } from './attention';
import { quickDecider } from './quickDecide';
import { normalizeNeedsYou } from '../model/needsYou';

function setup(over: Partial<AttentionDeps> = {}) {
  const deps = {
    now: () => Date.now(),
    documentFocused: () => false,
    appFocused: vi.fn(async () => false),
    prefs: () => ({ notifyNeedsOk: true, appBadge: true }),
    notify: vi.fn(async () => undefined),
    setBadge: vi.fn(),
    openDeck: vi.fn(),
    ...over,
  };
  return { deps, attention: new Attention(deps) };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('attention', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it('primes on the first list, then announces new ids at most once a minute', async () => {
    const { deps, attention } = setup();
    attention.setScope('signed-in:a', []);
    attention.listChanged(['x']);
    await flush();
    expect(deps.notify).not.toHaveBeenCalled();
    attention.listChanged(['x', 'y']);
    await flush();
    expect(deps.notify).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(30_000);
    attention.listChanged(['x', 'y', 'z']);
    await flush();
    expect(deps.notify).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(30_000);
    attention.listChanged(['x', 'y', 'z', 'w']);
    await flush();
    expect(deps.notify).toHaveBeenCalledTimes(2);
    // z was seen while the gap ran: it is not announced again.
    attention.listChanged(['x', 'y', 'z', 'w']);
    await flush();
    expect(deps.notify).toHaveBeenCalledTimes(2);
  });

  it('stays quiet while a window of the program has focus, or the preference is off', async () => {
    const focused = setup({ appFocused: vi.fn(async () => true) });
    focused.attention.setScope('s', []);
    focused.attention.listChanged([]);
    focused.attention.listChanged(['n']);
    await flush();
    expect(focused.deps.notify).not.toHaveBeenCalled();
    const off = setup({ prefs: () => ({ notifyNeedsOk: false, appBadge: true }) });
    off.attention.setScope('s', []);
    off.attention.listChanged([]);
    off.attention.listChanged(['n']);
    await flush();
    expect(off.deps.notify).not.toHaveBeenCalled();
  });

  it('drops a focus answer that comes after the scope changed or notifications were turned off', async () => {
    for (const change of ['scope', 'preference'] as const) {
      let notifyNeedsOk = true;
      let answer: (focused: boolean) => void = () => undefined;
      const { deps, attention } = setup({
        prefs: () => ({ notifyNeedsOk, appBadge: true }),
        appFocused: vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve))),
      });
      attention.setScope('signed-in:a', []);
      attention.listChanged([]);
      attention.listChanged(['n']);
      await flush();
      expect(deps.appFocused).toHaveBeenCalledTimes(1);
      if (change === 'scope') attention.setScope('signed-in:b', []);
      else notifyNeedsOk = false;
      answer(false);
      await flush();
      expect(deps.notify, change).not.toHaveBeenCalled();
    }
  });

  it('opens the deck on a focus within a minute of the notification, once', async () => {
    const { deps, attention } = setup();
    attention.setScope('s', []);
    attention.listChanged([]);
    attention.listChanged(['n']);
    await flush();
    vi.advanceTimersByTime(59_000);
    attention.windowFocused();
    attention.windowFocused();
    expect(deps.openDeck).toHaveBeenCalledTimes(1);
  });

  it('sends the badge after 400 ms, the last of quick changes, and 0 at once', () => {
    const { deps, attention } = setup();
    attention.setScope('s', ['a']);
    expect(deps.setBadge).not.toHaveBeenCalled();
    attention.listChanged(['a']);
    vi.advanceTimersByTime(399);
    expect(deps.setBadge).not.toHaveBeenCalled();
    attention.listChanged(['a', 'b']);
    vi.advanceTimersByTime(400);
    expect(vi.mocked(deps.setBadge).mock.calls).toEqual([[2]]);
    attention.listChanged(['a', 'b']);
    vi.advanceTimersByTime(1_000);
    expect(vi.mocked(deps.setBadge).mock.calls).toEqual([[2]]);
    attention.setScope(null, []);
    expect(vi.mocked(deps.setBadge).mock.calls).toEqual([[2], [0]]);
  });
});

describe('quick decision', () => {
  const [item] = normalizeNeedsYou({ items: [{ id: 'q', kind: 'teamwork_decision', can_decide: true }] });
  it('says a failure in the toast and ignores presses while one runs', async () => {
    const toast = vi.fn();
    let fail!: (e: unknown) => void;
    const decide = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    const quick = quickDecider(decide, toast);
    const first = quick(item);
    void quick(item);
    expect(decide).toHaveBeenCalledTimes(1);
    fail('session expired — sign in again');
    await first;
    expect(toast).toHaveBeenCalledWith('session expired — sign in again');
    const ok = quickDecider(async () => undefined, toast);
    await ok(item);
    expect(toast).toHaveBeenLastCalledWith('Done');
  });
});
