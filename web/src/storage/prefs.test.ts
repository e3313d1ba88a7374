import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deviceId } from './deviceId';
import { LAST_VISIT_KEY, PREFS_KEY } from './keys';
import { readLastVisit, useLastVisit } from './lastVisit';
import { autoOpenCandidates, readAgentMru, shouldAutoOpen, touchAgent } from './mru';
import { parsePrefs, prefsStore, resetPrefsForTests, usePrefs } from './prefsStore';
import { removeLocalKeys } from './storage';

beforeEach(() => {
  localStorage.clear();
  resetPrefsForTests();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('preferences', () => {
  it.each([
    ['{"appBadge":"no","notifyNeedsOk":false}', { notifyNeedsOk: false, notifyReplyDone: true, appBadge: true }],
    ['{"notifyReplyDone":false,"appBadge":false}', { notifyNeedsOk: true, notifyReplyDone: false, appBadge: false }],
    [null, { notifyNeedsOk: true, notifyReplyDone: true, appBadge: true }],
    ['not json', { notifyNeedsOk: true, notifyReplyDone: true, appBadge: true }],
    ['[false,false]', { notifyNeedsOk: true, notifyReplyDone: true, appBadge: true }],
    ['false', { notifyNeedsOk: true, notifyReplyDone: true, appBadge: true }],
    ['null', { notifyNeedsOk: true, notifyReplyDone: true, appBadge: true }],
  ])('reads %s', (stored, expected) => {
    expect(parsePrefs(stored)).toEqual(expected);
  });

  it('caches the first read, writes the whole record on set and tells subscribers', () => {
    localStorage.setItem(PREFS_KEY, '{"appBadge":"no","notifyNeedsOk":false}');
    expect(prefsStore.get().notifyNeedsOk).toBe(false);
    localStorage.setItem(PREFS_KEY, '{"notifyNeedsOk":true}');
    expect(prefsStore.get().notifyNeedsOk).toBe(false);

    const listener = vi.fn();
    const stop = prefsStore.subscribe(listener);
    prefsStore.set('appBadge', false);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toEqual({ notifyNeedsOk: false, notifyReplyDone: true, appBadge: false });
    stop();
    prefsStore.set('appBadge', true);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('re-reads when another window changes the key or clears storage, and ignores other keys', () => {
    expect(prefsStore.get().notifyReplyDone).toBe(true);
    const listener = vi.fn();
    const stop = prefsStore.subscribe(listener);

    localStorage.setItem(PREFS_KEY, '{"notifyReplyDone":false}');
    window.dispatchEvent(new StorageEvent('storage', { key: 'something.else' }));
    expect(listener).not.toHaveBeenCalled();
    expect(prefsStore.get().notifyReplyDone).toBe(true);

    window.dispatchEvent(new StorageEvent('storage', { key: PREFS_KEY }));
    expect(listener).toHaveBeenCalledTimes(1);
    expect(prefsStore.get().notifyReplyDone).toBe(false);

    localStorage.clear();
    window.dispatchEvent(new StorageEvent('storage', { key: null }));
    expect(listener).toHaveBeenCalledTimes(2);
    expect(prefsStore.get().notifyReplyDone).toBe(true);
    stop();
  });

  it('keeps the new value in memory when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    prefsStore.set('notifyNeedsOk', false);
    expect(prefsStore.get().notifyNeedsOk).toBe(false);
  });
});

describe('agent MRU', () => {
  const agent = (name: string, online = true) => ({ name, online });

  it('stamps the current time and ignores unreadable entries', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    localStorage.setItem('a2a.agentMru', '{"old":"x","kept":5}');
    touchAgent('ada');
    expect(readAgentMru()).toEqual({ kept: 5, ada: 1_700_000_000_000 });
  });

  it.each([
    ['latest entry wins', [agent('a'), agent('b'), agent('c')], { a: 1, c: 3, b: 2 }, ['c', 'a']],
    ['no entries: the first', [agent('a'), agent('b')], {}, ['a', 'b']],
    ['fallback skips offline agents', [agent('a'), agent('b', false), agent('c')], { b: 9 }, ['b', 'a']],
    ['entries of unknown agents are ignored', [agent('a'), agent('b')], { gone: 99, b: 1 }, ['b', 'a']],
    ['only offline others: no fallback', [agent('a'), agent('b', false)], {}, ['a']],
    ['empty list', [], { a: 1 }, []],
  ])('auto-open choice: %s', (_name, agents, mru, expected) => {
    expect(autoOpenCandidates(agents, mru).map((a) => a.name)).toEqual(expected);
  });

  const open = {
    done: false,
    agentOpen: false,
    connecting: false,
    agentCount: 2,
    statusKnown: true,
    signedIn: true,
    rosterLoaded: true,
  };
  it.each([
    ['all conditions hold', open, true],
    ['already done', { ...open, done: true }, false],
    ['an agent is open', { ...open, agentOpen: true }, false],
    ['a connection is under way', { ...open, connecting: true }, false],
    ['no agents', { ...open, agentCount: 0 }, false],
    ['status unknown', { ...open, statusKnown: false }, false],
    ['roster not loaded yet', { ...open, rosterLoaded: false }, false],
    ['signed out with a cached list', { ...open, signedIn: false, rosterLoaded: false }, true],
  ])('auto-open gate: %s', (_name, gate, expected) => {
    expect(shouldAutoOpen(gate)).toBe(expected);
  });
});

it('removes every key with one of the prefixes and nothing else', () => {
  localStorage.setItem('a2a.chat.ctx.v2:id:a', '1');
  localStorage.setItem('a2a.chat.ctx.v2:id:b', '2');
  localStorage.setItem('cowork.always.x', '3');
  localStorage.setItem('a2a.prefs.v1', '{}');
  removeLocalKeys(['a2a.chat.ctx.v2:', 'cowork.always.']);
  expect(Object.keys(localStorage)).toEqual(['a2a.prefs.v1']);
});

describe('views of the preferences', () => {
  it('re-render when another window changes them', () => {
    const { result } = renderHook(() => usePrefs());
    expect(result.current.notifyNeedsOk).toBe(true);
    localStorage.setItem(PREFS_KEY, '{"notifyNeedsOk":false}');
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: PREFS_KEY }));
    });
    expect(result.current.notifyNeedsOk).toBe(false);
  });
});

