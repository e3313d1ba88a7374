// The mobile client registers the device's push token with the workspace
// once per sign-in. On the desktop the coordinator status never reports a
// mobile client, so this never runs.
import { useEffect } from 'react';

import { invoke } from '../bridge';
import { deviceId } from '../storage';

export const PUSH_TOKEN_ATTEMPTS = 8;
export const PUSH_TOKEN_RETRY_STEP_MS = 4_000;

async function attempt(): Promise<boolean> {
  try {
    const record = await invoke('apns_device_token');
    const token = record?.token;
    if (typeof token !== 'string' || token === '') return false;
    const env = typeof record?.env === 'string' && record.env !== '' ? record.env : 'sandbox';
    await invoke('register_push_token', { token, env, deviceId: deviceId() });
    return true;
  } catch {
    return false;
  }
}

/**
 * Tries at once, then after 4, 8, 12 … s (the n-th retry n times 4 s
 * later), 8 attempts in all, until one registers. Returns the stop.
 */
export function startPushTokenRegistration(): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = async (n: number) => {
    if (stopped) return;
    if (await attempt()) return;
    if (stopped || n >= PUSH_TOKEN_ATTEMPTS) return;
    timer = setTimeout(() => void run(n + 1), n * PUSH_TOKEN_RETRY_STEP_MS);
  };
  void run(1);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

export function usePushToken(signedIn: boolean, isMobile: boolean): void {
  const on = signedIn && isMobile;
  useEffect(() => (on ? startPushTokenRegistration() : undefined), [on]);
}
