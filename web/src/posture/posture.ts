// Which layout a window shows. The rules follow real devices: a narrow
// window is a phone whatever it runs on; touch devices split by size and
// shape into phones, foldables' covers and spreads, tall unfolded phones and
// tablets.

export type Posture = 'desktop' | 'phone' | 'cover' | 'spread' | 'tall' | 'pad';
export type PagePosture = 'spread' | 'tall';

export interface PostureInput {
  /** The window's inner size in CSS pixels. */
  width: number;
  height: number;
  /** The platform is mobile (the account status or the platform says so). */
  mobile: boolean;
  /** The primary pointer is coarse (a finger). */
  coarse: boolean;
  /** The user agent names a phone. */
  phoneAgent: boolean;
}

export function posture({ width: w, height: h, mobile, coarse, phoneAgent }: PostureInput): Posture {
  if (!mobile || !coarse) return w <= 640 ? 'phone' : 'desktop';
  if (Math.min(w, h) <= 500) {
    if (w > h) return 'phone';
    return h / w < 1.6 ? 'cover' : 'phone';
  }
  if (!phoneAgent) return 'pad';
  if (w > h && h <= 780) return 'spread';
  if (h > w && w <= 760) return 'tall';
  return 'pad';
}

export function pagePosture(p: Posture, mobile: boolean, coarse: boolean): PagePosture | null {
  return mobile && coarse && (p === 'spread' || p === 'tall') ? p : null;
}

export interface PhoneLayoutInput {
  width: number;
  coarse: boolean;
  mobile: boolean;
  /** The shorter side of the screen; 0 when the screen is not known. */
  screenShort: number;
  pagePosture: PagePosture | null;
}

export function isPhoneLayout({ width, coarse, mobile, screenShort, pagePosture: page }: PhoneLayoutInput): boolean {
  if (width <= 640) return true;
  if (coarse && screenShort > 0 && screenShort <= 600) return true;
  if (page !== null) return true;
  return mobile && coarse && screenShort <= 600;
}

/** An iPhone, or Android with "Mobile" (Android tablets leave it out). */
export function namesPhone(userAgent: string): boolean {
  return /iPhone/.test(userAgent) || (/Android/.test(userAgent) && /Mobile/.test(userAgent));
}

/** The modes of the Agent's desktop pane on a large touch device laid out as pages. */
export type PaneMode = PagePosture | 'laptop';

/**
 * A tall page on a foldable half open like a laptop shows the pane in its
 * laptop mode: the screen above the fold, the controls below it.
 */
export function paneMode(page: PagePosture | null, hinge: string | null): PaneMode | null {
  if (page === 'tall' && hinge === 'partiallyOpen') return 'laptop';
  return page;
}
