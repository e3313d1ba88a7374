// The page's view of the appearance object the blocking script installs.
import { useSyncExternalStore } from 'react';

import { invoke, windowLabel } from '../bridge';
import './script';

export type AppearancePreference = 'system' | 'light' | 'dark';
export type Theme = 'light' | 'dark';

interface AppearanceObject {
  getPreference(): AppearancePreference;
  getTheme(): Theme;
  setPreference(value: unknown): void;
  apply(): void;
  subscribe(listener: (preference: AppearancePreference, theme: Theme) => void): () => void;
  toggle(): Theme;
}

declare global {
  interface Window {
    __corvaneAppearance?: AppearanceObject;
  }
}

function object(): AppearanceObject | undefined {
  return typeof window === 'undefined' ? undefined : window.__corvaneAppearance;
}

export function getPreference(): AppearancePreference {
  return object()?.getPreference() ?? 'system';
}

export function getTheme(): Theme {
  return object()?.getTheme() ?? 'light';
}

export function setPreference(p: AppearancePreference): void {
  object()?.setPreference(p);
}

export function toggleTheme(): Theme {
  return object()?.toggle() ?? 'light';
}

export function subscribe(fn: () => void): () => void {
  return object()?.subscribe(() => fn()) ?? (() => undefined);
}

// One snapshot text so React sees a change only when something changed.
function snapshot(): string {
  return `${getPreference()}:${getTheme()}`;
}

export function useAppearance(): {
  preference: AppearancePreference;
  theme: Theme;
  setPreference: (p: AppearancePreference) => void;
  toggle: () => Theme;
} {
  const [preference, theme] = useSyncExternalStore(subscribe, snapshot, snapshot).split(':') as [AppearancePreference, Theme];
  return { preference, theme, setPreference, toggle: toggleTheme };
}

// The document's background in each theme (its --background).
const WINDOW_BACKGROUND: Record<Theme, string> = { dark: '#191c1a', light: '#f8f5ee' };

/**
 * What native code paints a new window in before the page has loaded: the
 * chosen theme's background, or null while the theme follows the system
 * (native code then reads the system setting itself, so a change of the
 * system's theme between two runs cannot open a window in the old colour).
 */
export function windowBackground(): string | null {
  return getPreference() === 'system' ? null : WINDOW_BACKGROUND[getTheme()];
}

let reported: string | null | undefined;

// Native code cannot read this page's storage, so the page tells it.
function reportWindowBackground(): void {
  if (windowLabel() === undefined) return;
  const colour = windowBackground();
  if (colour === reported) return;
  reported = colour;
  invoke('remember_window_background', { colour }).catch(() => {
    // Not kept: the next start opens in the system's colours; try again on the next change.
    reported = undefined;
  });
}

/** Reports the window background now and on every change of theme; returns the unsubscribe. */
export function startWindowBackgroundReports(): () => void {
  reportWindowBackground();
  return subscribe(reportWindowBackground);
}

startWindowBackgroundReports();
