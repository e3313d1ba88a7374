// The page's view of the appearance object the blocking script installs.
import { useSyncExternalStore } from 'react';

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
  const [preference, theme] = useSyncExternalStore(subscribe, snapshot, snapshot).split(':') as [
    AppearancePreference,
    Theme,
  ];
  return { preference, theme, setPreference, toggle: toggleTheme };
}
