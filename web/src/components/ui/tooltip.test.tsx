import * as DialogPrimitive from '@radix-ui/react-dialog';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MoreMenu } from '../../account/MoreMenu';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from './dropdown-menu';
import { Tooltip } from './tooltip';

vi.mock('../../update', () => ({ UpdateMenuItems: () => <div role="menuitem">Check for updates</div> }));

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const setup = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
// Past the provider's delay, so a hint that is going to open has opened.
const settle = () => act(async () => void vi.advanceTimersByTime(1_000));
const hint = () => screen.queryByRole('tooltip');

function Menu() {
  return (
    <>
      <DropdownMenu>
        <Tooltip content="More">
          <DropdownMenuTrigger asChild>
            <button type="button">open</button>
          </DropdownMenuTrigger>
        </Tooltip>
        <DropdownMenuContent>
          <DropdownMenuItem>One</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <button type="button">elsewhere</button>
    </>
  );
}

function DialogWithHints() {
  return (
    <DialogPrimitive.Root>
      <Tooltip content="Preferences">
        <DialogPrimitive.Trigger asChild>
          <button type="button">prefs</button>
        </DialogPrimitive.Trigger>
      </Tooltip>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Content aria-describedby={undefined}>
          <DialogPrimitive.Title>Preferences</DialogPrimitive.Title>
          <button type="button">other</button>
          <Tooltip content="Inner hint">
            <button type="button">inner</button>
          </Tooltip>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

describe('a tooltip whose trigger opens a menu', () => {
  it('stays shut when the menu opened with the pointer closes with Escape', async () => {
    const user = setup();
    render(<Menu />);
    const trigger = screen.getByRole('button', { name: 'open' });
    await user.hover(trigger);
    await settle();
    expect(hint()?.textContent).toBe('More');

    await user.click(trigger);
    expect(screen.getByRole('menu')).toBeTruthy();
    expect(hint()).toBeNull();
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(hint()).toBeNull();

    // A fresh hover shows it again.
    await user.unhover(trigger);
    await user.hover(trigger);
    await settle();
    expect(hint()?.textContent).toBe('More');
  });

  it('stays shut when the keyboard opens and closes the menu, and shows again once the focus comes back', async () => {
    const user = setup();
    render(<Menu />);
    await user.tab();
    await settle();
    expect(hint()?.textContent).toBe('More');

    await user.keyboard('{Enter}');
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(hint()).toBeNull();

    await user.tab();
    expect(document.activeElement?.textContent).toBe('elsewhere');
    await user.tab({ shift: true });
    await settle();
    expect(hint()?.textContent).toBe('More');
  });

  it('the account More menu keeps its hint shut after the menu closes', async () => {
    const user = setup();
    render(<MoreMenu />);
    const trigger = screen.getByRole('button', { name: 'More for Corvane' });
    await user.hover(trigger);
    await settle();
    expect(hint()?.textContent).toBe('More');
    await user.click(trigger);
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(hint()).toBeNull();
  });
});

describe('a tooltip whose trigger opens a dialog', () => {
  it('stays shut when the dialog closes and gives the focus back', async () => {
    const user = setup();
    render(<DialogWithHints />);
    const trigger = screen.getByRole('button', { name: 'prefs' });
    await user.click(trigger);
    expect(screen.getByRole('dialog')).toBeTruthy();
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(hint()).toBeNull();
  });

  it('does not hold back the hints of triggers inside the dialog', async () => {
    const user = setup();
    render(<DialogWithHints />);
    await user.click(screen.getByRole('button', { name: 'prefs' }));
    const inner = screen.getByRole('button', { name: 'inner' });
    await user.click(inner);
    await settle();
    expect(hint()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'other' }));
    await user.tab();
    expect(document.activeElement).toBe(inner);
    await settle();
    expect(hint()?.textContent).toBe('Inner hint');
  });
});

describe('a plain tooltip', () => {
  it('shows on hover and keyboard focus, and not at all without content', async () => {
    const user = setup();
    render(
      <>
        <Tooltip content="Collapse sidebar">
          <button type="button">a</button>
        </Tooltip>
        <Tooltip content="">
          <button type="button">b</button>
        </Tooltip>
      </>,
    );
    await user.tab();
    await settle();
    expect(hint()?.textContent).toBe('Collapse sidebar');
    await user.tab();
    await settle();
    expect(hint()).toBeNull();
    await user.hover(screen.getByRole('button', { name: 'b' }));
    await settle();
    expect(hint()).toBeNull();
  });
});
