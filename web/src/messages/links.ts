// Links and images in agent text. The page itself never navigates: a link is
// handed to the shell's opener, and only for schemes a browser should get.
import { invoke } from '../bridge';

const OPENABLE = new Set(['http:', 'https:', 'mailto:']);

/** The URL to hand to the opener, or null when the link is only shown. */
export function openableUrl(href: string | null | undefined): string | null {
  if (typeof href !== 'string' || href.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(href.trim());
  } catch {
    return null;
  }
  return OPENABLE.has(url.protocol) ? url.href : null;
}

/** An image source counts only when it is absolute: a scheme, or "//" for the page's own scheme. */
export function absoluteImageSource(src: string | null | undefined): boolean {
  if (typeof src !== 'string') return false;
  return /^[A-Za-z][A-Za-z0-9+.-]*:/.test(src) || src.startsWith('//');
}

/** Opens a link in the user's browser; a refusal or failure is ignored. */
export function openLink(href: string | null | undefined): void {
  const url = openableUrl(href);
  if (!url) return;
  void invoke('plugin:opener|open_url', { url }).catch(() => undefined);
}
