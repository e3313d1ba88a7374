import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { PlatformProvider, guessPlatform, startKeyboardInset, usePlatform } from '.';

beforeEach(() => fake.reset());
afterEach(cleanup);

describe('platform guess', () => {
  it.each([
    [
      { platform: 'Linux x86_64', userAgent: 'X11', maxTouchPoints: 0 },
      { os: 'linux', selfUpdate: false, xdgPortals: true, primaryModifier: 'control' },
    ],
    [
      { platform: 'MacIntel', userAgent: 'Mac', maxTouchPoints: 0 },
      { os: 'macos', selfUpdate: true, windowChrome: 'overlay', primaryModifier: 'command', sameDeviceDesktop: true },
    ],
    [
      { platform: 'MacIntel', userAgent: 'iPad', maxTouchPoints: 5 },
      { os: 'ios', mobile: true, selfUpdate: false, singleInstance: false, primaryModifier: 'command' },
    ],
    [
      { platform: 'Win32', userAgent: 'iPhone', maxTouchPoints: 1 },
      { os: 'windows', mobile: false, selfUpdate: true },
    ],
    [
      { platform: '', userAgent: '', maxTouchPoints: 0 },
      { os: 'unknown', arch: 'unknown', windowChrome: 'native' },
    ],
  ])('%j', (facts, expected) => {
    expect(guessPlatform(facts)).toMatchObject(expected);
  });
});

function Show() {
  const p = usePlatform();
  return <p>{`${p.os} ${p.selfUpdate}`}</p>;
}

describe('PlatformProvider', () => {
  it('replaces the guess with the native answer', async () => {
    fake.answer('platform_capabilities', { ...guessPlatform(), os: 'linux', selfUpdate: true });
    render(
      <StrictMode>
        <PlatformProvider>
          <Show />
        </PlatformProvider>
      </StrictMode>,
    );
    await waitFor(() => expect(screen.getByText('linux true')).toBeTruthy());
    expect(invoke.mock.calls).toEqual([['platform_capabilities']]);
  });

  it('keeps the guess when the call fails', async () => {
    fake.fail('platform_capabilities', 'no such command');
    render(
      <PlatformProvider>
        <Show />
      </PlatformProvider>,
    );
    await Promise.resolve();
    expect(screen.getByText(`${guessPlatform().os} ${guessPlatform().selfUpdate}`)).toBeTruthy();
  });
});

describe('keyboard inset', () => {
  function setup() {
    const viewport = Object.assign(new EventTarget(), { height: 800, offsetTop: 0 });
    const win = {
      visualViewport: viewport,
      document,
      innerHeight: 800,
      requestAnimationFrame: (fn: FrameRequestCallback) => {
        fn(0);
        return 1;
      },
      addEventListener: window.addEventListener.bind(window),
    } as unknown as Window;
    startKeyboardInset(win);
    return viewport;
  }
  const kb = () => document.documentElement.style.getPropertyValue('--kb');

  it.each([
    [120, '0px'],
    [300, '300px'],
  ])('keyboard covering %i px over a focused field gives %s', (covered, expected) => {
    const viewport = setup();
    expect(kb()).toBe('0px');
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    viewport.height = 800 - covered;
    viewport.dispatchEvent(new Event('resize'));
    expect(kb()).toBe(expected);
    input.blur();
    expect(kb()).toBe('0px');
    input.remove();
  });

  it('ignores the inset while nothing editable has the focus', () => {
    const viewport = setup();
    viewport.height = 400;
    viewport.dispatchEvent(new Event('resize'));
    expect(kb()).toBe('0px');
  });
});
