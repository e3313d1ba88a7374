import { DEVICE_ID_KEY } from './keys';
import { readLocal, writeLocal } from './storage';

let memo: string | null = null;

function randomUuid(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** This page installation's identifier, made on first use and kept in local storage. */
export function deviceId(): string {
  if (memo) return memo;
  const stored = readLocal(DEVICE_ID_KEY);
  if (stored) {
    memo = stored;
    return memo;
  }
  memo = randomUuid();
  writeLocal(DEVICE_ID_KEY, memo);
  return memo;
}
