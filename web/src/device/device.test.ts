import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { DEFAULT_CAPABILITIES, forgetCapabilitiesForTests, readCapabilities } from './capabilities';
import { activityEnd, activityStart, activityUpdate, badgeCount, deviceBadge, deviceOwnerCheck, devicePosture, deviceReset, haptic, listenDevice, OPEN_EVENT, widgetData } from './device';

const LINUX = { ...DEFAULT_CAPABILITIES, platform: 'linux' };
const AVAILABLE = { platform: 'ios', available: true, haptics: true, authentication: true, biometry: 'faceID' };

beforeEach(() => {
  fake.reset();
  forgetCapabilitiesForTests();
});
afterEach(() => vi.useRealTimers());

// Every device function once, as the page would call them.
const everyFunction = () =>
  Promise.all([
    devicePosture(),
    haptic('success'),
    deviceOwnerCheck('Approve: lunch'),
    deviceBadge(3),
    widgetData({ rows: [], needsYou: 0 }),
    activityStart('scout', 'Scout', 'scout', 'Working on your request'),
    activityUpdate('a1', 'working'),
    activityEnd('a1'),
    deviceReset(),
    listenDevice(OPEN_EVENT, () => undefined),
  ]);

describe('the capability read', () => {
  it('asks once for all callers and overlays the native record on the default', async () => {
    fake.answer('device_capabilities', { ...LINUX });
    const [a, b] = await Promise.all([readCapabilities(), readCapabilities()]);
    expect(await readCapabilities()).toEqual(LINUX);
    expect(a).toEqual(LINUX);
    expect(b).toEqual(LINUX);
    expect(fake.callsOf('device_capabilities')).toHaveLength(1);
  });

  it('keeps the default record after a failed or empty read, for the page’s life', async () => {
    for (const answer of [null, 'text', [1], () => Promise.reject('broken')]) {
      forgetCapabilitiesForTests();
      fake.reset();
      fake.answer('device_capabilities', answer);
      expect(await readCapabilities()).toEqual(DEFAULT_CAPABILITIES);
      expect(await readCapabilities()).toEqual(DEFAULT_CAPABILITIES);
      expect(fake.callsOf('device_capabilities')).toHaveLength(1);
    }
  });

  it('sends nothing in a plain browser and reads as the web', async () => {
    fake.setWindowLabel(undefined);
    expect((await readCapabilities()).platform).toBe('web');
    await everyFunction();
    expect(fake.calls).toEqual([]);
  });
});

describe('with the features absent, as on the desktop', () => {
  it('sends no device command but the one capability read, and installs no listener', async () => {
    fake.answer('device_capabilities', { ...LINUX });
    expect(await everyFunction()).toEqual([null, false, false, false, false, null, false, false, false, expect.any(Function)]);
    await everyFunction();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['device_capabilities']);
    expect(fake.listening(OPEN_EVENT)).toBe(false);
  });
});

describe('with the features available', () => {
  beforeEach(() => fake.answer('device_capabilities', AVAILABLE));

  it('rounds and holds the badge count within 0 to 9999', async () => {
    fake.answer('device_set_badge', true);
    for (const count of [12.7, -3, 20000, Number.NaN]) await deviceBadge(count);
    expect(fake.callsOf('device_set_badge')).toEqual([{ count: 12 }, { count: 0 }, { count: 9999 }, { count: 0 }]);
    expect(badgeCount(Infinity)).toBe(9999);
  });

  it('stamps a widget snapshot without a time, keeps one with a time, and clears with none', async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    fake.answer('device_widget_snapshot', true);
    await widgetData({ rows: [], needsYou: 2 });
    await widgetData({ rows: [], needsYou: 2, updatedAt: 5 });
    await widgetData(null);
    expect(fake.callsOf('device_widget_snapshot')).toEqual([
      { json: '{"rows":[],"needsYou":2,"updatedAt":1700000000000}' },
      { json: '{"rows":[],"needsYou":2,"updatedAt":5}' },
      { json: null },
    ]);
  });

  it('ends an activity as done when no phase is given, and sends no progress it was not given', async () => {
    fake.answers({ device_activity_end: true, device_activity_update: true });
    await activityEnd('a1');
    await activityUpdate('a1', 'needs_you');
    expect(fake.callsOf('device_activity_end')).toEqual([{ id: 'a1', phase: 'done' }]);
    expect(fake.callsOf('device_activity_update')).toEqual([{ id: 'a1', phase: 'needs_you', step: null, steps: null }]);
  });

  it('answers the fallback for a failed or null reply', async () => {
    fake.fail('device_haptic', 'broken');
    fake.answer('device_activity_start', null);
    fake.answer('device_posture', null);
    expect(await haptic('warning')).toBe(false);
    expect(await activityStart('a', 'A', '', '')).toBeNull();
    expect(await devicePosture()).toBeNull();
  });

  it('passes device events to the listener', async () => {
    const heard: unknown[] = [];
    const stop = await listenDevice(OPEN_EVENT, (p) => heard.push(p));
    fake.fire(OPEN_EVENT, { link: 'quillon://now' });
    stop();
    expect(heard).toEqual([{ link: 'quillon://now' }]);
  });
});
