export { browserFacts, guessPlatform, type BrowserFacts, type PlatformCapabilities } from './guess';
export { PlatformProvider, usePlatform } from './PlatformProvider';
export { startKeyboardInset } from './keyboardInset';
export { popupMenu, type PopupMenuItem } from './popupMenu';
