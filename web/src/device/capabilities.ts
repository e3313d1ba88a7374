// The one decision the page makes about the device layer: its features
// exist only when the capability record says `available`. The record is
// asked for once per page load and shared by every caller; a failed read is
// kept like a good one, so a broken device layer looks exactly like an
// absent one until the page is loaded again.
import { invoke, windowLabel, type DeviceCapabilities } from '../bridge';

export type { DeviceCapabilities };

export const DEFAULT_CAPABILITIES: Readonly<DeviceCapabilities> = Object.freeze({
  platform: 'web',
  available: false,
  haptics: false,
  authentication: false,
  biometry: null,
  posture: false,
  liveActivities: false,
  widgets: false,
  notifications: false,
});

let read: Promise<DeviceCapabilities> | null = null;

/** Whether the page runs inside the program's own window (not a plain browser tab). */
export function insideShell(): boolean {
  return windowLabel() !== undefined;
}

/** The device's capability record: the default overlaid with what native code answered. */
export function readCapabilities(): Promise<DeviceCapabilities> {
  if (!insideShell()) return Promise.resolve({ ...DEFAULT_CAPABILITIES });
  read ??= invoke('device_capabilities').then(
    (answer) => ({ ...DEFAULT_CAPABILITIES, ...(answer && typeof answer === 'object' && !Array.isArray(answer) ? answer : {}) }),
    () => ({ ...DEFAULT_CAPABILITIES }),
  );
  return read;
}

/** For tests: the next read asks native code again, as a new page load would. */
export function forgetCapabilitiesForTests(): void {
  read = null;
}
