import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { forgetLocalHost, isOnThisComputer, LOCAL_HOST_CACHE_MS, localHostAgentName, THIS_COMPUTER_LIMIT_MS } from './localHost';

beforeEach(() => {
  fake.reset();
  forgetLocalHost();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('the Agent on this computer', () => {
  it.each([
    ['Ada', 'ada', true],
    ['ada', 'ADA', true],
    ['ada', 'bob', false],
    [null, 'ada', false],
  ])('host %j against fleet name %j: %j', async (host, fleet, want) => {
    fake.answer('local_host_agent', host);
    expect(await isOnThisComputer(fleet, invoke)).toBe(want);
  });

  it('is never an Agent without a fleet name, and asks nobody then', async () => {
    expect(await isOnThisComputer(null, invoke)).toBe(false);
    expect(await isOnThisComputer('', invoke)).toBe(false);
    expect(fake.callsOf('local_host_agent')).toEqual([]);
  });

  it('counts a failed or silent lookup as elsewhere, the silent one after 2.5 s', async () => {
    fake.fail('local_host_agent', 'boom');
    expect(await isOnThisComputer('ada', invoke)).toBe(false);
    forgetLocalHost();
    fake.answer('local_host_agent', () => fake.pending());
    let answer: boolean | null = null;
    void isOnThisComputer('ada', invoke).then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(THIS_COMPUTER_LIMIT_MS - 1);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe(false);
  });

  it('asks the daemon at most once every 30 s, sharing the answer', async () => {
    fake.answer('local_host_agent', 'ada');
    const t0 = 1_000_000;
    await Promise.all([localHostAgentName(invoke, t0), localHostAgentName(invoke, t0 + 10)]);
    await localHostAgentName(invoke, t0 + LOCAL_HOST_CACHE_MS);
    expect(fake.callsOf('local_host_agent')).toHaveLength(1);
    expect(await localHostAgentName(invoke, t0 + LOCAL_HOST_CACHE_MS + 1)).toBe('ada');
    expect(fake.callsOf('local_host_agent')).toHaveLength(2);
  });
});