describe('device id and last visit', () => {
  it('makes a version-4 UUID once and keeps it', () => {
    const id = deviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem('a2a_device_id')).toBe(id);
    expect(deviceId()).toBe(id);
  });

  it('reads the last visit once at start and writes it on hide, page hide and unmount', () => {
    vi.useFakeTimers();
    vi.setSystemTime(5_000);
    localStorage.setItem(LAST_VISIT_KEY, '1234');
    const { result, unmount } = renderHook(() => useLastVisit());
    expect(result.current).toBe(1234);

    vi.setSystemTime(6_000);
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    expect(localStorage.getItem(LAST_VISIT_KEY)).toBe('6000');
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: 'visible' });

    vi.setSystemTime(7_000);
    window.dispatchEvent(new Event('pagehide'));
    expect(localStorage.getItem(LAST_VISIT_KEY)).toBe('7000');
    expect(result.current).toBe(1234);

    vi.setSystemTime(8_000);
    unmount();
    expect(localStorage.getItem(LAST_VISIT_KEY)).toBe('8000');
  });

  it.each([
    [null, 0],
    ['soon', 0],
    ['-5', 0],
    ['1700000000000', 1_700_000_000_000],
  ])('last visit %s reads as %d', (stored, expected) => {
    if (stored !== null) localStorage.setItem(LAST_VISIT_KEY, stored);
    expect(readLastVisit()).toBe(expected);
  });
});
