// The page of an Agent's desktop window: a card with the Agent's face while
// it connects and its screen comes up, then the live screen (or one of its
// tools) fitted to the window. The main page tells it when the Agent will
// not connect; it also gives up by itself after a minute.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

import { invoke, listen, type ArgsOf, type CommandName } from '../bridge';
import { Button } from '../components/ui/button';
import { DesktopViewContext, SourcePicker, type DesktopViewContextValue } from '../desktop/DesktopChrome';
import type { WindowInfo } from '../desktop/controlMessages';
import type { DesktopControl, DesktopSource } from '../desktop/LiveKitDesktopView';
import { AGENT_DESKTOP_FAILED_EVENT, DESKTOP_WINDOW_VIEW_EVENT, fitDesktopWindow, isToolKey, readDesktopQuery, subTitle, TOOL_KEYS, TOOLS, type ToolKey } from '../desktopWindows/windows';
import { PopOutTool, giveBackShortcutText, isGiveBackShortcut, useDriving } from '../workspaceTools';
import { CastFace } from '../figures/AgentCast';

const RemoteDesktopView = lazy(() => import('../desktop/RemoteDesktopView'));

export const CONNECTED_POLL_MS = 400;
export const CONNECT_LIMIT_MS = 60_000;
export const WAITED_LONG_MS = 20_000;
const DRIVE_FOCUS_MS = 60;

export const didNotConnectText = (name: string) => `${name} didn’t connect. Try again from Corvane.`;

const quiet = <K extends CommandName>(cmd: K, ...args: ArgsOf<K>) => invoke(cmd, ...args).catch(() => undefined);
const style = (aspect: [number, number] | null) => quiet('desktop_window_style', { aspect });
const closeWindow = () => void quiet('plugin:window|close');

// A press on a drag region moves the window, unless it lands on a control.
function dragRegion(e: ReactPointerEvent) {
  if (e.button !== 0 || (e.target as Element).closest('button, a, input, select, textarea')) return;
  e.preventDefault();
  void quiet('plugin:window|start_dragging');
}

const EDGES: Array<{ edge: string; cursor: string; style: React.CSSProperties }> = [
  { edge: 'n', cursor: 'ns-resize', style: { top: 0, left: 5, right: 5, height: 5 } },
  { edge: 's', cursor: 'ns-resize', style: { bottom: 0, left: 5, right: 5, height: 5 } },
  { edge: 'e', cursor: 'ew-resize', style: { right: 0, top: 5, bottom: 5, width: 5 } },
  { edge: 'w', cursor: 'ew-resize', style: { left: 0, top: 5, bottom: 5, width: 5 } },
  { edge: 'ne', cursor: 'nesw-resize', style: { top: 0, right: 0, width: 5, height: 5 } },
  { edge: 'nw', cursor: 'nwse-resize', style: { top: 0, left: 0, width: 5, height: 5 } },
  { edge: 'se', cursor: 'nwse-resize', style: { bottom: 0, right: 0, width: 5, height: 5 } },
  { edge: 'sw', cursor: 'nesw-resize', style: { bottom: 0, left: 0, width: 5, height: 5 } },
];

/** Presses at the window's edges belong to the window, not to the page. */
function EdgeStrips() {
  return (
    <>
      {EDGES.map((e) => (
        <div
          key={e.edge}
          data-edge={e.edge}
          aria-hidden
          className="fixed z-[60]"
          style={{ ...e.style, cursor: e.cursor }}
          onPointerDownCapture={(ev) => ev.stopPropagation()}
          onMouseDownCapture={(ev) => ev.stopPropagation()}
        />
      ))}
    </>
  );
}

const isMac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
const GIVE_BACK_KEYS = giveBackShortcutText(isMac);

