import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { NO_VIEWER, PAUSE_UNCONFIRMED, useSetupController, type SetupController } from './controller';
import { resetSetupPresence } from './presence';
import { STOPPED_RESPONDING, SetupCard, WATCHDOG_ABANDON_MS, WATCHDOG_MS } from './SetupCard';
import { setupKey, writeStoredSetup } from './storage';
import { NO_WEBRTC_STATUS } from '../desktop/roomPort';

const key = setupKey('s', 'bot', 'ctx');

function controllerStub(over: Partial<SetupController> = {}): SetupController {
  return {
    storageKey: key,
    target: { provider: 'google', kind: 'account' },
    autoStart: false,
    paused: false,
    pausing: false,
    controlling: false,
    busy: false,
    error: null,
    viewer: { ...NO_VIEWER, screen_connected: true },
    history: [],
    open: vi.fn(),
    beforeInput: () => true,
    takeControl: vi.fn(),
    stop: vi.fn(),
    prepareMessage: () => true,
    sendMessage: vi.fn(),
    pausedForControl: () => false,
    viewerChange: vi.fn(),
    historyFor: () => null,
    continueSetup: vi.fn(),
    cancelSetup: vi.fn(),
    card: { setPaused: vi.fn(), pause: vi.fn(async () => true), close: vi.fn(), setBusy: vi.fn(), accountSetup: vi.fn(), register: vi.fn() },
    ...over,
  };
}

function draw(controller: SetupController) {
  return render(
    <SetupCard
      controller={controller}
      agentName="bot"
      shownName="Bot"
      contextId="ctx"
      target={{ provider: 'google', kind: 'account' }}
      ready
      working={false}
      screenVisible
      platform="linux"
      showScreen={vi.fn()}
      send={vi.fn()}
    />,
  );
}

describe('the setup card watchdog', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    fake.reset();
    sessionStorage.clear();
    resetSetupPresence();
    writeStoredSetup(key, { provider: 'google', kind: 'account', mode: 'assist', started: true });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function answer(status: () => Promise<unknown>) {
    fake.answer('me_presence', null);
    fake.otherwise((args: { path?: string }) => (args.path?.includes('/setup-status') ? status() : { state: 'connecting', can_continue: true, attempt_id: 'a1' }));
  }

  it('keeps a healthy session running', async () => {
    answer(async () => ({ available: true, paused: false, provider: 'google', kind: 'account', mode: 'assist', human_controlling: false }));
    const c = controllerStub();
    draw(c);
    await act(() => vi.advanceTimersByTimeAsync(WATCHDOG_MS * 3 + 10));
    expect(c.card.setPaused).not.toHaveBeenCalled();
  });

  it('pauses without an error when the agent paused on its own', async () => {
    answer(async () => ({ available: true, paused: true, provider: 'google', kind: 'account', mode: 'assist', human_controlling: false }));
    const c = controllerStub();
    draw(c);
    await act(() => vi.advanceTimersByTimeAsync(WATCHDOG_MS + 10));
    expect(c.card.setPaused).toHaveBeenCalledWith(true);
    expect(screen.queryByText(STOPPED_RESPONDING)).toBeNull();
    expect(invoke).toHaveBeenCalledWith('me_presence', expect.objectContaining({ view: 'desktop', setup: expect.objectContaining({ paused: true }) }));
  });

  it('abandons a silent status check after 6 s and asks to reconnect', async () => {
    answer(() => new Promise(() => {}));
    const c = controllerStub();
    draw(c);
    await act(() => vi.advanceTimersByTimeAsync(WATCHDOG_MS + WATCHDOG_ABANDON_MS - 100));
    expect(c.card.setPaused).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(c.card.setPaused).toHaveBeenCalledWith(true);
    expect(screen.getByText(STOPPED_RESPONDING)).toBeTruthy();
    expect(screen.getByText('Reconnect setup')).toBeTruthy();
  });

  it('treats a garbage answer as a failed check', async () => {
    answer(async () => 'garbage');
    const c = controllerStub();
    draw(c);
    await act(() => vi.advanceTimersByTimeAsync(WATCHDOG_MS + 10));
    expect(screen.getByText(STOPPED_RESPONDING)).toBeTruthy();
  });
});

