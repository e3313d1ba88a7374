import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import type { TurnEntry } from './activityTracker';
import { forgetCapabilitiesForTests } from './capabilities';
import { ACTIVITY_TOKEN_EVENT } from './device';
import { deviceSignOut, useDeviceSurface, type DeviceSurfaceInputs } from './surface';
import type { WidgetAgent } from './widget';

const TOKEN = 'ab'.repeat(16);
const turn: TurnEntry = { agent: 'scout', name: 'Scout', castSeed: 'scout', streaming: true, needsYou: false, lastState: null };
const agents = (n: number): WidgetAgent[] => [{ name: 'Scout', state: 'free', needsYou: n }];

const settle = async () => {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
};

function inputs(over: Partial<DeviceSurfaceInputs> = {}): DeviceSurfaceInputs {
  return { signedIn: true, badge: 0, widgetAgents: agents(0), widgetNeedsYou: 0, turns: [], ...over };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  fake.reset();
  forgetCapabilitiesForTests();
});
afterEach(() => vi.useRealTimers());

describe('the device surface on the desktop', () => {
  it('sends no device command beyond the shared capability read, whatever it is fed', async () => {
    fake.answer('device_capabilities', { platform: 'linux', available: false });
    const { rerender } = renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs() });
    await settle();
    rerender(inputs({ badge: 4, widgetAgents: agents(4), widgetNeedsYou: 4, turns: [turn] }));
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    rerender(inputs({ badge: 4, turns: [{ ...turn, streaming: false, lastState: 'failed' }] }));
    await settle();
    await act(async () => deviceSignOut(async () => undefined));
    expect(fake.calls.map((c) => c.cmd)).toEqual(['device_capabilities']);
  });
});

describe('the device surface with the features available', () => {
  beforeEach(() => {
    fake.answers({
      device_capabilities: { available: true, liveActivities: true, widgets: true },
      device_set_badge: true,
      device_widget_snapshot: true,
      device_reset: true,
      device_activity_start: null,
      register_live_activity_token: null,
    });
  });

  it('sends the widget at once, then at most every 5 s and always the newest data', async () => {
    const { rerender } = renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs() });
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(0));
    await settle();
    expect(fake.callsOf('device_widget_snapshot')).toHaveLength(1);
    for (const n of [1, 2, 3]) {
      rerender(inputs({ widgetAgents: agents(n), widgetNeedsYou: n }));
      await act(async () => vi.advanceTimersByTimeAsync(300));
    }
    expect(fake.callsOf('device_widget_snapshot')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(5_000));
    await settle();
    const sent = fake.callsOf('device_widget_snapshot').map((a) => JSON.parse(a.json as string));
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ needsYou: 3, rows: [{ agent: 'Scout', status: 'Needs you', needsYou: 3 }], updatedAt: 1_005_000 });
    // Back to what was sent last: nothing more goes.
    rerender(inputs({ widgetAgents: agents(3), widgetNeedsYou: 3 }));
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    expect(fake.callsOf('device_widget_snapshot')).toHaveLength(2);
  });

  it('sends the badge whenever it changes while signed in', async () => {
    const { rerender } = renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs({ badge: 2 }) });
    await settle();
    rerender(inputs({ badge: 5 }));
    await settle();
    rerender(inputs({ badge: 5, signedIn: false }));
    await settle();
    expect(fake.callsOf('device_set_badge')).toEqual([{ count: 2 }, { count: 5 }]);
  });

  it('registers activity tokens and, at sign-out, waits at most 3 s on a silent Cell before resetting', async () => {
    fake.answer('unregister_live_activity_token', () => fake.pending());
    renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs() });
    await settle();
    fake.fire(ACTIVITY_TOKEN_EVENT, { agent: 'scout', token: TOKEN });
    fake.fire(ACTIVITY_TOKEN_EVENT, { agent: '', token: 'ignored' });
    expect(fake.callsOf('register_live_activity_token')).toEqual([{ token: TOKEN, agent: 'scout' }]);

    const action = vi.fn(async () => undefined);
    let done = false;
    let signingOut!: Promise<void>;
    act(() => {
      signingOut = deviceSignOut(action).then(() => void (done = true));
    });
    await settle();
    expect(fake.callsOf('unregister_live_activity_token')).toEqual([{ token: TOKEN }]);
    await act(async () => vi.advanceTimersByTimeAsync(2_999));
    expect(fake.callsOf('device_reset')).toHaveLength(0);
    expect(action).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    await act(async () => signingOut);
    expect(done).toBe(true);
    expect(fake.callsOf('device_reset')).toHaveLength(1);
    expect(action).toHaveBeenCalledTimes(1);
    // The tokens were taken: a second sign-out unregisters nothing.
    await act(async () => deviceSignOut(async () => undefined));
    expect(fake.callsOf('unregister_live_activity_token')).toHaveLength(1);
  });

  it('goes on at once when every unregistration has settled, failures included', async () => {
    fake.fail('unregister_live_activity_token', 'live activity token: refused');
    renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs() });
    await settle();
    fake.fire(ACTIVITY_TOKEN_EVENT, { agent: 'scout', token: TOKEN });
    const action = vi.fn(async () => undefined);
    await act(async () => deviceSignOut(action));
    expect(action).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('device_reset')).toHaveLength(1);
  });

  it('runs the sequence when the session ends without the sign-out action, once', async () => {
    const { rerender } = renderHook((p: DeviceSurfaceInputs) => useDeviceSurface(p), { initialProps: inputs() });
    await settle();
    rerender(inputs({ signedIn: false }));
    await settle();
    rerender(inputs({ signedIn: false, badge: 1 }));
    await settle();
    expect(fake.callsOf('device_reset')).toHaveLength(1);
  });
});
