import { screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { fake, invoke } from './test/fakeBridge';

vi.mock('./bridge', () => import('./test/fakeBridge'));
vi.mock('./App', () => ({ default: () => <p>main view</p> }));

describe('boot', () => {
  it('reports, marks the document, starts English and renders the window’s role', { timeout: 30_000 }, async () => {
    fake.otherwise(null);
    fake.setWindowLabel('desktop-a');
    document.body.innerHTML = '<div id="root"></div>';
    window.location.hash = '#desktop/agent%20b';
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    const fetch = vi.fn(async () => new Response('', { status: 404 }));
    vi.stubGlobal('fetch', fetch);
    Object.defineProperty(window, 'visualViewport', {
      configurable: true,
      value: Object.assign(new EventTarget(), { height: 700, offsetTop: 0 }),
    });

    await import('./main');

    const root = document.documentElement;
    expect(root.lang).toBe('de-DE');
    expect(root.dir).toBe('ltr');
    expect(root.style.getPropertyValue('--kb')).toBe('0px');
    expect(root.classList.contains('macos-shell')).toBe(true);
    expect(document.body.classList.contains('standalone-desktop')).toBe(true);
    expect(window.__corvaneAppearance).toBeDefined();
    expect(await screen.findByRole('heading', { name: 'Agent' }, { timeout: 25_000 })).toBeTruthy();
    expect(document.querySelector('[data-desktop-window]')!.getAttribute('data-desktop-window')).toBe('agent b');
    expect(fetch).toHaveBeenCalledTimes(2);

    window.dispatchEvent(new ErrorEvent('error', { error: new TypeError('late'), message: 'late' }));
    expect(invoke).toHaveBeenCalledWith('report_ui_signal', expect.objectContaining({ code: 'client.ui.unhandled_error', errorClass: 'TypeError' }));
  });
});
