import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { forgetCapabilitiesForTests, readCapabilities } from '../device/capabilities';
import { fake, invoke } from '../test/fakeBridge';
import { ownerCheck } from './ownerCheck';

beforeEach(() => {
  fake.reset();
  forgetCapabilitiesForTests();
});

describe('the owner check', () => {
  it('on the desktop asks the page’s one capability read, then the desktop’s check', async () => {
    fake.answers({ device_capabilities: { platform: 'linux', available: false }, desktop_authenticate: 'unavailable' });
    await readCapabilities();
    expect(await ownerCheck(invoke, true, 'Approve: Buy ads')).toBe(true);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['device_capabilities', 'desktop_authenticate']);
    expect(fake.callsOf('desktop_authenticate')).toEqual([{ reason: 'Approve: Buy ads' }]);
  });

  it.each([
    ['denied', false],
    ['ok', true],
    ['unavailable', true],
  ])('reads the desktop’s answer %s as %s', async (answer, want) => {
    fake.answers({ device_capabilities: { available: false }, desktop_authenticate: answer });
    expect(await ownerCheck(invoke, true, 'Approve: x')).toBe(want);
  });

  it('counts a failed check as refused', async () => {
    fake.answer('device_capabilities', { available: false });
    fake.fail('desktop_authenticate', 'broken');
    expect(await ownerCheck(invoke, true, 'Approve: x')).toBe(false);
  });

  it('uses the device’s own check where the device has one', async () => {
    fake.answers({ device_capabilities: { available: true, authentication: true }, device_authenticate: false });
    expect(await ownerCheck(invoke, true, 'Approve: x')).toBe(false);
    expect(fake.callsOf('device_authenticate')).toEqual([{ reason: 'Approve: x' }]);
    expect(fake.callsOf('desktop_authenticate')).toEqual([]);
  });

  it('passes outside the shell without asking anything', async () => {
    expect(await ownerCheck(invoke, false, 'Approve: x')).toBe(true);
    expect(fake.calls).toEqual([]);
  });
});
