// What the tests that render the whole page share: the layout calls jsdom
// lacks, and the capabilities a Linux desktop answers.
export function stubLayoutApis(): void {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
}

export const LINUX_CAPABILITIES = {
  os: 'linux',
  arch: 'x86_64',
  mobile: false,
  primaryModifier: 'control',
  windowChrome: 'native',
  credentialStore: 'secret-service',
  accessibilityApi: 'semantic-webview',
  externalOpener: 'platform',
  selfUpdate: false,
  singleInstance: true,
  xdgPortals: true,
  sameDeviceDesktop: false,
};
