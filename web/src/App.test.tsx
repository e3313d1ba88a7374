import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Event } from './bridge';

// A fake of the page-side bridge: commands answer from a table, listeners
// are kept so a test can fire events at them.
const bridge = vi.hoisted(() => ({
  answers: new Map<string, () => Promise<unknown>>(),
  listeners: new Map<string, (event: Event<unknown>) => void>(),
  unlistened: [] as string[],
}));

vi.mock('./bridge', () => ({
  invoke: vi.fn((cmd: string) => {
    const answer = bridge.answers.get(cmd);
    return answer ? answer() : Promise.reject(`unknown command ${cmd}`);
  }),
  listen: vi.fn(async (event: string, handler: (event: Event<unknown>) => void) => {
    bridge.listeners.set(event, handler);
    return () => {
      bridge.listeners.delete(event);
      bridge.unlistened.push(event);
    };
  }),
}));

import App from './App';
import { linksOf } from './deepLinks';

function fire(event: string, payload: unknown) {
  const handler = bridge.listeners.get(event);
  if (!handler) throw new Error(`no listener for ${event}`);
  act(() => handler({ event, id: 1, payload }));
}

beforeEach(() => {
  bridge.answers.clear();
  bridge.listeners.clear();
  bridge.unlistened = [];
});
afterEach(cleanup);

describe('first screen', () => {
  it('shows the product and the platform capability answer as JSON', async () => {
    const caps = { os: 'linux', nativeRecording: false, devices: [] };
    bridge.answers.set('platform_capabilities', async () => caps);
    render(<App />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Corvane');
    await waitFor(() => expect(document.getElementById('platform')).not.toBeNull());
    expect(JSON.parse(document.getElementById('platform')!.textContent!)).toEqual(caps);
  });

  it('shows the error text when the capability command fails', async () => {
    bridge.answers.set('platform_capabilities', () => Promise.reject('not allowed'));
    render(<App />);
    expect((await screen.findByRole('alert')).textContent).toBe('not allowed');
    expect(document.getElementById('platform')).toBeNull();
  });

  it('lists every link a second launch hands over, one item each, in order', async () => {
    bridge.answers.set('platform_capabilities', async () => ({}));
    render(<App />);
    await waitFor(() => expect(bridge.listeners.has('single-instance://urls')).toBe(true));
    fire('single-instance://urls', ['quillon://auth?code=1']);
    fire('single-instance://urls', ['quillon://auth?code=2', 'quillon://room/7']);
    const items = [...document.querySelectorAll('#deep-links > li')].map((li) => li.textContent);
    expect(items).toEqual(['quillon://auth?code=1', 'quillon://auth?code=2', 'quillon://room/7']);
  });

  it('stops listening when the page goes away', async () => {
    bridge.answers.set('platform_capabilities', async () => ({}));
    const { unmount } = render(<App />);
    await waitFor(() => expect(bridge.listeners.has('single-instance://urls')).toBe(true));
    unmount();
    expect(bridge.unlistened).toEqual(['single-instance://urls']);
  });
});

describe('linksOf', () => {
  it.each([
    [['quillon://a', '', 3, 'quillon://b'], ['quillon://a', 'quillon://b']],
    ['quillon://one', ['quillon://one']],
    [{ args: ['quillon://x'], cwd: '/home' }, ['quillon://x']],
    [null, []],
    [{}, []],
  ])('%j -> %j', (payload, expected) => {
    expect(linksOf(payload)).toEqual(expected);
  });
});
