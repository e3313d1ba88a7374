import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { paneMode } from '../posture/posture';
import { DEFAULT_CAPABILITIES, forgetCapabilitiesForTests } from './capabilities';
import { POSTURE_EVENT } from './device';
import { LAPTOP_DRIVING_CLASS, useHinge, useLaptopDriving } from './hinge';
import { paymentNote } from './paymentNote';

const settle = () => act(async () => undefined);

beforeEach(() => {
  fake.reset();
  forgetCapabilitiesForTests();
});
afterEach(cleanup);

describe('the hinge', () => {
  it('follows the posture event, and a reply to the first read that comes after an event is ignored', async () => {
    let answerRead: (value: unknown) => void = () => undefined;
    fake.answer('device_capabilities', { platform: 'android', available: true, posture: true });
    fake.answer('device_posture', () => new Promise((resolve) => (answerRead = resolve)));
    const { result, unmount } = renderHook(() => useHinge());
    await settle();
    expect(fake.listening(POSTURE_EVENT)).toBe(true);
    act(() => fake.fire(POSTURE_EVENT, { hinge: 'partiallyOpen' }));
    expect(result.current).toBe('partiallyOpen');
    await act(async () => answerRead({ hinge: 'flat' }));
    expect(result.current).toBe('partiallyOpen');
    unmount();
    expect(fake.listening(POSTURE_EVENT)).toBe(false);
  });

  it('takes the first read when no event came first', async () => {
    fake.answer('device_capabilities', { platform: 'android', available: true, posture: true });
    fake.answer('device_posture', { hinge: 'partiallyOpen' });
    const { result } = renderHook(() => useHinge());
    await settle();
    expect(result.current).toBe('partiallyOpen');
  });

  it('on the desktop asks nothing and listens to nothing', async () => {
    fake.answer('device_capabilities', { ...DEFAULT_CAPABILITIES, platform: 'linux' });
    const { result } = renderHook(() => useHinge());
    await settle();
    expect(result.current).toBeNull();
    expect(fake.listening(POSTURE_EVENT)).toBe(false);
    expect(fake.callsOf('device_posture')).toEqual([]);
  });
});

describe('the desktop pane mode', () => {
  it.each([
    ['tall', 'partiallyOpen', 'laptop'],
    ['tall', 'flat', 'tall'],
    ['tall', null, 'tall'],
    ['spread', 'partiallyOpen', 'spread'],
    [null, 'partiallyOpen', null],
  ] as const)('a %s page with the hinge %s shows the pane as %s', (page, hinge, mode) => {
    expect(paneMode(page, hinge)).toBe(mode);
  });

  it('marks the body while driving in laptop mode', () => {
    const { rerender, unmount } = renderHook(({ on }) => useLaptopDriving(on), { initialProps: { on: true } });
    expect(document.body.classList.contains(LAPTOP_DRIVING_CLASS)).toBe(true);
    rerender({ on: false });
    expect(document.body.classList.contains(LAPTOP_DRIVING_CLASS)).toBe(false);
    rerender({ on: true });
    unmount();
    expect(document.body.classList.contains(LAPTOP_DRIVING_CLASS)).toBe(false);
  });
});

describe('the payment note', () => {
  const device = (authentication: boolean, biometry: string | null) => ({ ...DEFAULT_CAPABILITIES, platform: 'ios', available: true, authentication, biometry });
  it.each([
    ['Face ID', device(true, 'faceID'), 'ios', 'Payments always ask for Face ID'],
    ['Touch ID', device(true, 'touchID'), 'ios', 'Payments always ask for Touch ID'],
    ['Optic ID', device(true, 'opticID'), 'ios', 'Payments always ask for Optic ID'],
    ['a passcode only', device(true, null), 'ios', 'Payments always ask for your device passcode'],
    ['an unknown biometry', device(true, 'constructor'), 'android', 'Payments always ask for your device passcode'],
    ['no owner check', device(false, 'faceID'), 'ios', null],
    ['a Mac without the device layer', { ...DEFAULT_CAPABILITIES, platform: 'macos' }, 'macos', 'Payments always ask for Touch ID or your Mac password'],
    ['a Mac whose read failed', null, 'macos', 'Payments always ask for Touch ID or your Mac password'],
    ['Linux', { ...DEFAULT_CAPABILITIES, platform: 'linux' }, 'linux', null],
  ])('%s', (_what, caps, os, note) => {
    expect(paymentNote(caps, os)).toBe(note);
  });
});
