// The screen check: its poll every 1.5 s, its end after 125 s, and a ready
// computer starting a new attempt.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { RECOVERY_LIMIT_MS, RECOVERY_POLL_MS, RecoveryCheck } from './recovery';

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

async function flush() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

describe('recovery check', () => {
  it('asks again every 1.5 s while queued and gives up after 125 s', async () => {
    fake.answer('desktop_recovery', { recovery: { state: 'queued' } });
    const onReady = vi.fn();
    const check = new RecoveryCheck({ invoke, agentId: 'a', onReady });
    check.begin();
    await flush();
    expect(fake.callsOf('desktop_recovery')).toEqual([{ agentId: 'a', body: null }]);
    await vi.advanceTimersByTimeAsync(RECOVERY_POLL_MS - 1);
    expect(fake.callsOf('desktop_recovery').length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsOf('desktop_recovery').length).toBe(2);
    expect(check.texts(true).title).toBe('Restarting the computer…');
    await vi.advanceTimersByTimeAsync(RECOVERY_LIMIT_MS + RECOVERY_POLL_MS);
    const asked = fake.callsOf('desktop_recovery').length;
    expect(asked).toBeGreaterThanOrEqual(Math.floor(RECOVERY_LIMIT_MS / RECOVERY_POLL_MS));
    expect(check.state.expired).toBe(true);
    expect(check.texts(true).text).toBe('The restart did not finish or could not be confirmed. Open Corvane Host to check the Agent’s computer.');
    await vi.advanceTimersByTimeAsync(RECOVERY_POLL_MS * 10);
    expect(fake.callsOf('desktop_recovery').length).toBe(asked);
    expect(onReady).not.toHaveBeenCalled();
  });

  it('a ready state after restarting starts a new attempt; ready alone does not', async () => {
    const onReady = vi.fn();
    fake.answer('desktop_recovery', { recovery: { state: 'ready' } });
    const idle = new RecoveryCheck({ invoke, agentId: 'a', onReady });
    idle.begin();
    await flush();
    expect(onReady).not.toHaveBeenCalled();

    fake.answerInTurn('desktop_recovery', { recovery: { state: 'restarting' } }, { recovery: { state: 'ready' } });
    const check = new RecoveryCheck({ invoke, agentId: 'a', onReady });
    check.begin();
    await flush();
    await vi.advanceTimersByTimeAsync(RECOVERY_POLL_MS);
    expect(onReady).toHaveBeenCalledTimes(1);
  });

  it('a check that cannot connect shows its alert', async () => {
    fake.fail('desktop_recovery', 'timed out');
    const check = new RecoveryCheck({ invoke, agentId: 'a', onReady: () => undefined });
    check.begin();
    await flush();
    expect(check.state.checkFailed).toBe(true);
  });

  it('a restart confirms with the expected value and follows the restart', async () => {
    fake.answerInTurn('desktop_recovery', { can_restart: true, expected: { boot: 7 }, message: 'Screen is black' }, { recovery: { state: 'queued' } }, { recovery: { state: 'queued' } });
    const check = new RecoveryCheck({ invoke, agentId: 'a', onReady: () => undefined });
    check.begin();
    await flush();
    expect(check.canRestart).toBe(true);
    expect(check.texts(true).text).toBe('Screen is black');
    check.openConfirm(true);
    expect(check.texts(true).title).toBe('Restart the Agent’s computer?');
    await check.confirm();
    await flush();
    expect(fake.callsOf('desktop_recovery')[1]).toEqual({ agentId: 'a', body: { confirmed: true, expected: { boot: 7 } } });
    expect(check.inProgress).toBe(true);
  });

  it('a refused restart shows its alert and leaves the confirmation', async () => {
    fake.answerInTurn('desktop_recovery', { can_restart: true, expected: 1 }, () => Promise.reject('nope'));
    const check = new RecoveryCheck({ invoke, agentId: 'a', onReady: () => undefined });
    check.begin();
    await flush();
    check.openConfirm(true);
    await check.confirm();
    expect(check.state).toMatchObject({ confirming: false, confirmFailed: true });
  });
});
