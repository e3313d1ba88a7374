// The direct view over a stand-in for noVNC's client: jsdom draws no canvas,
// and on this platform no direct route is ever offered to reach a real one.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
const clients = vi.hoisted(() => [] as Array<EventTarget & Record<string, unknown>>);
vi.mock('@novnc/novnc', () => ({
  default: class extends EventTarget {
    target: HTMLElement;
    url: string;
    options: unknown;
    disconnected = false;
    constructor(target: HTMLElement, url: string, options: unknown) {
      super();
      this.target = target;
      this.url = url;
      this.options = options;
      clients.push(this as unknown as EventTarget & Record<string, unknown>);
      target.appendChild(document.createElement('div')).appendChild(document.createElement('canvas'));
    }
    disconnect() {
      this.disconnected = true;
    }
  },
}));

import { fake } from '../test/fakeBridge';
import { DesktopViewContext } from './DesktopChrome';
import LocalDesktopView, { LOCAL_CONNECTING, LOCAL_LIVE, vncUrl, type LocalDesktopRoute } from './LocalDesktopView';
import RemoteDesktopView from './RemoteDesktopView';
import { NO_WEBRTC_STATUS } from './roomPort';

const ROUTE: LocalDesktopRoute = { ws_base: 'ws://127.0.0.1:5901/desk/', target: 'screen 1', token: 't&k' };
type Client = EventTarget & { target: HTMLElement; url: string; options: unknown; disconnected: boolean } & Record<string, unknown>;
const client = (i = clients.length - 1) => clients[i] as Client;
const fire = (name: string, detail: object = {}) => act(() => void client().dispatchEvent(new CustomEvent(name, { detail })));
const status = () => screen.getByRole('status').textContent;

beforeAll(async () => {
  await import('./LiveKitDesktopView');
});
beforeEach(() => {
  clients.length = 0;
  fake.reset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the VNC address', () => {
  it.each([
    ['a base ending in a slash gets the path appended', 'ws://h:1/desk/', 'ws://h:1/desk/console/vnc?target=a&token=b'],
    ['a base without one has its last segment replaced', 'wss://h/desk/x', 'wss://h/desk/console/vnc?target=a&token=b'],
  ])('%s', (_n, ws_base, want) => {
    expect(vncUrl({ ws_base, target: 'a', token: 'b' })).toBe(want);
  });

  it('escapes the target and the token as query values', () => {
    expect(vncUrl(ROUTE)).toBe('ws://127.0.0.1:5901/desk/console/vnc?target=screen+1&token=t%26k');
  });
});

