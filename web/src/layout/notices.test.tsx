import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOTICE_LIFETIME_MS, NOTICE_WITH_ACTION_LIFETIME_MS, useNotices } from './Notices';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('notices', () => {
  it.each([
    ['without an action', undefined, NOTICE_LIFETIME_MS, 2_500],
    ['with an action', { label: 'Retry', run: () => undefined }, NOTICE_WITH_ACTION_LIFETIME_MS, 6_000],
  ])('%s lasts its time', (_name, action, lifetime, expected) => {
    expect(lifetime).toBe(expected);
    const { result } = renderHook(() => useNotices());
    act(() => result.current.show('hello', action));
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(result.current.notices.map((n) => n.text)).toEqual(['hello']);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.notices).toEqual([]);
  });

  it('one at a time: a new notice replaces the shown one and brings its own time', () => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.show('first', { label: 'Undo', run: () => undefined }));
    act(() => vi.advanceTimersByTime(2_000));
    act(() => result.current.show('second'));
    expect(result.current.notices.map((n) => n.text)).toEqual(['second']);
    act(() => vi.advanceTimersByTime(NOTICE_LIFETIME_MS));
    expect(result.current.notices).toEqual([]);
  });
});
