import { act, cleanup, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));
// The viewer is the route chooser's own business; here it only reports.
// It draws the real source picker in its reveal form, as the viewer's pill does.
const viewer = vi.hoisted(() => ({ props: null as null | Record<string, unknown>, windows: [] as unknown[] }));
vi.mock('../desktop/RemoteDesktopView', async () => {
  const { SourcePicker } = await import('../desktop/DesktopChrome');
  return {
    default: (props: Record<string, unknown>) => {
      viewer.props = props;
      return (
        <div data-testid="viewer">
          <SourcePicker windows={viewer.windows as never[]} selected={0} onPick={() => undefined} chrome="reveal" />
          {props.revealExtras as ReactNode}
        </div>
      );
    },
  };
});

import { fake } from '../test/fakeBridge';
import DesktopWindow, { CONNECT_LIMIT_MS, CONNECTED_POLL_MS, WAITED_LONG_MS } from './DesktopWindow';

const search = '?name=Ada&cast=ada&mood=&status=Free&view=&window=&app=';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
  viewer.props = null;
  viewer.windows = [];
  vi.useFakeTimers();
  window.history.replaceState(null, '', `/index.html${search}#desktop/ada`);
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1100 });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 700 });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('the desktop window page', () => {
  it('styles itself before it shows and focuses, and waits with the Agent’s card', async () => {
    fake.answers({ agent_connected: false });
    render(<DesktopWindow agentId="ada" />);
    await flush();
    const order = fake.calls.map((c) => c.cmd).filter((c) => ['desktop_window_style', 'plugin:window|show', 'plugin:window|set_focus'].includes(c));
    expect(order).toEqual(['desktop_window_style', 'plugin:window|show', 'plugin:window|set_focus']);
    expect(fake.callsOf('desktop_window_style')[0]).toEqual({ aspect: null });
    expect(screen.getByRole('status').textContent).toBe('Connecting to Ada…');
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(document.querySelectorAll('[data-edge]')).toHaveLength(8);
  });

  it('polls every 400 ms until connected, then opens the screen and drops the card once live', async () => {
    fake.answerInTurn('agent_connected', false, false, true);
    render(<DesktopWindow agentId="ada" />);
    await flush();
    await flush(CONNECTED_POLL_MS);
    expect(fake.callsOf('agent_connected')).toHaveLength(2);
    await flush(CONNECTED_POLL_MS);
    expect(screen.getByRole('status').textContent).toBe('Opening Ada’s screen…');
    expect(viewer.props).toMatchObject({ agentId: 'ada', displayName: 'Ada', interactionEnabled: false, showExpandControl: false });
    act(() => (viewer.props!.onLive as (b: boolean) => void)(true));
    expect(screen.queryByTestId('desktop-waiting')).toBeNull();
    await flush(CONNECTED_POLL_MS * 5);
    expect(fake.callsOf('agent_connected')).toHaveLength(3);
  });

  it('drops the card after 20 s connected without a live screen', async () => {
    fake.answers({ agent_connected: true });
    render(<DesktopWindow agentId="ada" />);
    await flush();
    expect(screen.getByTestId('desktop-waiting')).toBeTruthy();
    await flush(WAITED_LONG_MS);
    expect(screen.queryByTestId('desktop-waiting')).toBeNull();
  });

  it('shows the main page’s failure, or its own after a minute, with a Close button', async () => {
    fake.answers({ agent_connected: false });
    const first = render(<DesktopWindow agentId="ada" />);
    await flush();
    act(() => fake.fire('agent-desktop-failed', 'Couldn’t connect to Ada. Try again from Corvane.'));
    expect(screen.getByRole('alert').textContent).toBe('Couldn’t connect to Ada. Try again from Corvane.');
    expect(screen.getByRole('button', { name: 'Close' })).toBeTruthy();
    act(() => fake.fire('agent-desktop-failed', ''));
    expect(screen.getByRole('alert').textContent).toBe('Couldn’t connect.');
    first.unmount();

    render(<DesktopWindow agentId="ada" />);
    await flush(CONNECT_LIMIT_MS + CONNECTED_POLL_MS);
    expect(screen.getByRole('alert').textContent).toBe('Ada didn’t connect. Try again from Corvane.');
    const polls = fake.callsOf('agent_connected').length;
    await flush(CONNECTED_POLL_MS * 3);
    expect(fake.callsOf('agent_connected').length).toBe(polls);
  });

  it('holds the window to the screen’s aspect and fits its height to it', async () => {
    fake.answers({ agent_connected: true, 'plugin:window|current_monitor': null, 'plugin:window|scale_factor': 1, 'plugin:window|outer_position': { x: 0, y: 0 } });
    render(<DesktopWindow agentId="ada" />);
    await flush();
    act(() => (viewer.props!.onVideoSize as (w: number, h: number) => void)(1920, 1080));
    await flush();
    expect(fake.callsOf('desktop_window_style').at(-1)).toEqual({ aspect: [1920, 1080] });
    expect(fake.callsOf('plugin:window|set_size').at(-1)).toEqual({ width: 1100, height: 619 });
    act(() => (viewer.props!.onVideoSize as (w: number, h: number) => void)(1920, 1080));
    await flush();
    expect(fake.callsOf('desktop_window_style')).toHaveLength(2);
  });

  it('keeps the card up for a tool asked for by the address until the Agent is connected', async () => {
    window.history.replaceState(null, '', `/index.html?name=Ada&view=files#desktop/ada`);
    fake.answerInTurn('agent_connected', false, true);
    fake.answer('agent_files', []);
    render(<DesktopWindow agentId="ada" />);
    await flush();
    expect(screen.getByTestId('desktop-waiting')).toBeTruthy();
    await flush(CONNECTED_POLL_MS);
    expect(screen.queryByTestId('desktop-waiting')).toBeNull();
    expect(screen.getByText('Ada · Files')).toBeTruthy();
  });

  it('keeps the Agent’s windows for the picker, and drops a chosen window that is gone', async () => {
    window.history.replaceState(null, '', `/index.html?name=Ada&window=7#desktop/ada`);
    fake.answers({ agent_connected: true, 'plugin:window|current_monitor': null, 'plugin:window|scale_factor': 1, 'plugin:window|outer_position': { x: 0, y: 0 } });
    fake.answer('agent_files', []);
    render(<DesktopWindow agentId="ada" />);
    await flush();
    expect(viewer.props).toMatchObject({ initialWindow: 7 });
    const ref = viewer.props!.controlRef as { current: unknown };
    ref.current = { windows: () => [{ id: 9, app: 'Notes', title: 'Plan', width: 800, height: 600 }] };
    act(() => (viewer.props!.onSourceChange as (s: object) => void)({ kind: 'desktop', id: 0, label: 'Desktop', width: 1920, height: 1080, aspect: 16 / 9 }));
    await flush();
    expect(viewer.props).toMatchObject({ initialWindow: undefined });
    act(() => fake.fire('desktop-window-view', { view: 'files', window: null, app: null }));
    await flush();
    act(() => screen.getByRole('tab', { name: 'Notes' }).click());
    await flush();
    expect(screen.getByTestId('viewer')).toBeTruthy();
    expect(viewer.props).toMatchObject({ initialWindow: 9 });
  });

  it('offers the window’s tools in the screen’s own picker, beside the windows it reports', async () => {
    viewer.windows = [{ id: 9, app: 'Notes', title: 'Plan', width: 800, height: 600 }];
    fake.answers({ agent_connected: true, 'plugin:window|current_monitor': null, 'plugin:window|scale_factor': 1, 'plugin:window|outer_position': { x: 0, y: 0 } });
    fake.answer('agent_files', []);
    fake.answer('plugin:menu|popup', 't:files');
    render(<DesktopWindow agentId="ada" />);
    await flush();
    await act(async () => screen.getByRole('button', { name: /Desktop/ }).click());
    await flush();
    const offered = fake.callsOf('plugin:menu|popup')[0]!.items as Array<{ id?: string }>;
    expect(offered.map((i) => i.id ?? '—')).toEqual(['w:0', '—', 'w:9', '—', 't:files', 't:apps', 't:terminal', 't:scheduled', 't:work']);
    expect(screen.queryByTestId('viewer')).toBeNull();
    expect(fake.callsOf('plugin:window|set_title').at(-1)).toEqual({ title: 'Files — Ada' });
    // The windows the picker reported are the tool view's way back to the screen.
    act(() => screen.getByRole('tab', { name: 'Notes' }).click());
    await flush();
    expect(viewer.props).toMatchObject({ initialWindow: 9 });
  });

  it('switches to a tool on the main page’s word, titled and sized for it, and back to the screen', async () => {
    fake.answers({
      agent_connected: true,
      'plugin:window|title': 'Ada — Desktop',
      'plugin:window|current_monitor': null,
      'plugin:window|scale_factor': 1,
      'plugin:window|outer_position': { x: 0, y: 0 },
    });
    fake.answer('agent_files', []);
    render(<DesktopWindow agentId="ada" />);
    await flush();
    act(() => fake.fire('desktop-window-view', { view: 'files', window: null, app: null }));
    await flush();
    expect(fake.callsOf('plugin:window|set_title').at(-1)).toEqual({ title: 'Files — Ada' });
    expect(fake.callsOf('desktop_window_style').at(-1)).toEqual({ aspect: null });
    expect(fake.callsOf('plugin:window|set_size').at(-1)).toEqual({ width: 520, height: 560 });
    expect(screen.queryByTestId('viewer')).toBeNull();
    act(() => fake.fire('desktop-window-view', { view: '', window: 42, app: null }));
    await flush();
    expect(viewer.props).toMatchObject({ initialWindow: 42 });
  });

  it('shows the screen in the viewer’s reveal chrome, with the drive and close buttons in its pill', async () => {
    fake.answers({ agent_connected: true });
    render(<DesktopWindow agentId="ada" />);
    await flush();
    expect(viewer.props).toMatchObject({ chrome: 'reveal', showExpandControl: false, fitToWindow: true });
    const extras = screen.getByTestId('viewer');
    const drive = screen.getByRole('button', { name: '✋ Take over' });
    expect(extras.contains(drive)).toBe(true);
    expect(drive.getAttribute('title')).toBe("Use Ada's computer yourself; Ada's mouse and keys wait");
    const close = screen.getByRole('button', { name: 'Close this desktop window' });
    expect(extras.contains(close)).toBe(true);
    expect(close.getAttribute('title')).toBe('Close this window (⌘W)');
    act(() => drive.click());
    expect(viewer.props).toMatchObject({ interactionEnabled: true });
    expect(screen.getByRole('button', { name: '▶ Give back' })).toBeTruthy();
  });
});
