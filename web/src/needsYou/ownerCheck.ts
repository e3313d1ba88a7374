// The owner check before money moves: the device's own check where the device
// layer offers one, else the desktop's. Outside the desktop shell (a plain
// browser tab) there is nothing to ask and it passes.
import type { Invoke } from '../bridge';
import { readCapabilities, deviceOwnerCheck } from '../device';

export async function ownerCheck(invoke: Invoke, insideShell: boolean, reason: string): Promise<boolean> {
  if (!insideShell) return true;
  // The page's one capability read, shared with every other device user.
  const caps = await readCapabilities();
  if (caps.available === true) {
    if (caps.authentication !== true) return true;
    return deviceOwnerCheck(reason);
  }
  try {
    const answer = await invoke('desktop_authenticate', { reason });
    return answer === 'ok' || answer === 'unavailable';
  } catch {
    return false;
  }
}
