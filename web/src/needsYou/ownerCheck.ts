// The owner check before money moves: the device's own check where the device
// plug-in offers one, else the desktop's. Outside the desktop shell (a plain
// browser tab) there is nothing to ask and it passes.
import type { Invoke } from '../bridge';

interface DeviceCapabilities {
  available?: boolean;
  authentication?: boolean;
}

let capabilities: Promise<DeviceCapabilities | null> | null = null;

/** For tests: ask the device plug-in again. */
export function resetOwnerCheckForTests(): void {
  capabilities = null;
}

export async function ownerCheck(invoke: Invoke, insideShell: boolean, reason: string): Promise<boolean> {
  if (!insideShell) return true;
  capabilities ??= invoke<DeviceCapabilities>('plugin:device|device_capabilities').then(
    (caps) => (caps && typeof caps === 'object' ? caps : null),
    () => null,
  );
  const caps = await capabilities;
  try {
    if (caps?.available === true) {
      if (caps.authentication !== true) return true;
      return (await invoke<boolean>('plugin:device|device_authenticate', { reason })) === true;
    }
    const answer = await invoke<string>('desktop_authenticate', { reason });
    return answer === 'ok' || answer === 'unavailable';
  } catch {
    return false;
  }
}
