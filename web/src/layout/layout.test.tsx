import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SIDEBAR_WIDTH_KEY } from '../storage/keys';
import { INITIAL_PHONE_NAV, phoneNavReducer, type PhoneNavAction, type PhoneNavState } from '../posture/phoneNav';
import { isPhoneLayout, namesPhone, pagePosture, posture, type PostureInput } from '../posture/posture';
import { readSidebarWidth, useSidebarState } from './sidebarState';
import { computeLayout, useLayout } from './useLayout';

afterEach(cleanup);

describe('posture', () => {
  const desk = { mobile: false, coarse: false, phoneAgent: false };
  const touch = { mobile: true, coarse: true };
  it.each<[string, PostureInput, string]>([
    ['desktop, wide', { ...desk, width: 1280, height: 800 }, 'desktop'],
    ['desktop at 641', { ...desk, width: 641, height: 800 }, 'desktop'],
    ['desktop at 640', { ...desk, width: 640, height: 800 }, 'phone'],
    ['mobile without a coarse pointer', { mobile: true, coarse: false, phoneAgent: true, width: 1000, height: 700 }, 'desktop'],
    ['coarse pointer, not mobile', { mobile: false, coarse: true, phoneAgent: true, width: 400, height: 800 }, 'phone'],
    ['small landscape phone', { ...touch, phoneAgent: true, width: 800, height: 400 }, 'phone'],
    ['small portrait, squarish: cover', { ...touch, phoneAgent: true, width: 480, height: 700 }, 'cover'],
    ['small portrait, ratio exactly 1.6: phone', { ...touch, phoneAgent: true, width: 500, height: 800 }, 'phone'],
    ['small portrait, tall: phone', { ...touch, phoneAgent: true, width: 390, height: 844 }, 'phone'],
    ['unfolded landscape phone: spread', { ...touch, phoneAgent: true, width: 900, height: 780 }, 'spread'],
    ['landscape phone taller than 780: pad', { ...touch, phoneAgent: true, width: 1000, height: 781 }, 'pad'],
    ['unfolded portrait phone: tall', { ...touch, phoneAgent: true, width: 760, height: 900 }, 'tall'],
    ['portrait phone wider than 760: pad', { ...touch, phoneAgent: true, width: 761, height: 1000 }, 'pad'],
    ['square phone: pad', { ...touch, phoneAgent: true, width: 700, height: 700 }, 'pad'],
    ['tablet', { ...touch, phoneAgent: false, width: 820, height: 1180 }, 'pad'],
  ])('%s', (_name, input, expected) => {
    expect(posture(input)).toBe(expected);
  });

  it('page posture applies only to spread and tall on a touch platform', () => {
    expect(pagePosture('spread', true, true)).toBe('spread');
    expect(pagePosture('tall', true, true)).toBe('tall');
    expect(pagePosture('tall', false, true)).toBeNull();
    expect(pagePosture('pad', true, true)).toBeNull();
  });

  it.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', true],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile Safari', true],
    ['Mozilla/5.0 (Linux; Android 14; Tab S9) Safari', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
  ])('phone user agent %s', (ua, expected) => {
    expect(namesPhone(ua)).toBe(expected);
  });
});

describe('phone layout', () => {
  const base = { width: 1280, coarse: false, mobile: false, screenShort: 1080, pagePosture: null };
  it.each([
    ['wide desktop window', base, false],
    ['desktop window 600 wide', { ...base, width: 600 }, true],
    ['desktop window 640 wide', { ...base, width: 640 }, true],
    ['coarse pointer on a small screen', { ...base, coarse: true, screenShort: 600 }, true],
    ['coarse pointer on a big screen', { ...base, coarse: true, screenShort: 601 }, false],
    ['page posture', { ...base, pagePosture: 'tall' as const }, true],
    ['mobile touch, unknown screen', { ...base, mobile: true, coarse: true, screenShort: 0 }, true],
    ['unknown screen without mobile', { ...base, coarse: true, screenShort: 0 }, false],
  ])('%s', (_name, input, expected) => {
    expect(isPhoneLayout(input)).toBe(expected);
  });

  it('a 600-pixel desktop window gets the phone layout', () => {
    const layout = computeLayout({ width: 600, height: 900, coarse: false, screenShort: 1080 }, false, 'Mozilla/5.0 (X11; Linux x86_64)');
    expect(layout).toMatchObject({ posture: 'phone', pagePosture: null, phoneLayout: true });
  });
});

describe('phone navigation', () => {
  const room = { kind: 'room' as const, id: 'r1' };
  const chat = { kind: 'agent' as const, id: 'ada' };
  const at = (tab: PhoneNavState['tab'], conversation: PhoneNavState['conversation'] = null): PhoneNavState => ({ tab, conversation });
  it.each<[string, PhoneNavState, PhoneNavAction, PhoneNavState]>([
    ['starts on now', INITIAL_PHONE_NAV, { type: 'close' }, at('now')],
    ['current tab closes the conversation', at('chats', chat), { type: 'select', tab: 'chats' }, at('chats')],
    ['current tab without conversation stays', at('team'), { type: 'select', tab: 'team' }, at('team')],
    ['other tab switches with no conversation', at('chats', chat), { type: 'select', tab: 'rooms' }, at('rooms')],
    ['a room from you lands on rooms', at('you'), { type: 'open', target: room }, at('rooms', room)],
    ['a chat from you lands on chats', at('you'), { type: 'open', target: chat }, at('chats', chat)],
    ['a room from now stays on now', at('now'), { type: 'open', target: room }, at('now', room)],
    ['back closes the conversation', at('rooms', room), { type: 'close' }, at('rooms')],
  ])('%s', (_name, state, action, expected) => {
    expect(phoneNavReducer(state, action)).toEqual(expected);
  });
});

