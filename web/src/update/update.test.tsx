import { act, cleanup, render, screen, within } from '@testing-library/react';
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
import { DOWNLOAD_PAGE_URL, UpdateMenuItems, progressText, resetUpdateFlowForTests } from '.';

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
  resetUpdateFlowForTests();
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

  it('installs after "Install" in the page, following the download, and says in words when it fails', async () => {
    const install = deferred<unknown>();
    fake.answers({ check_for_update: offer, install_update: () => install.promise });
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    const asked = screen.getByRole('group', { name: 'Update available' });
    expect(asked.querySelector('p.whitespace-pre-line')?.textContent).toBe(
      'Version 0.8.150 is available (you have 0.8.146).\n\nFaster start.\n\nDownload and install now? The app will restart.',
    );
    expect((screen.getByRole('button', { name: 'v0.8.150 available' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Install' }));
    expect(screen.getByRole('button', { name: 'Downloading…' })).toBeTruthy();
    act(() => fake.fire('update://progress', { downloaded: 42, total: 100 }));
    expect(screen.getByRole('button', { name: 'Downloading… 42%' })).toBeTruthy();
    act(() => fake.fire('update://progress', { downloaded: 5 * 1024 * 1024, total: null }));
    expect(screen.getByRole('button', { name: 'Downloading… 5 MB' })).toBeTruthy();
    await act(async () => install.reject('update install failed: signature does not verify'));
    const stopListening = await listen.mock.results[0].value;
    expect(stopListening).toHaveBeenCalledTimes(1);
    const failed = screen.getByRole('alert');
    expect(failed.querySelector('p')?.textContent).toBe('The update couldn’t be installed, so this version keeps running. Try again later.');
    expect(within(failed).getByTestId('failure-details').textContent).toContain('update install failed: signature does not verify');
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'plugin:dialog|message')).toBe(false);
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    [true, true],
    [false, false],
  ])('without self-update offers the download page (chosen: %s)', async (chosen, opened) => {
    platform.selfUpdate = false;
    fake.otherwise(null);
    fake.answers({ check_for_update: { ...offer, notes: '' } });
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(screen.getByRole('group', { name: 'Update available' }).querySelector('p.whitespace-pre-line')?.textContent).toBe(
      'Version 0.8.150 is available (you have 0.8.146).\n\nOpen the Corvane download page for the latest Linux package?',
    );
    await userEvent.click(screen.getByRole('button', { name: chosen ? 'Open download' : 'Later' }));
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'plugin:opener|open_url')).toBe(opened);
    if (opened) expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: DOWNLOAD_PAGE_URL });
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'install_update')).toBe(false);
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'plugin:dialog|message')).toBe(false);
    expect(screen.queryByRole('group', { name: 'Update available' })).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('v0.8.150 available');
  });

  it('keeps its place when the menu closes: the offer still waits for its answer', async () => {
    fake.answers({ check_for_update: offer });
    const first = render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(screen.getByRole('group', { name: 'Update available' })).toBeTruthy();
    first.unmount();
    render(<UpdateMenuItems />);
    expect((screen.getByRole('button', { name: 'v0.8.150 available' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole('status').textContent).toBe('v0.8.150 available');
  });

  it.each([
    ['a refusal', 'update check failed: 500 Internal Server Error', 'Corvane couldn’t check for updates. Try again later.'],
    [
      'no connection',
      "update check failed: error sending request for url (https://c.example/app-updates/quillon/manifest): Couldn't connect to server",
      'Corvane couldn’t check for updates. Check your connection, then try again.',
    ],
  ])('says a failed check (%s) in the page, with the native text under Details, and opens no window', async (_name, raw, sentence) => {
    fake.otherwise(true);
    fake.fail('check_for_update', raw);
    render(<UpdateMenuItems />);
    await userEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    const failed = await screen.findByRole('alert');
    expect(failed.querySelector('p')?.textContent).toBe(sentence);
    expect(within(failed).getByTestId('failure-details').querySelector('pre')?.textContent).toBe(raw);
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'plugin:dialog|message')).toBe(false);
    expect(screen.queryByRole('status')).toBeNull();
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(false);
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
