import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake as bridge } from '../test/fakeBridge';
import { KEYRING_WAITING_EVENT, KeyringNotice } from './KeyringNotice';

vi.mock('../bridge', () => import('../test/fakeBridge'));

describe('the keyring notice', () => {
  beforeEach(() => bridge.reset());
  afterEach(() => cleanup());

  it('shows while native code reports a waiting keyring call, and goes when it ends', async () => {
    const { unmount } = render(<KeyringNotice />);
    await waitFor(() => expect(bridge.listening(KEYRING_WAITING_EVENT)).toBe(true));
    expect(screen.queryByRole('status')).toBeNull();

    act(() => bridge.fire(KEYRING_WAITING_EVENT, true));
    expect(screen.getByRole('status').textContent).toMatch(/keyring/);
    // Repeated while the wait lasts: still one notice.
    act(() => bridge.fire(KEYRING_WAITING_EVENT, true));
    expect(screen.getAllByRole('status')).toHaveLength(1);

    act(() => bridge.fire(KEYRING_WAITING_EVENT, false));
    expect(screen.queryByRole('status')).toBeNull();
    // Anything but `true` counts as not waiting.
    act(() => bridge.fire(KEYRING_WAITING_EVENT, 'yes'));
    expect(screen.queryByRole('status')).toBeNull();

    unmount();
    expect(bridge.listening(KEYRING_WAITING_EVENT)).toBe(false);
  });
});