export default function DesktopWindow({ agentId }: { agentId: string }) {
  const [query] = useState(() => readDesktopQuery(window.location.search));
  const { name } = query;
  const [connected, setConnected] = useState(false);
  const [live, setLive] = useState(false);
  const [waitedLong, setWaitedLong] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [tool, setTool] = useState<ToolKey | null>(query.view);
  const [app, setApp] = useState<string | null>(query.app);
  const [agentWindow, setAgentWindow] = useState<number | null>(query.window);
  const [driving, setDriving] = useState(false);
  const [controlLost, setControlLost] = useState(false);
  const [controlAllowed, setControlAllowed] = useState(true);
  const [controlGranted, setControlGranted] = useState(false);
  const baseTitle = useRef(`${name} — Desktop`);
  const lastSource = useRef<{ kind: string; id: number; width: number; height: number } | null>(null);
  const lastVideo = useRef<{ width: number; height: number } | null>(null);
  const desktopWidth = useRef<number | null>(null);
  const stage = useRef<HTMLDivElement | null>(null);
  const control = useRef<DesktopControl | null>(null);
  // The Agent's windows as the viewer last listed them, for the picker.
  const [windows, setWindows] = useState<WindowInfo[]>([]);
  const keepWindows = useCallback((listed: readonly WindowInfo[]) => {
    setWindows([...listed]);
    // A chosen window that is gone leaves the whole desktop on screen.
    if (listed.length > 0) setAgentWindow((cur) => (cur !== null && !listed.some((w) => w.id === cur) ? null : cur));
  }, []);
  const readWindows = useCallback(() => {
    const listed = control.current?.windows() as WindowInfo[] | undefined;
    if (listed) keepWindows(listed);
  }, [keepWindows]);

  // Styled first, then shown: the window was made hidden.
  useEffect(() => {
    void invoke('plugin:window|title').then(
      (t) => typeof t === 'string' && t && (baseTitle.current = t),
      () => undefined,
    );
    void style(null).finally(() => {
      void quiet('plugin:window|show').then(() => quiet('plugin:window|set_focus'));
    });
    // Alt and the primary button move the window from anywhere.
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0 || !e.altKey) return;
      e.preventDefault();
      e.stopPropagation();
      void quiet('plugin:window|start_dragging');
    };
    window.addEventListener('pointerdown', onDown, true);
    return () => window.removeEventListener('pointerdown', onDown, true);
  }, []);

  // Waiting for the Agent: the main page's word, or a poll of our own.
  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    void listen<unknown>(AGENT_DESKTOP_FAILED_EVENT, (e) => {
      if (alive) setError(typeof e.payload === 'string' && e.payload ? e.payload : 'Couldn’t connect.');
    })
      .then((off) => (alive ? (stop = off) : off()))
      .catch(() => undefined);
    const started = Date.now();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = () => {
      void invoke('agent_connected', { agentId })
        .catch(() => false)
        .then((yes) => {
          if (!alive) return;
          if (yes === true) return setConnected(true);
          if (Date.now() - started >= CONNECT_LIMIT_MS) return setError((cur) => cur ?? didNotConnectText(name));
          timer = setTimeout(poll, CONNECTED_POLL_MS);
        });
    };
    poll();
    return () => {
      alive = false;
      clearTimeout(timer);
      stop?.();
    };
  }, [agentId, name]);

  useEffect(() => {
    if (!connected || live) return;
    const timer = setTimeout(() => setWaitedLong(true), WAITED_LONG_MS);
    return () => clearTimeout(timer);
  }, [connected, live]);

  const chooseTool = useCallback(
    (key: ToolKey, slug: string | null) => {
      lastSource.current = null;
      lastVideo.current = null;
      setTool(key);
      setApp(key === 'apps' ? slug : null);
      void quiet('plugin:window|set_title', { title: subTitle(TOOLS[key].label, baseTitle.current, name) });
      void style(null);
      void fitDesktopWindow(TOOLS[key].width, TOOLS[key].height, invoke);
    },
    [name],
  );

  const showScreen = useCallback((windowId: number | null) => {
    setTool(null);
    setApp(null);
    setAgentWindow(windowId);
  }, []);

  // The screen's own picker offers the window's tools beside the Agent's windows.
  const viewContext = useMemo<DesktopViewContextValue>(
    () => ({
      pinned: false,
      onWindows: keepWindows,
      tools: TOOL_KEYS.map((key) => ({ key, label: TOOLS[key].label })),
      tool,
      onTool: (key) => isToolKey(key) && chooseTool(key, null),
    }),
    [keepWindows, tool, chooseTool],
  );

  // The main page switches an open window to another view.
  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    void listen<unknown>(DESKTOP_WINDOW_VIEW_EVENT, (e) => {
      const p = (e.payload ?? {}) as { view?: unknown; window?: unknown; app?: unknown };
      if (isToolKey(p.view)) chooseTool(p.view, typeof p.app === 'string' ? p.app : null);
      else showScreen(typeof p.window === 'number' && p.window !== 0 ? p.window : null);
    })
      .then((off) => (alive ? (stop = off) : off()))
      .catch(() => undefined);
    return () => {
      alive = false;
      stop?.();
    };
  }, [chooseTool, showScreen]);

  // A tool chosen by the address gets its title and size once.
  useEffect(() => {
    if (query.view) chooseTool(query.view, query.app);
  }, [query, chooseTool]);

  const onVideoSize = useCallback((width: number, height: number) => {
    if (!width || !height) return;
    const last = lastVideo.current;
    if (last && last.width === width && last.height === height) return;
    lastVideo.current = { width, height };
    void style([width, height]);
    const innerW = window.innerWidth;
    const want = Math.round((innerW * height) / width);
    if (Math.abs(window.innerHeight - want) > 1) void fitDesktopWindow(innerW, want, invoke);
  }, []);

  const onSourceChange = useCallback(
    (s: DesktopSource) => {
      readWindows();
      const last = lastSource.current;
      if (last && last.kind === s.kind && last.id === s.id && last.width === s.width && last.height === s.height) return;
      const wasWindow = last?.kind === 'window';
      lastSource.current = { kind: s.kind, id: s.id, width: s.width, height: s.height };
      if (s.kind === 'window') {
        if (!wasWindow) desktopWidth.current = window.innerWidth;
        void quiet('plugin:window|set_title', { title: subTitle(s.label, baseTitle.current, name) });
        void fitDesktopWindow(s.width, s.height, invoke);
        return;
      }
      const width = wasWindow && desktopWidth.current ? desktopWidth.current : window.innerWidth;
      void quiet('plugin:window|set_title', { title: baseTitle.current });
      if (s.aspect > 0) void fitDesktopWindow(width, width / s.aspect, invoke);
      lastVideo.current = null;
      onVideoSize(s.width, s.height);
    },
    [name, onVideoSize, readWindows],
  );

  // The same hand-over as the main window's driving bar: the far side hears
  // who drives, and giving back restores a fitted window before releasing.
  const drive = useDriving({
    driving,
    controlRef: control,
    onLost: () => {
      setControlLost(true);
      setDriving(false);
    },
  });

  const startDriving = () => {
    setDriving(true);
    setControlLost(false);
    setTimeout(() => stage.current?.querySelector<HTMLElement>('[data-desktop-stage]')?.focus(), DRIVE_FOCUS_MS);
  };
  useEffect(() => {
    if (!driving) return;
    const onKey = (e: KeyboardEvent) => {
      if (isGiveBackShortcut(e, isMac)) {
        e.preventDefault();
        setDriving(false);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [driving]);

  const toolShown = connected && !error && !!tool;
  const showCard = !!error || (!live && !toolShown && !waitedLong);
  const closeButton = (
    <Button variant="bare" title="Close this window (⌘W)" aria-label="Close this desktop window" className="rounded-md px-2 py-1 text-sm hover:bg-muted" onClick={closeWindow}>
      ✕
    </Button>
  );
  const driveTitle = !controlAllowed
    ? 'This view can watch but not control'
    : driving
      ? `${controlGranted ? `${name}'s mouse and keys wait for you` : `${name} can still act`} · give back (${GIVE_BACK_KEYS})`
      : controlLost
        ? 'Someone else took control · take over again'
        : `Use ${name}'s computer yourself; ${name}'s mouse and keys wait`;

  // The drive and close buttons ride in the viewer's pill.
  const screenExtras = (
    <>
      <Button
        variant="bare"
        disabled={!controlAllowed}
        title={driveTitle}
        className="rounded-md px-2 py-1 text-sm hover:bg-muted disabled:opacity-50"
        onClick={() => (driving ? setDriving(false) : startDriving())}
      >
        {driving ? '▶ Give back' : controlLost ? '✋ Take over again' : '✋ Take over'}
      </Button>
      {closeButton}
    </>
  );

  return (
    <div className="relative flex h-screen w-screen flex-col overflow-hidden bg-background text-foreground" data-desktop-window={agentId}>
      <EdgeStrips />
      {connected && !error && !tool && (
        <div ref={stage} className="relative min-h-0 flex-1">
          <Suspense fallback={null}>
            <DesktopViewContext.Provider value={viewContext}>
              <RemoteDesktopView
                agentId={agentId}
                displayName={name}
                initialWindow={agentWindow ?? undefined}
                chrome="reveal"
                revealExtras={screenExtras}
                interactionEnabled={driving}
                showExpandControl={false}
                fitToWindow
                controlRef={control}
                onLive={(on) => {
                  setLive(on);
                  drive.onLive(on);
                  readWindows();
                }}
                onVideoSize={onVideoSize}
                onSourceChange={onSourceChange}
                onControlAllowed={setControlAllowed}
                onControlGranted={(granted) => {
                  setControlGranted(granted);
                  drive.onControlGranted(granted);
                }}
                onDriving={(on) => {
                  drive.onDriving(on);
                  if (!on && driving) setControlLost(true);
                  if (!on) setDriving(false);
                }}
              />
            </DesktopViewContext.Provider>
          </Suspense>
        </div>
      )}
      {toolShown && tool && (
        <div className="flex min-h-0 flex-1 flex-col">
          <div className="flex items-center gap-2 border-b px-3 py-1.5" data-window-drag onPointerDown={dragRegion}>
            {windows.length > 0 ? (
              <SourcePicker windows={windows} selected={-1} onPick={(id) => showScreen(id === 0 ? null : id)} />
            ) : (
              <Button variant="bare" className="rounded-md px-2 py-1 text-sm hover:bg-muted" onClick={() => showScreen(null)}>
                Screen
              </Button>
            )}
            <span role="status" className="flex-1 truncate text-sm text-muted-foreground">
              {name} · {TOOLS[tool].label}
            </span>
            {closeButton}
          </div>
          <div className="min-h-0 flex-1">
            <PopOutTool agentId={agentId} displayName={name} tool={tool} app={app ?? null} />
          </div>
        </div>
      )}
      {showCard && (
        <div
          className="absolute inset-0 z-20 flex flex-col items-center justify-center gap-3 bg-background p-6 text-center"
          data-window-drag
          data-testid="desktop-waiting"
          onPointerDown={dragRegion}
        >
          <CastFace id={query.castId || agentId} name={name} size={88} mood={error ? 'away' : query.mood} />
          <h1 className="font-heading text-lg font-semibold">{name}</h1>
          {query.status && <p className="text-sm text-muted-foreground">{query.status}</p>}
          <p role={error ? 'alert' : 'status'} className={error ? 'text-sm text-destructive' : 'text-sm text-muted-foreground'}>
            {error ?? (connected ? `Opening ${name}’s screen…` : `Connecting to ${name}…`)}
          </p>
          <Button variant="bare" className="rounded-md border px-3 py-1 text-sm hover:bg-muted" onClick={closeWindow}>
            {error ? 'Close' : 'Cancel'}
          </Button>
        </div>
      )}
    </div>
  );
}