describe('the direct view', () => {
  it('opens a shared, scaled session and goes live on connect', () => {
    const onLive = vi.fn();
    render(<LocalDesktopView route={ROUTE} onUseLiveKit={vi.fn()} onLive={onLive} />);
    expect(status()).toBe(LOCAL_CONNECTING);
    const c = client();
    expect(c.url).toBe(vncUrl(ROUTE));
    expect(c.options).toEqual({ shared: true });
    expect([c.scaleViewport, c.resizeSession, c.viewOnly, c.background]).toEqual([true, false, false, '#05070a']);
    expect(c.target.getAttribute('role')).toBe('application');
    fire('connect');
    expect(status()).toBe(LOCAL_LIVE);
    expect(onLive).toHaveBeenLastCalledWith(true);
  });

  it('reports the remote screen’s size from the client’s canvas, once per size', async () => {
    const onSourceChange = vi.fn();
    render(<LocalDesktopView route={ROUTE} onUseLiveKit={vi.fn()} onSourceChange={onSourceChange} />);
    const canvas = client().target.querySelector('canvas')!;
    const resize = async (w: number, h: number) => {
      canvas.width = w;
      canvas.height = h;
      await act(async () => await Promise.resolve());
    };
    await resize(1600, 0);
    expect(onSourceChange).not.toHaveBeenCalled();
    await resize(1600, 900);
    await resize(1600, 900);
    expect(onSourceChange.mock.calls).toEqual([[{ kind: 'desktop', id: 0, label: 'Desktop', width: 1600, height: 900, aspect: 1600 / 900 }]]);
  });

  it.each([
    ['an unclean close hands over to the room viewer on the next turn', false, 'local route disconnected', 1],
    ['a clean close stays', true, 'closed', 0],
  ])('%s', (_n, clean, text, handovers) => {
    vi.useFakeTimers();
    const onUseLiveKit = vi.fn();
    const onLive = vi.fn();
    render(<LocalDesktopView route={ROUTE} onUseLiveKit={onUseLiveKit} onLive={onLive} />);
    fire('connect');
    fire('disconnect', { clean });
    expect(status()).toBe(text);
    expect(onLive).toHaveBeenLastCalledWith(false);
    expect(onUseLiveKit).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(0));
    expect(onUseLiveKit).toHaveBeenCalledTimes(handovers);
  });

  it('keeps its session when the host passes new callbacks, and ends it when unmounted', () => {
    const { rerender, unmount } = render(<LocalDesktopView route={ROUTE} onUseLiveKit={() => undefined} />);
    const c = client();
    rerender(<LocalDesktopView route={ROUTE} onUseLiveKit={() => undefined} />);
    expect(clients).toHaveLength(1);
    const stage = c.target;
    unmount();
    expect(c.disconnected).toBe(true);
    expect(stage.childElementCount).toBe(0);
  });

  it('a new route starts a new session', () => {
    const { rerender } = render(<LocalDesktopView route={ROUTE} onUseLiveKit={vi.fn()} />);
    rerender(<LocalDesktopView route={{ ...ROUTE, token: 'next' }} onUseLiveKit={vi.fn()} />);
    expect(clients).toHaveLength(2);
    expect(client(0).disconnected).toBe(true);
    expect(client(1).url).toContain('token=next');
  });

  it.each([
    ['inline', 'inline', [], 'Apps / windows'],
    ['reveal without tools', 'reveal', [], 'Desktop · pick a window'],
    ['reveal with tools', 'reveal', [{ key: 'files', label: 'Files' }], 'Pick one app window'],
  ] as const)('%s: its switch goes to the room viewer', (_n, chrome, tools, name) => {
    const onUseLiveKit = vi.fn();
    render(
      <DesktopViewContext.Provider value={{ pinned: false, onWindows: () => undefined, tools, tool: null, onTool: () => undefined }}>
        <LocalDesktopView route={ROUTE} chrome={chrome} onUseLiveKit={onUseLiveKit} />
      </DesktopViewContext.Provider>,
    );
    act(() => screen.getByRole('button', { name }).click());
    expect(onUseLiveKit).toHaveBeenCalledTimes(1);
  });
});

describe('the route chooser with a direct route', () => {
  it('shows the direct view, and the room viewer after the local session breaks', async () => {
    fake.answer('local_desktop_route', ROUTE);
    render(<RemoteDesktopView agentId="scout" />);
    expect(await screen.findByText(LOCAL_CONNECTING)).toBeTruthy();
    fire('disconnect', { clean: false });
    expect(await screen.findByText(NO_WEBRTC_STATUS)).toBeTruthy();
    // The direct view lets its session go in its effect's clean-up, which
    // React runs after the commit that drew the room viewer.
    await waitFor(() => expect(client().disconnected).toBe(true));
  });

  it('a route for a setup under way is not shown', async () => {
    fake.answer('local_desktop_route', ROUTE);
    render(<RemoteDesktopView agentId="scout" setupActive />);
    expect(await screen.findByText(NO_WEBRTC_STATUS)).toBeTruthy();
    expect(fake.callsOf('local_desktop_route')).toEqual([]);
    expect(clients).toHaveLength(0);
  });
});
