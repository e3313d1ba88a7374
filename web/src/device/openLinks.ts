// Links that opened the app on a device: offered by the device's open event
// and by the link the device keeps for the page to take. Only links of the
// program's scheme pass, and the same link again within 5 seconds of the
// last accepted one is dropped. On the desktop nothing is listened to and
// nothing is taken; the desktop's own links arrive through the deep-link
// add-on instead.
import { invoke } from '../bridge';
import { readCapabilities } from './capabilities';
import { listenDevice, OPEN_EVENT } from './device';

export const OPEN_LINK_REPEAT_MS = 5_000;
const SCHEME = 'quillon://';

let last = { link: '', at: 0 };

/** Whether `candidate` is a new link of the program's scheme; accepting it makes it the last one. */
export function acceptOpenLink(candidate: unknown, now: number = Date.now()): candidate is string {
  if (typeof candidate !== 'string' || !candidate.startsWith(SCHEME)) return false;
  if (candidate === last.link && now - last.at < OPEN_LINK_REPEAT_MS) return false;
  last = { link: candidate, at: now };
  return true;
}

/** For tests: the page as just loaded. */
export function forgetOpenLinksForTests(): void {
  last = { link: '', at: 0 };
}

async function takeOpenLink(): Promise<unknown> {
  try {
    return await invoke('device_take_open_link');
  } catch {
    return null;
  }
}

/**
 * Hands each accepted device link to `handler` until the returned function
 * is called. Started once by the main page.
 */
export function startOpenLinkIntake(handler: (link: string) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  const offer = (candidate: unknown) => {
    if (!stopped && acceptOpenLink(candidate)) handler(candidate as string);
  };
  void (async () => {
    const caps = await readCapabilities();
    if (stopped || caps.available !== true) return;
    const stop = await listenDevice<{ link?: unknown } | null>(OPEN_EVENT, (payload) => {
      offer(payload?.link);
      void takeOpenLink().then(offer);
    });
    if (stopped) stop();
    else unlisten = stop;
    // The link that launched the app, if the device kept one.
    offer(await takeOpenLink());
  })();
  return () => {
    stopped = true;
    unlisten?.();
  };
}
