import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { forgetCapabilitiesForTests } from './capabilities';
import { OPEN_EVENT } from './device';
import { acceptOpenLink, forgetOpenLinksForTests, startOpenLinkIntake } from './openLinks';

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => {
  fake.reset();
  forgetCapabilitiesForTests();
  forgetOpenLinksForTests();
});
afterEach(() => vi.useRealTimers());

describe('accepting an open link', () => {
  it('drops the same link within 5 s of the last accepted one, and takes it again later', () => {
    expect(acceptOpenLink('quillon://now', 10_000)).toBe(true);
    expect(acceptOpenLink('quillon://now', 14_999)).toBe(false);
    expect(acceptOpenLink('quillon://now', 16_000)).toBe(true);
    expect(acceptOpenLink('quillon://rooms', 16_001)).toBe(true);
    expect(acceptOpenLink('quillon://now', 16_002)).toBe(true);
  });

  it('takes only texts of the program’s scheme, letter case as written', () => {
    for (const candidate of ['https://example.com', 'QUILLON://now', ' quillon://now', 5, null, undefined, { link: 'quillon://now' }]) expect(acceptOpenLink(candidate, 1)).toBe(false);
  });
});

describe('the open-link intake', () => {
  it('installs nothing and takes nothing with the features absent', async () => {
    fake.answer('device_capabilities', { platform: 'linux', available: false });
    const handler = vi.fn();
    const stop = startOpenLinkIntake(handler);
    await settle();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['device_capabilities']);
    expect(fake.listening(OPEN_EVENT)).toBe(false);
    stop();
    expect(handler).not.toHaveBeenCalled();
  });

  it('with the features: takes the launch link, then each event’s link and the kept one, once each', async () => {
    fake.answer('device_capabilities', { available: true });
    fake.answerInTurn('device_take_open_link', 'quillon://watch', 'quillon://talk?agent=scout', null);
    const handler = vi.fn();
    const stop = startOpenLinkIntake(handler);
    await settle();
    expect(handler.mock.calls).toEqual([['quillon://watch']]);
    fake.fire(OPEN_EVENT, { link: 'quillon://watch' });
    await settle();
    fake.fire(OPEN_EVENT, { link: 'mailto:x@example.com' });
    await settle();
    expect(handler.mock.calls).toEqual([['quillon://watch'], ['quillon://talk?agent=scout']]);
    stop();
    expect(fake.listening(OPEN_EVENT)).toBe(false);
  });

  it('removes a listener whose installation finished after the stop', async () => {
    fake.answer('device_capabilities', { available: true });
    fake.answer('device_take_open_link', null);
    const stop = startOpenLinkIntake(vi.fn());
    stop();
    await settle();
    expect(fake.listening(OPEN_EVENT)).toBe(false);
  });
});
