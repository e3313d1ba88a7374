import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

const platform = { mobile: false, selfUpdate: true };
vi.mock('../platform', () => ({ usePlatform: () => platform }));

// The menu primitives need a pointer-driven popup; plain elements keep the
// test about the items themselves.
vi.mock('../components/ui/dropdown-menu', () => ({
  DropdownMenuLabel: ({ children, title }: { children: ReactNode; title?: string }) => <div title={title}>{children}</div>,
  DropdownMenuItem: ({ children, disabled, onSelect }: { children: ReactNode; disabled?: boolean; onSelect: (e: { preventDefault(): void }) => void }) => (
    <button type="button" disabled={disabled} onClick={() => onSelect({ preventDefault: () => undefined })}>
      {children}
    </button>
  ),
}));

import { BUILD_STAMP } from '../build';
import { fake, invoke, listen } from '../test/fakeBridge';
import { DOWNLOAD_PAGE_URL, UpdateMenuItems, progressText } from '.';

afterEach(cleanup);

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const offer = { available: true, currentVersion: '0.8.146', latestVersion: '0.8.150', notes: 'Faster start.' };

beforeEach(() => {
  fake.reset();
  platform.mobile = false;
  platform.selfUpdate = true;
});

describe('progress text', () => {
  it.each([
    [{ downloaded: 42, total: 100 }, 'Downloading… 42%'],
    [{ downloaded: 1, total: 200 }, 'Downloading… 1%'],
    [{ downloaded: 3 * 1024 * 1024, total: null }, 'Downloading… 3 MB'],
    [{ downloaded: 512 * 1024, total: null }, 'Downloading… 1 MB'],
    [{ downloaded: 512 * 1024 - 1, total: 0 }, 'Downloading… 0 MB'],
  ])('%j', (p, text) => expect(progressText(p)).toBe(text));
});

describe('update menu items', () => {
  it('shows the build label, then "Checking…" while busy and the result afterwards', async () => {
    const check = deferred<unknown>();
    fake.answer('check_for_update', () => check.promise);
    render(<UpdateMenuItems />);
    expect(screen.getByText(`Corvane app ${BUILD_STAMP.label}`).getAttribute('title')).toBe(`Built ${BUILD_STAMP.builtAt}`);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    const busy = screen.getByRole('button', { name: 'Checking…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => check.resolve({ available: false, currentVersion: '0.8.146', latestVersion: '0.8.146', notes: null }));
    expect(screen.getByRole('status').textContent).toBe('Up to date (v0.8.146)');
    expect(invoke).toHaveBeenCalledWith('check_for_update');
  });

  it('installs after "Install", following the download, and reports a failure in a dialog', async () => {
    const install = deferred<unknown>();
    fake.answers({
      check_for_update: offer,
      'plugin:dialog|message': (args: { title?: string }) => args.title === 'Update available',
      install_update: () => install.promise,
    });
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|message', {
      message: 'Version 0.8.150 is available (you have 0.8.146).\n\nFaster start.\n\nDownload and install now? The app will restart.',
      title: 'Update available',
      kind: 'info',
      buttons: { ok: 'Install', cancel: 'Later' },
    });
    expect(screen.getByRole('button', { name: 'Downloading…' })).toBeTruthy();
    act(() => fake.fire('update://progress', { downloaded: 42, total: 100 }));
    expect(screen.getByRole('button', { name: 'Downloading… 42%' })).toBeTruthy();
    act(() => fake.fire('update://progress', { downloaded: 5 * 1024 * 1024, total: null }));
    expect(screen.getByRole('button', { name: 'Downloading… 5 MB' })).toBeTruthy();
    await act(async () => install.reject('update install failed: signature does not verify'));
    const stopListening = await listen.mock.results[0].value;
    expect(stopListening).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenLastCalledWith('plugin:dialog|message', {
      message: 'update install failed: signature does not verify',
      title: 'Update failed',
      kind: 'error',
    });
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    [true, true],
    [false, false],
  ])('without self-update offers the download page (chosen: %s)', async (chosen, opened) => {
    platform.selfUpdate = false;
    fake.otherwise(null);
    fake.answers({ check_for_update: { ...offer, notes: '' }, 'plugin:dialog|message': chosen });
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|message', {
      message: 'Version 0.8.150 is available (you have 0.8.146).\n\nOpen the Corvane download page for the latest Linux package?',
      title: 'Update available',
      kind: 'info',
      buttons: { ok: 'Open download', cancel: 'Later' },
    });
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'plugin:opener|open_url')).toBe(opened);
    if (opened) expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: DOWNLOAD_PAGE_URL });
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'install_update')).toBe(false);
    expect(screen.getByRole('status').textContent).toBe('v0.8.150 available');
  });

  it.each([
    ['the offer', async () => offer, 'Update available'],
    [
      'the failure',
      async () => {
        throw 'update check failed: 500 Internal Server Error';
      },
      'Update failed',
    ],
  ])('keeps the item labelled while the dialog of %s is open', async (_which, answer, title) => {
    const dialog = deferred<unknown>();
    fake.otherwise(null);
    fake.answers({ check_for_update: answer, 'plugin:dialog|message': () => dialog.promise });
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(invoke).toHaveBeenLastCalledWith('plugin:dialog|message', expect.objectContaining({ title }));
    const item = screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement;
    expect(item.disabled).toBe(true);
    await act(async () => dialog.resolve(false));
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('reports a failed check in the "Update failed" dialog', async () => {
    fake.otherwise(true);
    fake.fail('check_for_update', 'update check failed: 500 Internal Server Error');
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(invoke).toHaveBeenLastCalledWith('plugin:dialog|message', {
      message: 'update check failed: 500 Internal Server Error',
      title: 'Update failed',
      kind: 'error',
    });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['the platform', { mobile: true }, false],
    ['the account', { mobile: false }, true],
  ])('hides the check on a mobile client (mobile by %s)', (_by, caps, isMobile) => {
    platform.mobile = caps.mobile;
    render(<UpdateMenuItems isMobile={isMobile} />);
    expect(screen.getByText(`Corvane app ${BUILD_STAMP.label}`)).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
