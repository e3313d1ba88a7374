import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { StoreSecretDialog } from './StoreSecretDialog';

function Host({ store, onClose }: { store: (l: string, v: string) => Promise<void>; onClose?: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <StoreSecretDialog
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          if (!next) onClose?.();
        }}
        agentName="Ada"
        store={store}
      />
    </>
  );
}

const label = () => screen.getByPlaceholderText('e.g. home server password') as HTMLInputElement;
const secret = () => screen.getByPlaceholderText('the value to store') as HTMLInputElement;
const storeButton = () => screen.getByRole('button', { name: /Store in vault/ }) as HTMLButtonElement;

describe('the store-secret dialog', () => {
  afterEach(() => cleanup());

  it('names the agent, hides the value and focuses the label', async () => {
    render(<Host store={vi.fn()} />);
    expect(screen.getByRole('dialog').textContent).toContain('Store a secret with Ada');
    expect(screen.getByText(/Sent directly to Ada's vault/)).toBeTruthy();
    expect(secret().type).toBe('password');
    expect(secret().autocomplete).toBe('new-password');
    expect(label().getAttribute('spellcheck')).toBe('false');
    expect(label().getAttribute('autocorrect')).toBe('off');
    await waitFor(() => expect(document.activeElement).toBe(label()));
  });

  it('submits only with a label and a value, trimming the label but not the value', async () => {
    const user = userEvent.setup();
    const store = vi.fn().mockResolvedValue(undefined);
    const onClose = vi.fn();
    render(<Host store={store} onClose={onClose} />);
    expect(storeButton().disabled).toBe(true);
    await user.type(label(), '   ');
    await user.type(secret(), ' x ');
    expect(storeButton().disabled).toBe(true);
    await user.type(label(), 'home ');
    expect(storeButton().disabled).toBe(false);
    await user.keyboard('{Enter}');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(store).toHaveBeenCalledWith('home', ' x ');
    await user.click(screen.getByText('reopen'));
    expect(label().value).toBe('');
    expect(secret().value).toBe('');
  });

  it('keeps both fields and shows the error after a failure, then clears everything on Cancel', async () => {
    const user = userEvent.setup();
    let fail!: (e: Error) => void;
    const store = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    render(<Host store={store} />);
    await user.type(label(), 'home');
    await user.type(secret(), 'hunter2');
    await user.click(storeButton());
    // Busy: one store at a time, nothing editable.
    expect(storeButton().disabled).toBe(true);
    expect(label().disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(store).toHaveBeenCalledTimes(1);
    fail(new Error('the vault couldn\u2019t store that secret'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('store that secret'));
    expect(label().value).toBe('home');
    expect(secret().value).toBe('hunter2');
    expect(storeButton().disabled).toBe(false);

    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await user.click(screen.getByText('reopen'));
    expect(label().value).toBe('');
    expect(secret().value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Escape closes and clears as well', async () => {
    const user = userEvent.setup();
    render(<Host store={vi.fn()} />);
    await user.type(label(), 'home');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByText('reopen'));
    expect(label().value).toBe('');
  });
});
