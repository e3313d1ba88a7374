import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { desktopWindowLabel, desktopWindowUrl, fitWindow, openDesktopWindow, placeAtDrop, readDesktopQuery, SHOW_FALLBACK_MS } from './windows';

describe('desktop window labels', () => {
  it.each([
    ['https://x/a/foo', 'https://x.a/foo'],
    ['a/b c', 'a_b_c'],
    ['a/b c', 'a b/c'],
    ['ad_', 'ad\u00e1'],
    ['😀', '_'],
  ])('give %j and %j windows of their own although both clean to the same text', (one, two) => {
    const a = desktopWindowLabel(one);
    const b = desktopWindowLabel(two);
    expect(a.replace(/-[0-9a-f]{8}$/, '')).toBe(b.replace(/-[0-9a-f]{8}$/, ''));
    expect(a).not.toBe(b);
  });

  it('keep the cleaned id readable, within the windows main owns, and the same for the same id', () => {
    const label = desktopWindowLabel('a/b c');
    expect(label).toMatch(/^desktop-a_b_c-[0-9a-f]{8}$/);
    expect(desktopWindowLabel('a/b c')).toBe(label);
    expect(desktopWindowLabel('')).toMatch(/^desktop--[0-9a-f]{8}$/);
  });

  it('carry the whole id in the address, percent-encoded after #desktop/, and the query in order', () => {
    const url = desktopWindowUrl('a/b c', 'Ada Lovelace', { castId: 'ada', window: 7, view: 'apps', app: 'notes' });
    expect(url).toBe('index.html?name=Ada+Lovelace&cast=ada&mood=&status=&view=apps&window=7&app=notes#desktop/a%2Fb%20c');
    expect(readDesktopQuery(url.slice(url.indexOf('?'), url.indexOf('#')))).toEqual({
      name: 'Ada Lovelace',
      castId: 'ada',
      mood: 'calm',
      status: '',
      view: 'apps',
      window: 7,
      app: 'notes',
    });
  });

  it.each([
    ['', { name: 'Agent', view: null, window: null, app: null }],
    ['?view=desktop&window=0&app=x', { view: null, window: null, app: null }],
    ['?view=files&window=abc&app=x', { view: 'files', window: null, app: null }],
  ])('read the query %j with the page defaults', (search, want) => {
    expect(readDesktopQuery(search)).toMatchObject(want);
  });
});

describe('placing and fitting desktop windows', () => {
  it('places a window dropped at physical (2000, 900) with scale 2 at (450, 438)', () => {
    expect(placeAtDrop({ x: 2000, y: 900 }, 2)).toEqual({ x: 450, y: 438 });
  });

  it('shrinks a 3840 × 2160 screen into a 1920 × 1080 work area and keeps it 24 inside', () => {
    const area = { x: 0, y: 0, width: 1920, height: 1080 };
    expect(fitWindow(3840, 2160, { x: 500, y: 500 }, area)).toEqual({ width: 1835, height: 1032, x: 61, y: 24 });
    expect(fitWindow(3840, 2160, { x: -300, y: -300 }, area)).toEqual({ width: 1835, height: 1032, x: 24, y: 24 });
  });

  it.each([
    [
      { w: 800, h: 600, at: { x: 100, y: 100 } },
      { width: 800, height: 600, x: 100, y: 100 },
    ],
    // Kept off the far edges too.
    [
      { w: 800, h: 600, at: { x: 1800, y: 900 } },
      { width: 800, height: 600, x: 1096, y: 456 },
    ],
    // Never below the minimum size.
    [
      { w: 50, h: 20, at: { x: 30, y: 30 } },
      { width: 200, height: 120, x: 30, y: 30 },
    ],
  ])('fits %j', ({ w, h, at }, want) => {
    expect(fitWindow(w, h, at, { x: 0, y: 0, width: 1920, height: 1080 })).toEqual(want);
  });

  it('works on a monitor that is not at the origin, and without a monitor only rounds', () => {
    expect(fitWindow(1000.4, 500.6, { x: 0, y: 0 }, { x: 1920, y: 0, width: 1280, height: 800 })).toEqual({ width: 1000, height: 501, x: 1944, y: 24 });
    expect(fitWindow(3840, 2160, { x: 10.6, y: -5 }, null)).toEqual({ width: 3840, height: 2160, x: 11, y: -5 });
  });
});

