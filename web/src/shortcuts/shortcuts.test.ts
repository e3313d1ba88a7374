import { describe, expect, it, vi } from 'vitest';
import { handleShortcut, preferencesKeysText, shortcutRows, type ShortcutContext } from './shortcuts';

function keydown(init: KeyboardEventInit): KeyboardEvent {
  return new KeyboardEvent('keydown', { cancelable: true, ...init });
}

function actions() {
  return {
    toggleCommandMenu: vi.fn(),
    openNeedsYou: vi.fn(),
    openAgentAt: vi.fn(),
    openPreferences: vi.fn(),
    giveBackComputer: vi.fn(),
  };
}

const linux: ShortcutContext = { primaryModifier: 'control', desktopLayout: true, driving: false, agentCount: 5 };
const mac: ShortcutContext = { ...linux, primaryModifier: 'command' };

type Case = [string, ShortcutContext, KeyboardEventInit, keyof ReturnType<typeof actions> | null];

describe('shortcuts', () => {
  it.each<Case>([
    ['Ctrl+K toggles the command menu', linux, { key: 'k', ctrlKey: true }, 'toggleCommandMenu'],
    ['Ctrl+Shift+K (upper case) too', linux, { key: 'K', ctrlKey: true, shiftKey: true }, 'toggleCommandMenu'],
    ['Cmd+K on macOS', mac, { key: 'k', metaKey: true }, 'toggleCommandMenu'],
    ['Ctrl+K is not primary on macOS', mac, { key: 'k', ctrlKey: true }, null],
    ['plain K', linux, { key: 'k' }, null],
    ['Ctrl+Alt+N by key code', linux, { key: 'ñ', code: 'KeyN', ctrlKey: true, altKey: true }, 'openNeedsYou'],
    ['Ctrl+Alt+N repeating', linux, { key: 'n', code: 'KeyN', ctrlKey: true, altKey: true, repeat: true }, null],
    ['Ctrl+Alt+Shift+N', linux, { key: 'N', code: 'KeyN', ctrlKey: true, altKey: true, shiftKey: true }, null],
    ['Ctrl+Alt+N in the phone layout', { ...linux, desktopLayout: false }, { key: 'n', code: 'KeyN', ctrlKey: true, altKey: true }, null],
    ['Ctrl+1 opens the first agent', linux, { key: '1', code: 'Digit1', ctrlKey: true }, 'openAgentAt'],
    ['Ctrl+5 with five agents', linux, { key: '5', code: 'Digit5', ctrlKey: true }, 'openAgentAt'],
    ['Ctrl+9 with five agents', linux, { key: '9', code: 'Digit9', ctrlKey: true }, null],
    ['Ctrl+0', linux, { key: '0', code: 'Digit0', ctrlKey: true }, null],
    ['Ctrl+Alt+1', linux, { key: '1', code: 'Digit1', ctrlKey: true, altKey: true }, null],
    ['Ctrl+, opens preferences', linux, { key: ',', code: 'Comma', ctrlKey: true }, 'openPreferences'],
    ['Ctrl+, repeating', linux, { key: ',', code: 'Comma', ctrlKey: true, repeat: true }, null],
    ['Ctrl+Alt+,', linux, { key: ',', code: 'Comma', ctrlKey: true, altKey: true }, null],
    ['Ctrl+, in the phone layout', { ...linux, desktopLayout: false }, { key: ',', ctrlKey: true }, null],
    ['Ctrl+, while driving', { ...linux, driving: true }, { key: ',', ctrlKey: true }, null],
    ['Ctrl+Alt+Shift+G while driving', { ...linux, driving: true }, { key: 'G', code: 'KeyG', ctrlKey: true, altKey: true, shiftKey: true }, 'giveBackComputer'],
    ['Ctrl+Alt+Shift+G not driving', linux, { key: 'G', code: 'KeyG', ctrlKey: true, altKey: true, shiftKey: true }, null],
    ['Ctrl+Alt+G without Shift elsewhere', { ...linux, driving: true }, { key: 'g', code: 'KeyG', ctrlKey: true, altKey: true }, null],
    ['Ctrl+Alt+Cmd+G on macOS', { ...mac, driving: true }, { key: 'g', code: 'KeyG', ctrlKey: true, altKey: true, metaKey: true }, 'giveBackComputer'],
    ['Ctrl+Alt+Cmd+Shift+G on macOS', { ...mac, driving: true }, { key: 'G', code: 'KeyG', ctrlKey: true, altKey: true, metaKey: true, shiftKey: true }, null],
  ])('%s', (_name, context, init, expected) => {
    const spies = actions();
    const event = keydown(init);
    const handled = handleShortcut(event, context, spies);
    expect(handled).toBe(expected !== null);
    expect(event.defaultPrevented).toBe(expected !== null);
    for (const [name, spy] of Object.entries(spies)) {
      expect(spy).toHaveBeenCalledTimes(name === expected ? 1 : 0);
    }
  });

  it('passes the position of the agent, counting from zero', () => {
    const spies = actions();
    handleShortcut(keydown({ key: '3', ctrlKey: true }), linux, spies);
    expect(spies.openAgentAt).toHaveBeenCalledWith(2);
  });

  it('lists the keys one by one as each platform writes them', () => {
    expect(shortcutRows('control').map((row) => row.keys)).toEqual([
      ['Ctrl', 'K'],
      ['Ctrl', 'Alt', 'N'],
      ['Ctrl', '1–9'],
      ['Ctrl', ','],
      ['Ctrl', 'Alt', 'Shift', 'G'],
      ['Enter'],
      ['Shift', 'Enter'],
    ]);
    expect(shortcutRows('command').map((row) => row.keys)).toEqual([['⌘', 'K'], ['⌥⌘N'], ['⌘1–9'], ['⌘', ','], ['⌃⌥⌘G'], ['Enter'], ['⇧', 'Enter']]);
    expect(preferencesKeysText('control')).toBe('Ctrl ,');
  });
});
