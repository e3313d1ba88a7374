import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Listener = () => void;

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';

function fakeMedia(initial: boolean) {
  const listeners: Listener[] = [];
  const media = {
    matches: initial,
    addEventListener: (_: string, fn: Listener) => listeners.push(fn),
    flip(value: boolean) {
      media.matches = value;
      for (const fn of listeners) fn();
    },
  };
  window.matchMedia = vi.fn(() => media) as unknown as typeof window.matchMedia;
  return media;
}

async function runScript() {
  vi.resetModules();
  await import('./script');
  return window.__corvaneAppearance!;
}

const root = document.documentElement;
const themeColour = () => document.querySelector('meta[name="theme-color"]')?.getAttribute('content');

beforeEach(() => {
  fake.reset();
  fake.setWindowLabel(undefined);
  fake.otherwise(null);
  delete window.__corvaneAppearance;
  localStorage.clear();
  root.className = 'corvane-app';
  root.setAttribute('data-corvane-theme-legacy', 'quillon-theme');
  document.head.innerHTML = '<meta name="theme-color" content="#f8f5ee">';
});
afterEach(() => vi.restoreAllMocks());

describe('appearance script', () => {
  it('takes a valid legacy value when the current key is invalid, and writes it back', async () => {
    fakeMedia(false);
    localStorage.setItem('corvane-appearance', 'blue');
    localStorage.setItem('quillon-theme', 'dark');
    const a = await runScript();
    expect(a.getPreference()).toBe('dark');
    expect(localStorage.getItem('corvane-appearance')).toBe('dark');
    expect(root.classList.contains('dark')).toBe(true);
    expect(root.classList.contains('light')).toBe(false);
    expect(root.style.colorScheme).toBe('dark');
    expect(themeColour()).toBe('#191c1a');
  });

  it('follows the system switching to dark while the preference is "system"', async () => {
    const media = fakeMedia(false);
    const a = await runScript();
    const seen = vi.fn();
    a.subscribe(seen);
    expect(a.getPreference()).toBe('system');
    expect(root.classList.contains('light')).toBe(true);
    media.flip(true);
    expect(root.classList.contains('dark')).toBe(true);
    expect(root.style.colorScheme).toBe('dark');
    expect(themeColour()).toBe('#191c1a');
    expect(seen).toHaveBeenCalledWith('system', 'dark');
    a.setPreference('light');
    seen.mockClear();
    media.flip(false);
    media.flip(true);
    expect(seen).not.toHaveBeenCalled();
    expect(root.classList.contains('light')).toBe(true);
  });

  it('takes changes that other windows store, and "system" for invalid or cleared values', async () => {
    fakeMedia(false);
    const a = await runScript();
    const seen = vi.fn();
    a.subscribe(seen);
    for (const [key, newValue, expected] of [
      ['corvane-appearance', 'dark', 'dark'],
      ['other-key', 'light', 'dark'],
      ['corvane-appearance', 'purple', 'system'],
      ['corvane-appearance', 'light', 'light'],
      [null, null, 'system'],
    ] as const) {
      window.dispatchEvent(new StorageEvent('storage', { key, newValue }));
      expect(a.getPreference(), `${key}=${newValue}`).toBe(expected);
    }
    expect(seen).toHaveBeenCalledTimes(4);
  });

  it('ignores invalid preferences, toggles against the resolved theme, and runs only once', async () => {
    fakeMedia(true);
    const a = await runScript();
    a.setPreference('sepia');
    expect(a.getPreference()).toBe('system');
    expect(a.toggle()).toBe('light');
    expect(localStorage.getItem('corvane-appearance')).toBe('light');
    const again = await runScript();
    expect(again).toBe(a);
  });

  it('keeps "system" when storage refuses', async () => {
    fakeMedia(false);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const a = await runScript();
    expect(a.getPreference()).toBe('system');
    a.setPreference('dark');
    expect(a.getTheme()).toBe('dark');
  });
});

describe('useAppearance', () => {
  it('re-renders with the stored preference and the resolved theme', async () => {
    fakeMedia(true);
    await runScript();
    const { act, renderHook } = await import('@testing-library/react');
    const { useAppearance } = await import('.');
    const { result } = renderHook(() => useAppearance());
    expect(result.current).toMatchObject({ preference: 'system', theme: 'dark' });
    act(() => {
      result.current.toggle();
    });
    expect(result.current).toMatchObject({ preference: 'light', theme: 'light' });
    act(() => result.current.setPreference('dark'));
    expect(result.current).toMatchObject({ preference: 'dark', theme: 'dark' });
  });
});

describe('window background reports', () => {
  async function boot() {
    vi.resetModules();
    return import('.');
  }
  const reported = () => fake.callsOf('remember_window_background').map((args) => args.colour);

  it('tells native code the chosen theme\'s background at boot and on every change, null for "system"', async () => {
    fake.setWindowLabel('main');
    const media = fakeMedia(true);
    localStorage.setItem('corvane-appearance', 'dark');
    const appearance = await boot();
    expect(reported()).toEqual(['#191c1a']);
    appearance.setPreference('light');
    appearance.setPreference('light');
    appearance.setPreference('system');
    media.flip(false);
    appearance.setPreference('dark');
    expect(reported()).toEqual(['#191c1a', '#f8f5ee', null, '#191c1a']);
  });

  it('reports nothing outside the program, and again after a failed report', async () => {
    fakeMedia(false);
    const outside = await boot();
    outside.setPreference('dark');
    expect(reported()).toEqual([]);

    delete window.__corvaneAppearance;
    fake.setWindowLabel('main');
    fake.fail('remember_window_background', 'command failed');
    const inside = await boot();
    expect(reported()).toEqual(['#191c1a']);
    await fake.settled('remember_window_background');
    fake.answer('remember_window_background', null);
    inside.setPreference('dark');
    inside.setPreference('dark');
    expect(reported()).toEqual(['#191c1a', '#191c1a']);
  });
});