describe('sidebar state', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, 256],
    ['0', 256],
    ['wide', 256],
    ['300', 300],
    ['1000', 1000],
    ['12', 12],
  ])('stored width %s opens %d wide', (stored, expected) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_WIDTH_KEY, stored);
    expect(readSidebarWidth()).toBe(expected);
  });

  function Handle() {
    const state = useSidebarState();
    return (
      <div data-testid="handle" data-width={state.width} data-collapsed={String(state.collapsed)} onMouseDown={state.startResize}>
        <button type="button" onClick={state.toggleCollapsed}>
          toggle
        </button>
      </div>
    );
  }

  it('keeps a stored 1000 until the first drag clamps it, and writes every change', () => {
    localStorage.setItem(SIDEBAR_WIDTH_KEY, '1000');
    render(<Handle />);
    const handle = screen.getByTestId('handle');
    expect(handle.dataset.width).toBe('1000');

    fireEvent.mouseDown(handle, { button: 0, clientX: 1000 });
    expect(document.body.style.cursor).toBe('col-resize');
    fireEvent.mouseMove(window, { buttons: 1, clientX: 900 });
    expect(handle.dataset.width).toBe('440');
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe('440');
    fireEvent.mouseMove(window, { buttons: 1, clientX: 20 });
    expect(handle.dataset.width).toBe('160');
    fireEvent.mouseMove(window, { buttons: 1, clientX: 301 });
    expect(handle.dataset.width).toBe('301');
    fireEvent.mouseUp(window);
    expect(document.body.style.cursor).toBe('');

    fireEvent.mouseMove(window, { buttons: 1, clientX: 200 });
    expect(handle.dataset.width).toBe('301');
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe('301');
  });

  it('ignores other mouse buttons and stores the collapsed state as 1/0', () => {
    render(<Handle />);
    const handle = screen.getByTestId('handle');
    fireEvent.mouseDown(handle, { button: 2 });
    expect(document.body.style.cursor).toBe('');

    fireEvent.click(screen.getByText('toggle'));
    expect(handle.dataset.collapsed).toBe('true');
    expect(localStorage.getItem('a2a.sidebarCollapsed')).toBe('1');
    fireEvent.click(screen.getByText('toggle'));
    expect(localStorage.getItem('a2a.sidebarCollapsed')).toBe('0');
  });

  it('reads a stored collapsed state', () => {
    localStorage.setItem('a2a.sidebarCollapsed', '1');
    const { result } = renderHook(() => useSidebarState());
    expect(result.current.collapsed).toBe(true);
    act(() => result.current.setCollapsed(false));
    expect(localStorage.getItem('a2a.sidebarCollapsed')).toBe('0');
  });
});

describe('document marks', () => {
  const original = { ua: navigator.userAgent, matchMedia: window.matchMedia };

  function device({ width, height, coarse, ua }: { width: number; height: number; coarse: boolean; ua: string }) {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
    Object.defineProperty(window.screen, 'width', { configurable: true, value: width });
    Object.defineProperty(window.screen, 'height', { configurable: true, value: height });
    Object.defineProperty(navigator, 'userAgent', { configurable: true, value: ua });
    window.matchMedia = ((query: string) => ({
      matches: coarse && query === '(pointer: coarse)',
      media: query,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    })) as unknown as typeof window.matchMedia;
  }

  afterEach(() => {
    Object.defineProperty(navigator, 'userAgent', { configurable: true, value: original.ua });
    window.matchMedia = original.matchMedia;
  });

  const phoneUa = 'Mozilla/5.0 (Linux; Android 14; Fold) Mobile Safari';

  it('an unfolded phone in landscape: spread page posture, rail on the right, half sizes', () => {
    device({ width: 900, height: 700, coarse: true, ua: phoneUa });
    const { result, rerender } = renderHook(({ signedIn }) => useLayout({ mobile: true, signedIn }), {
      initialProps: { signedIn: false },
    });
    expect(result.current).toMatchObject({ posture: 'spread', pagePosture: 'spread', phoneLayout: true });
    const body = document.body.classList;
    expect(body.contains('phone-layout')).toBe(true);
    expect(body.contains('corvane-pages-spread')).toBe(false);
    expect(body.contains('corvane-rail-right')).toBe(true);
    expect(document.documentElement.style.getPropertyValue('--corvane-half')).toBe('450px');
    expect(document.documentElement.style.getPropertyValue('--corvane-half-h')).toBe('350px');

    rerender({ signedIn: true });
    expect(body.contains('corvane-pages-spread')).toBe(true);
    expect(body.contains('corvane-pages-tall')).toBe(false);
  });

  it('a wide desktop window carries no phone marks, also after a resize back from narrow', () => {
    device({ width: 500, height: 800, coarse: false, ua: 'Mozilla/5.0 (X11; Linux x86_64)' });
    renderHook(() => useLayout({ mobile: false, signedIn: true }));
    expect(document.body.classList.contains('phone-layout')).toBe(true);

    act(() => {
      device({ width: 1200, height: 800, coarse: false, ua: 'Mozilla/5.0 (X11; Linux x86_64)' });
      window.dispatchEvent(new Event('resize'));
    });
    expect(document.body.classList.contains('phone-layout')).toBe(false);
    expect(document.body.classList.contains('corvane-rail-right')).toBe(false);
  });
});