describe('the setup controller', () => {
  beforeEach(() => sessionStorage.clear());
  const input = (pause: () => Promise<boolean>) => ({
    scope: 's',
    agentName: 'bot',
    shownName: 'Bot',
    contextId: 'ctx',
    messages: [],
    ready: true,
    working: false,
    screenVisible: false,
    showScreen: vi.fn(),
    send: vi.fn(),
    pause,
  });

  it('runs one pause for two requests in quick succession', async () => {
    let settle!: (v: boolean) => void;
    const pause = vi.fn(() => new Promise<boolean>((r) => (settle = r)));
    const { result } = renderHook(() => useSetupController(input(pause)));
    let a!: Promise<boolean>, b!: Promise<boolean>;
    act(() => {
      a = result.current.card.pause();
      b = result.current.card.pause();
    });
    expect(pause).toHaveBeenCalledTimes(1);
    await act(async () => settle(false));
    expect(await a).toBe(false);
    expect(await b).toBe(false);
    expect(result.current.error).toBe(PAUSE_UNCONFIRMED);
  });

  it('restores a stored setup paused and not started on its own', () => {
    writeStoredSetup(key, { provider: 'zoom', kind: 'account', mode: 'ask', started: true });
    const { result } = renderHook(() => useSetupController(input(async () => true)));
    expect(result.current.target).toEqual({ provider: 'zoom', kind: 'account' });
    expect(result.current.paused).toBe(true);
    expect(result.current.autoStart).toBe(false);
  });

  it('counts a reply stopped from 5 s before to 120 s after take-control as paused for control', async () => {
    writeStoredSetup(key, { provider: 'zoom', kind: 'account', mode: 'ask', started: true });
    const { result } = renderHook(() => useSetupController(input(async () => true)));
    await act(() => result.current.takeControl());
    const at = Date.now() / 1000;
    expect(result.current.pausedForControl(at - 3)).toBe(true);
    expect(result.current.pausedForControl(at + 130)).toBe(false);
  });
});

describe('the setup card without WebRTC', () => {
  beforeEach(() => {
    fake.reset();
    sessionStorage.clear();
    resetSetupPresence();
  });
  afterEach(cleanup);

  it('says at once that the screen cannot be shown instead of waiting for it', async () => {
    fake.answer('me_presence', null);
    fake.otherwise((args: { path?: string }) =>
      args.path?.includes('/setup-status')
        ? { available: true, paused: false, provider: 'slack', kind: 'workspace', mode: 'assist', human_controlling: false }
        : args.path?.includes('/integrations')
          ? { integrations: [] }
          : {},
    );
    let handle: { continueSetup(): void } | null = null;
    const c = controllerStub({
      target: { provider: 'slack', kind: 'workspace' },
      viewer: { ...NO_VIEWER, screen_connected: false },
      card: { setPaused: vi.fn(), pause: vi.fn(async () => true), close: vi.fn(), setBusy: vi.fn(), accountSetup: vi.fn(), register: (h) => (handle = h) },
    });
    const showScreen = vi.fn();
    render(
      <SetupCard
        controller={c}
        agentName="bot"
        shownName="Bot"
        contextId="ctx"
        target={{ provider: 'slack', kind: 'workspace' }}
        ready
        working={false}
        screenVisible={false}
        platform="linux"
        showScreen={showScreen}
        send={vi.fn()}
      />,
    );
    act(() => handle!.continueSetup());
    expect(await screen.findByText(NO_WEBRTC_STATUS)).toBeTruthy();
    expect(showScreen).toHaveBeenCalled();
    expect(fake.callsOf('livekit_token')).toEqual([]);
  });
});
