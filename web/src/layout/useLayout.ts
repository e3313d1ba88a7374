import { useEffect, useMemo, useState } from 'react';
import { isPhoneLayout, namesPhone, pagePosture, posture, type PagePosture, type Posture } from '../posture/posture';

interface Viewport {
  width: number;
  height: number;
  coarse: boolean;
  screenShort: number;
}

const COARSE = '(pointer: coarse)';

function coarsePointer(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(COARSE).matches;
  } catch {
    return false;
  }
}

function readViewport(): Viewport {
  const screenWidth = window.screen?.width ?? 0;
  const screenHeight = window.screen?.height ?? 0;
  return {
    width: window.innerWidth,
    height: window.innerHeight,
    coarse: coarsePointer(),
    screenShort: Math.max(0, Math.min(screenWidth || 0, screenHeight || 0)),
  };
}

function sameViewport(a: Viewport, b: Viewport): boolean {
  return a.width === b.width && a.height === b.height && a.coarse === b.coarse && a.screenShort === b.screenShort;
}

/** Follows the window size, orientation and pointer kind. */
function useViewport(): Viewport {
  const [viewport, setViewport] = useState(readViewport);
  useEffect(() => {
    const update = () =>
      setViewport((current) => {
        const next = readViewport();
        return sameViewport(current, next) ? current : next;
      });
    window.addEventListener('resize', update);
    window.addEventListener('orientationchange', update);
    let query: MediaQueryList | null = null;
    try {
      query = typeof window.matchMedia === 'function' ? window.matchMedia(COARSE) : null;
    } catch {
      query = null;
    }
    query?.addEventListener?.('change', update);
    update();
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('orientationchange', update);
      query?.removeEventListener?.('change', update);
    };
  }, []);
  return viewport;
}

export interface Layout {
  posture: Posture;
  pagePosture: PagePosture | null;
  phoneLayout: boolean;
  width: number;
  height: number;
}

export function computeLayout(viewport: Viewport, mobile: boolean, userAgent: string): Layout {
  const p = posture({
    width: viewport.width,
    height: viewport.height,
    mobile,
    coarse: viewport.coarse,
    phoneAgent: namesPhone(userAgent),
  });
  const page = pagePosture(p, mobile, viewport.coarse);
  return {
    posture: p,
    pagePosture: page,
    phoneLayout: isPhoneLayout({
      width: viewport.width,
      coarse: viewport.coarse,
      mobile,
      screenShort: viewport.screenShort,
      pagePosture: page,
    }),
    width: viewport.width,
    height: viewport.height,
  };
}

function safeAreaInsets(): { left: number; right: number } {
  // env() values are only readable through a laid-out element.
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;' + 'padding-left:env(safe-area-inset-left,0px);padding-right:env(safe-area-inset-right,0px)';
  document.body.appendChild(probe);
  const style = getComputedStyle(probe);
  const insets = { left: parseFloat(style.paddingLeft) || 0, right: parseFloat(style.paddingRight) || 0 };
  probe.remove();
  return insets;
}

function toggle(element: Element, name: string, on: boolean): void {
  element.classList.toggle(name, on);
}

/** Marks the document with the layout so styles can follow it. */
function applyDocumentMarks(layout: Layout, signedIn: boolean): void {
  const body = document.body;
  const root = document.documentElement;
  toggle(body, 'phone-layout', layout.phoneLayout);
  toggle(body, 'corvane-pages-spread', signedIn && layout.pagePosture === 'spread');
  toggle(body, 'corvane-pages-tall', signedIn && layout.pagePosture === 'tall');
  root.style.setProperty('--corvane-half', `${layout.width / 2}px`);
  root.style.setProperty('--corvane-half-h', `${layout.height / 2}px`);
  const railed = layout.phoneLayout && (layout.posture === 'cover' || layout.posture === 'spread');
  let left = false;
  let right = false;
  if (railed) {
    const insets = safeAreaInsets();
    left = insets.left > insets.right;
    right = !left;
  }
  toggle(body, 'corvane-rail-left', left);
  toggle(body, 'corvane-rail-right', right);
}

function clearDocumentMarks(): void {
  for (const name of ['phone-layout', 'corvane-pages-spread', 'corvane-pages-tall', 'corvane-rail-left', 'corvane-rail-right']) {
    document.body.classList.remove(name);
  }
}

/** The window's layout, kept current, with the document marks applied. */
export function useLayout({ mobile, signedIn }: { mobile: boolean; signedIn: boolean }): Layout {
  const viewport = useViewport();
  const userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  const layout = useMemo(() => computeLayout(viewport, mobile, userAgent), [viewport, mobile, userAgent]);
  useEffect(() => {
    applyDocumentMarks(layout, signedIn);
  }, [layout, signedIn]);
  useEffect(() => clearDocumentMarks, []);
  return layout;
}