describe('openDesktopWindow', () => {
  beforeEach(() => {
    fake.reset();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('makes a hidden, undecorated window placed above the drop point, and shows it after 1.5 s if its page did not', async () => {
    fake.answers({
      'plugin:window|get_all_windows': ['main'],
      'plugin:window|scale_factor': 2,
      'plugin:webview|create_webview_window': 'x',
      'plugin:window|is_visible': false,
      'plugin:window|show': null,
    });
    const label = await openDesktopWindow('https://x/a/ada', 'Ada', { x: 2000, y: 900 }, { castId: 'ada' }, { invoke });
    expect(label).toBe(desktopWindowLabel('https://x/a/ada'));
    expect(fake.callsOf('plugin:webview|create_webview_window')).toEqual([
      {
        options: {
          label,
          url: desktopWindowUrl('https://x/a/ada', 'Ada', { castId: 'ada' }),
          title: 'Ada — Desktop',
          width: 1100,
          height: 700,
          x: 450,
          y: 438,
          minWidth: 200,
          minHeight: 120,
          resizable: true,
          decorations: false,
          visible: false,
          focus: true,
        },
      },
    ]);
    expect(fake.callsOf('plugin:window|show')).toEqual([]);
    await vi.advanceTimersByTimeAsync(SHOW_FALLBACK_MS);
    expect(fake.callsOf('plugin:window|show')).toEqual([{ label }]);
  });

  it('lets the window system place a window opened without a drop point', async () => {
    fake.answers({ 'plugin:window|get_all_windows': [], 'plugin:webview|create_webview_window': 'x', 'plugin:window|is_visible': true });
    await openDesktopWindow('ada', 'Ada', null, {}, { invoke });
    const options = (fake.callsOf('plugin:webview|create_webview_window')[0]!.options ?? {}) as Record<string, unknown>;
    expect(options).not.toHaveProperty('x');
    expect(options).not.toHaveProperty('y');
    expect(fake.callsOf('plugin:window|scale_factor')).toEqual([]);
    await vi.advanceTimersByTimeAsync(SHOW_FALLBACK_MS);
    expect(fake.callsOf('plugin:window|show')).toEqual([]);
  });

  it('focuses the window that exists and switches it to the view, making no second one', async () => {
    const label = desktopWindowLabel('ada');
    fake.answers({
      'plugin:window|get_all_windows': ['main', label],
      'plugin:window|unminimize': null,
      'plugin:window|show': null,
      'plugin:window|set_focus': null,
      'plugin:event|emit_to': null,
    });
    expect(await openDesktopWindow('ada', 'Ada', { x: 1, y: 1 }, { view: 'terminal' }, { invoke })).toBe(label);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['plugin:window|get_all_windows', 'plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus', 'plugin:event|emit_to']);
    expect(fake.callsOf('plugin:event|emit_to')).toEqual([{ target: label, event: 'desktop-window-view', payload: { view: 'terminal', window: null, app: null } }]);
  });

  it('rejects with the shell error when the window cannot be made, or the existing one cannot be focused', async () => {
    fake.answers({ 'plugin:window|get_all_windows': [] });
    fake.fail('plugin:webview|create_webview_window', 'create window: the label is taken');
    await expect(openDesktopWindow('ada', 'Ada', null, {}, { invoke })).rejects.toThrow('create window: the label is taken');
    fake.answers({ 'plugin:window|get_all_windows': [desktopWindowLabel('ada')] });
    fake.fail('plugin:window|set_focus', 'window not found');
    await expect(openDesktopWindow('ada', 'Ada', null, {}, { invoke })).rejects.toBe('window not found');
  });
});
