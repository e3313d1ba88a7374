// The page's keyboard shortcuts. "Primary" is Command on macOS and Control
// elsewhere; everything is judged on key-down.

import { isGiveBackShortcut } from '../workspaceTools';

export type PrimaryModifier = 'command' | 'control';

export type Shortcut = { kind: 'commandMenu' } | { kind: 'needsYou' } | { kind: 'agent'; index: number } | { kind: 'preferences' } | { kind: 'giveBack' };

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
}

/** Which shortcut a key-down is, before asking whether it applies now. */
export function matchShortcut(event: KeyLike, primaryModifier: PrimaryModifier): Shortcut | null {
  const mac = primaryModifier === 'command';
  const primary = mac ? event.metaKey : event.ctrlKey;

  if (isGiveBackShortcut(event, mac)) return { kind: 'giveBack' };
  if (!primary) return null;
  if (event.key.toLowerCase() === 'k') return { kind: 'commandMenu' };
  if (event.code === 'KeyN' && event.altKey && !event.shiftKey && !event.repeat) return { kind: 'needsYou' };
  if (/^[1-9]$/.test(event.key) && !event.shiftKey && !event.altKey) return { kind: 'agent', index: Number(event.key) - 1 };
  if (event.key === ',' && !event.altKey && !event.shiftKey && !event.repeat) return { kind: 'preferences' };
  return null;
}

export interface ShortcutContext {
  primaryModifier: PrimaryModifier;
  desktopLayout: boolean;
  /** The user is driving an agent's computer. */
  driving: boolean;
  agentCount: number;
}

export interface ShortcutActions {
  toggleCommandMenu(): void;
  openNeedsYou(): void;
  openAgentAt(index: number): void;
  openPreferences(): void;
  giveBackComputer(): void;
}

/**
 * Acts on a key-down; answers whether it was a shortcut. Only a shortcut that
 * applies now takes the key from the browser.
 */
export function handleShortcut(event: KeyboardEvent, context: ShortcutContext, actions: ShortcutActions): boolean {
  const shortcut = matchShortcut(event, context.primaryModifier);
  if (!shortcut) return false;
  switch (shortcut.kind) {
    case 'commandMenu':
      event.preventDefault();
      actions.toggleCommandMenu();
      return true;
    case 'needsYou':
      if (!context.desktopLayout) return false;
      event.preventDefault();
      actions.openNeedsYou();
      return true;
    case 'agent':
      if (shortcut.index >= context.agentCount) return false;
      event.preventDefault();
      actions.openAgentAt(shortcut.index);
      return true;
    case 'preferences':
      if (!context.desktopLayout || context.driving) return false;
      event.preventDefault();
      actions.openPreferences();
      return true;
    case 'giveBack':
      if (!context.driving) return false;
      event.preventDefault();
      actions.giveBackComputer();
      return true;
  }
}

export interface ShortcutRow {
  label: string;
  keys: string[];
}

/** The shortcut list as the preferences show it, each key on its own. */
export function shortcutRows(primaryModifier: PrimaryModifier): ShortcutRow[] {
  const mac = primaryModifier === 'command';
  return [
    { label: 'Find anything', keys: mac ? ['⌘', 'K'] : ['Ctrl', 'K'] },
    { label: 'Review what needs you', keys: mac ? ['⌥⌘N'] : ['Ctrl', 'Alt', 'N'] },
    { label: 'Switch to an agent', keys: mac ? ['⌘1–9'] : ['Ctrl', '1–9'] },
    { label: 'Preferences', keys: mac ? ['⌘', ','] : ['Ctrl', ','] },
    { label: 'Give back a computer', keys: mac ? ['⌃⌥⌘G'] : ['Ctrl', 'Alt', 'Shift', 'G'] },
    { label: 'Send', keys: ['Enter'] },
    { label: 'New line', keys: mac ? ['⇧', 'Enter'] : ['Shift', 'Enter'] },
  ];
}

/** The keys of the preferences shortcut as a tooltip writes them ("Ctrl ,"). */
export function preferencesKeysText(primaryModifier: PrimaryModifier): string {
  return (primaryModifier === 'command' ? ['⌘', ','] : ['Ctrl', ',']).join(' ');
}
