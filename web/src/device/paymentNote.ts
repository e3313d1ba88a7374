// The payment note of the preferences: how a payment is confirmed here, or
// nothing when the page cannot say.
import type { DeviceCapabilities } from './capabilities';

const BIOMETRY = new Map([
  ['faceID', 'Face ID'],
  ['touchID', 'Touch ID'],
  ['opticID', 'Optic ID'],
]);

export function paymentNote(caps: DeviceCapabilities | null, os: string): string | null {
  if (caps?.available === true) {
    if (caps.authentication !== true) return null;
    const biometry = typeof caps.biometry === 'string' ? BIOMETRY.get(caps.biometry) : undefined;
    return `Payments always ask for ${biometry ?? 'your device passcode'}`;
  }
  return os === 'macos' ? 'Payments always ask for Touch ID or your Mac password' : null;
}
