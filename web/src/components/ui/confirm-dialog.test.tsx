import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useConfirm, usePrompt, type Confirm, type Prompt } from './confirm-dialog';

afterEach(cleanup);

function Asking({ onReady }: { onReady(ask: { confirm: Confirm; prompt: Prompt }): void }) {
  const c = useConfirm();
  const p = usePrompt();
  onReady({ confirm: c.confirm, prompt: p.prompt });
  return (
    <>
      {c.dialog}
      {p.dialog}
    </>
  );
}

function mount() {
  let ask: { confirm: Confirm; prompt: Prompt } | null = null;
  render(<Asking onReady={(a) => (ask = a)} />);
  return () => ask!;
}

describe('the page’s own questions', () => {
  it('confirms with the named action, Cancel focused, and a newer question answers the open one with no', async () => {
    const windowConfirm = vi.spyOn(window, 'confirm');
    const ask = mount();
    let first!: Promise<boolean>;
    act(() => void (first = ask().confirm({ title: 'Stop this work?', message: 'Stop “Audit”?', action: 'Stop', destructive: true })));
    const dialog = await screen.findByRole('alertdialog', { name: 'Stop this work?' });
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' })));
    let second!: Promise<boolean>;
    act(() => void (second = ask().confirm({ title: 'Delete this Room?', message: 'Gone for good.', action: 'Delete Room', dismiss: 'Keep Room' })));
    expect(await first).toBe(false);
    fireEvent.click(within(await screen.findByRole('alertdialog', { name: 'Delete this Room?' })).getByRole('button', { name: 'Delete Room' }));
    expect(await second).toBe(true);
    expect(windowConfirm).not.toHaveBeenCalled();
  });

  it('takes a line of text, preset, and answers null when the user goes back', async () => {
    const windowPrompt = vi.spyOn(window, 'prompt');
    const ask = mount();
    let typed!: Promise<string | null>;
    act(() => void (typed = ask().prompt({ title: 'Review note', message: 'Why reject it?', preset: 'Not approved.', action: 'Save note' })));
    const field = (await screen.findByRole('textbox', { name: 'Why reject it?' })) as HTMLInputElement;
    expect(field.value).toBe('Not approved.');
    fireEvent.change(field, { target: { value: 'Unsafe' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save note' }));
    expect(await typed).toBe('Unsafe');
    let declined!: Promise<string | null>;
    act(() => void (declined = ask().prompt({ title: 'Review note', message: 'Why?', preset: 'x', action: 'Save note' })));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(await declined).toBeNull();
    expect(windowPrompt).not.toHaveBeenCalled();
  });
});
