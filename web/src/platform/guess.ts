// The platform description the page assumes until the native answer arrives.
import type { PlatformCapabilities } from '../bridge';

export type { PlatformCapabilities };

export interface BrowserFacts {
  platform: string;
  userAgent: string;
  maxTouchPoints: number;
}

export function browserFacts(): BrowserFacts {
  const nav = globalThis.navigator;
  return {
    platform: nav?.platform ?? '',
    userAgent: nav?.userAgent ?? '',
    maxTouchPoints: nav?.maxTouchPoints ?? 0,
  };
}

function guessOs({ platform, userAgent, maxTouchPoints }: BrowserFacts): string {
  if (maxTouchPoints > 1 && /iPhone|iPad|iPod/.test(userAgent)) return 'ios';
  if (platform.includes('Linux')) return 'linux';
  if (platform.includes('Win')) return 'windows';
  if (platform.includes('Mac')) return 'macos';
  return 'unknown';
}

export function guessPlatform(facts: BrowserFacts = browserFacts()): PlatformCapabilities {
  const os = guessOs(facts);
  const mobile = os === 'ios';
  const apple = os === 'macos' || os === 'ios';
  return {
    os,
    arch: 'unknown',
    mobile,
    primaryModifier: apple ? 'command' : 'control',
    windowChrome: os === 'macos' ? 'overlay' : 'native',
    credentialStore: 'unknown',
    accessibilityApi: 'semantic-webview',
    externalOpener: 'platform',
    selfUpdate: !mobile && os !== 'linux',
    singleInstance: !mobile,
    xdgPortals: os === 'linux',
    sameDeviceDesktop: os === 'macos',
  };
}
