// "{name}'s computer": one frame holding the agent's tools, floating over the
// chat, docked to a side or filling the window, with its placement kept per
// agent. The host decides when it is open and which tool it shows.
import { ExternalLink, Maximize2, Minimize2, PanelRightOpen, Pause, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import type { OpenAppRequest } from './AppsTool';
import { DoingPanel, FrameTitleBar, ToolTabs, type FrameSetup } from './FrameChrome';
import { appQuestion, effectiveLayout, layoutParts, placementText, type Availability, type PageLayout } from './frameLayout';
import { Button } from '../components/ui/button';
import type { FileLink } from '../conversations/agentFileLists';
import type { DesktopSource } from '../desktop/LiveKitDesktopView';
import type { PointReference } from './driving';
import {
  clampPanelRect,
  dockSideAt,
  fitPanelAspect,
  fitPanelToVideo,
  RESIZE_EDGES,
  resetPanelSize,
  resizeByHandle,
  viewportSize,
  type Rect,
  type ResizeEdge,
  type Size,
  type SnapSide,
} from './geometry';
import { PhoneDrawer } from './PhoneDrawer';
import { clampDock, loadGeometry, saveGeometry, type FrameGeometry } from './storedGeometry';
import { ToolSurface } from './ToolSurface';
import { BAND_TOOLS, coordinatorName, type BandTool } from './tools';

const DRAG_THRESHOLD = 24;
// Screen may be smaller than the other tools: a small window of the agent's shows at its own size.
const SCREEN_MIN: Size = { width: 240, height: 150 };
const TOOL_MIN: Size = { width: 340, height: 280 };
// The window's own "…" menu sits in the main area's top-right corner; a panel
// docked on that side starts below it so the menu stays in reach.
const WINDOW_MENU_CLEARANCE = 56;
const isMac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
const FULL_KEY = isMac ? '⌃⌘F' : 'F11';

export interface WorkspaceToolsFrameProps {
  agentId: string;
  agentName: string;
  agentUrl: string;
  tool: BandTool;
  onToolChange(tool: BandTool): void;
  onClose(): void;
  files: readonly FileLink[];
  onDownload(file: FileLink): void;
  openRequest?: OpenAppRequest | null;
  onRequestConsumed?(): void;
  appListVersion?: number;
  /** Opens a room in the main window (the Work tool's "Open Room"). */
  openRoom?(roomId: string): void;
  /** The root's phone layout flag, and the page layout of a large touch device. */
  phone?: boolean;
  pageLayout?: PageLayout | null;
  status?: Availability | null;
  /** The current turn's steps, and whether the agent works on one or is stopping it. */
  steps?: readonly string[];
  working?: boolean;
  stopping?: boolean;
  /** The conversation's running connection setup, if any. */
  setup?: FrameSetup | null;
  /** Stops the setup while one runs, else the agent's running turn. */
  onPause?(): void;
  /** Sends a chat message to the agent; present when asking is possible. */
  onAsk?(message: string): void;
  /** The host's take-over of the agent's screen, when it offers one. */
  onTakeOver?(): void;
  /** The user drives the agent's screen; the host ends it. */
  driving?: boolean;
  onGiveBack?(): void;
  /** A note for the agent about a spot on its screen. */
  onPoint?(note: string, spot: PointReference): void;
  /** Opens this view in the agent's own desktop window; true once the window is open. */
  onJumpOut?(view: { view: string; app: string | null }): Promise<boolean> | boolean;
  /** Where a docked frame stands, so the chat can make room for it; null when it stands nowhere. */
  onDock?(dock: FrameDock | null): void;
  /**
   * The side of the chat a floating frame covers and how far in, so the
   * transcript's newest messages and their actions stay clear of it; null
   * while it covers none (docked, full or closed). A move tells only where
   * it was dropped.
   */
  onCover?(cover: FrameDock | null): void;
}

export interface FrameDock {
  side: 'left' | 'right';
  width: number;
}

export function WorkspaceToolsFrame(props: WorkspaceToolsFrameProps) {
  const { agentId, agentName, agentUrl, tool, onToolChange, onClose, phone = false, setup = null, working = false, stopping = false } = props;
  const setupActive = !!setup;
  const [openApp, setOpenApp] = useState<string | null>(null);
  const [vp, setVp] = useState(viewportSize);
  const [g, setG] = useState<FrameGeometry>(() => loadGeometry(agentId, tool, viewportSize()));
  const [snap, setSnap] = useState<SnapSide | null>(null);
  const [appFull, setAppFull] = useState(false);
  const [moving, setMoving] = useState(false);
  const sectionRef = useRef<HTMLElement | null>(null);
  const gesture = useRef<null | { kind: 'move' | 'edge' | 'dock'; edge?: ResizeEdge; x: number; y: number; start: FrameGeometry; floating: boolean }>(null);
  const computer = `${agentName}’s computer`;

  useEffect(() => saveGeometry(agentId, g, vp), [agentId, g, vp]);

  useEffect(() => {
    const onResize = () => {
      const next = viewportSize();
      setVp(next);
      setG((cur) => ({ ...cur, rect: clampPanelRect(cur.rect, next, 200, 120) }));
    };
    window.addEventListener('resize', onResize);
    window.visualViewport?.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      window.visualViewport?.removeEventListener('resize', onResize);
    };
  }, []);

  // A setup that starts docks the frame beside the chat; the way back stays.
  useEffect(() => {
    if (setupActive) setG((cur) => (cur.mode === 'dock' ? cur : { ...cur, mode: 'dock' }));
  }, [setupActive]);

  const setMode = useCallback((mode: FrameGeometry['mode']) => setG((cur) => ({ ...cur, mode, restoreMode: mode === 'full' ? cur.restoreMode : mode })), []);
  const toggleFull = useCallback(() => setG((cur) => (cur.mode === 'full' ? { ...cur, mode: cur.restoreMode } : { ...cur, mode: 'full' })), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat) return;
      const fullKey = e.key === 'F11' || (e.ctrlKey && e.metaKey && e.key.toLowerCase() === 'f');
      if (fullKey && g.mode === 'full' && !phone) {
        e.preventDefault();
        e.stopPropagation();
        toggleFull();
      } else if (e.key === 'Escape' && g.mode === 'full' && !appFull) {
        setMode(g.restoreMode);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [g.mode, g.restoreMode, toggleFull, setMode, appFull, phone]);

  // While floating, the panel follows what Screen shows: an agent's window at
  // its own size, the whole desktop in its shape. The width from before a
  // window was fitted comes back when the whole desktop or another tool shows.
  const source = useRef<DesktopSource | null>(null);
  const videoRatio = useRef<number | null>(null);
  const widthBeforeFit = useRef<number | null>(null);
  const following = g.mode === 'float' && !phone;
  const fitTo = (src: DesktopSource, r: Rect): Rect => {
    if (src.kind === 'window') {
      widthBeforeFit.current ??= r.width;
      return fitPanelToVideo(r, src.width, src.height, vp, SCREEN_MIN);
    }
    const back = widthBeforeFit.current;
    widthBeforeFit.current = null;
    return fitPanelAspect(back === null ? r : { ...r, width: back }, src.aspect, 0, vp);
  };
  const onSourceChange = (src: DesktopSource) => {
    const last = source.current;
    if (last && last.kind === src.kind && last.id === src.id && last.width === src.width && last.height === src.height) return;
    source.current = src;
    videoRatio.current = null;
    if (!following) return;
    const rect = fitTo(src, g.rect);
    setG((cur) => ({ ...cur, rect }));
  };
  const onVideoSize = (w: number, h: number) => {
    if (!(w > 0) || !(h > 0)) return;
    const ratio = w / h;
    videoRatio.current = ratio;
    if (following && Math.abs(g.rect.width / g.rect.height - ratio) >= 0.01) setG((cur) => ({ ...cur, rect: fitPanelAspect(cur.rect, ratio, 0, vp) }));
  };
  const wasFloating = useRef(following);
  useEffect(() => {
    const became = following && !wasFloating.current;
    wasFloating.current = following;
    if (!became || tool !== 'desktop' || !source.current) return;
    const rect = fitTo(source.current, g.rect);
    setG((cur) => ({ ...cur, rect }));
    // Only the change to floating refits; the rest is read as it is then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [following]);

  const changeTool = (next: BandTool) => {
    if (next === tool) return;
    if (following) {
      let r = g.rect;
      if (next === 'desktop' && source.current) r = fitTo(source.current, r);
      else {
        if (widthBeforeFit.current !== null) r = { ...r, width: widthBeforeFit.current };
        widthBeforeFit.current = null;
        r = resetPanelSize(next, r, vp);
      }
      setG((cur) => ({ ...cur, rect: r }));
    }
    onToolChange(next);
  };

  const mainBounds = () => {
    const main = document.querySelector('[data-testid="main-area"]')?.getBoundingClientRect();
    return main && main.width > 0 ? { left: main.left, right: main.right } : { left: 0, right: window.innerWidth };
  };

  const onPointerMove = (e: React.PointerEvent) => {
    const gs = gesture.current;
    if (!gs) return;
    const dx = e.clientX - gs.x;
    const dy = e.clientY - gs.y;
    if (gs.kind === 'edge') {
      const screen = tool === 'desktop';
      const ratio = screen ? (videoRatio.current ?? source.current?.aspect ?? null) : null;
      setG((cur) => ({ ...cur, rect: resizeByHandle(gs.start.rect, gs.edge!, dx, dy, vp, ratio, 0, screen ? SCREEN_MIN : TOOL_MIN) }));
      return;
    }
    if (gs.kind === 'dock') {
      const grow = gs.start.dockSide === 'right' ? -dx : dx;
      setG((cur) => ({ ...cur, dockWidth: clampDock(gs.start.dockWidth + grow) }));
      return;
    }
    if (!gs.floating) {
      if (Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
      gs.floating = true;
      const w = gs.start.rect.width;
      const rect = clampPanelRect({ ...gs.start.rect, x: e.clientX - w / 2, y: e.clientY - 18 }, vp, 200, 120);
      gs.start = { ...gs.start, rect };
      gs.x = e.clientX;
      gs.y = e.clientY;
      setG((cur) => ({ ...cur, mode: 'float', restoreMode: 'float', rect }));
    } else {
      const r = gs.start.rect;
      setG((cur) => ({ ...cur, rect: clampPanelRect({ ...r, x: r.x + dx, y: r.y + dy }, vp, 200, 120) }));
    }
    // During a setup the frame may float, but a drag never docks it.
    setSnap(setupActive ? null : dockSideAt(e.clientX, mainBounds()));
  };

  const endGesture = (e: React.PointerEvent, cancelled: boolean) => {
    const gs = gesture.current;
    if (!gs) return;
    gesture.current = null;
    setMoving(false);
    (e.target as Element).releasePointerCapture?.(e.pointerId);
    if (cancelled) setG(gs.start.mode === 'dock' && gs.kind === 'move' ? gesture0.current! : { ...gs.start });
    else if (gs.kind === 'move' && gs.floating && snap) setG((cur) => ({ ...cur, mode: 'dock', restoreMode: 'dock', dockSide: snap }));
    setSnap(null);
  };
  const gesture0 = useRef<FrameGeometry | null>(null);

  const begin = (kind: 'move' | 'edge' | 'dock', e: React.PointerEvent, edge?: ResizeEdge) => {
    if (e.button !== 0 || g.mode === 'full' || phone) return;
    if (kind === 'move' && (e.target as Element).closest('button, a, input, textarea, select')) return;
    e.preventDefault();
    gesture0.current = g;
    gesture.current = { kind, edge, x: e.clientX, y: e.clientY, start: g, floating: g.mode === 'float' };
    setMoving(true);
    (e.target as Element).setPointerCapture?.(e.pointerId);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && gesture.current && gesture0.current) {
        setG(gesture0.current);
        gesture.current = null;
        setMoving(false);
        setSnap(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const layout = effectiveLayout(g.mode, phone, props.pageLayout, setupActive);
  // A docked frame stands beside the chat, never over it.
  const onDock = props.onDock;
  const docked = layout === 'dock';
  useEffect(() => {
    onDock?.(docked ? { side: g.dockSide, width: g.dockWidth } : null);
  }, [onDock, docked, g.dockSide, g.dockWidth]);
  useEffect(() => () => onDock?.(null), [onDock]);
  // A floating frame pushes the transcript aside by as much as it covers;
  // while it moves the chat stays put and takes the new place at the drop.
  const onCover = props.onCover;
  const floating = layout === 'float';
  const covered = floating ? coveredSide(g.rect, mainBounds()) : null;
  const coverSide = covered?.side ?? null;
  const coverWidth = covered?.width ?? 0;
  useEffect(() => {
    if (!moving) onCover?.(coverSide ? { side: coverSide, width: coverWidth } : null);
  }, [onCover, coverSide, coverWidth, moving]);
  useEffect(() => () => onCover?.(null), [onCover]);

  // Focus goes into the frame as it opens, unless the user is typing, and
  // back to where it was when the frame closes.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const typing = before?.matches('input, textarea, [contenteditable="true"]') ?? false;
    const section = sectionRef.current;
    if (section && !typing) (section.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]') ?? section).focus({ preventScroll: true });
    return () => {
      if (before && before.isConnected && (document.activeElement === document.body || !document.activeElement || section?.contains(document.activeElement)))
        before.focus({ preventScroll: true });
    };
  }, []);

  // Escape from inside the frame closes it; a menu or dialog inside takes
  // its own Escape first, and a terminal keeps the key for its program.
  const closeOnEscape = (e: React.KeyboardEvent) => {
    if (e.key !== 'Escape' || e.defaultPrevented || g.mode === 'full' || gesture.current) return;
    if (e.target instanceof Element && e.target.closest('.xterm')) return;
    e.preventDefault();
    onClose();
  };
  const parts = layoutParts(layout, phone, setupActive);
  const fullTitle = `${g.mode === 'full' ? 'Exit full screen' : 'Full screen'} (${FULL_KEY})`;
  const coordName = coordinatorName(agentUrl, agentName);
  const pause = () => props.onPause?.();
  const jumpOut = async () => {
    if (!props.onJumpOut) return;
    if (await props.onJumpOut({ view: tool, app: tool === 'apps' ? openApp : null })) onClose();
  };
  const ask = props.onAsk ? (words: string, slug: string) => props.onAsk!(appQuestion(words, slug)) : undefined;

  const surface = (
    <ToolSurface
      tools={BAND_TOOLS}
      tool={tool}
      tabPanels={layout === 'phone'}
      agentId={agentId}
      agentName={agentName}
      coordName={coordName}
      files={props.files}
      onDownload={props.onDownload}
      openRequest={props.openRequest}
      onRequestConsumed={props.onRequestConsumed}
      appListVersion={props.appListVersion}
      appFull={appFull}
      setAppFull={setAppFull}
      openApp={openApp}
      onAppShown={setOpenApp}
      onAsk={ask}
      openRoom={props.openRoom}
      onSourceChange={onSourceChange}
      onVideoSize={onVideoSize}
      driving={props.driving ?? false}
      onTakeOver={props.onTakeOver}
      onGiveBack={props.onGiveBack}
      onPoint={props.onPoint}
      touchLayout={props.pageLayout ?? (phone ? 'phone' : null)}
    />
  );
  const titleBar = (
    <FrameTitleBar name={agentName} agentUrl={agentUrl} status={props.status} working={working} full={g.mode === 'full'} fullTitle={fullTitle} onToggleFull={toggleFull} onClose={onClose} />
  );
  const tabs = <ToolTabs computer={computer} tools={BAND_TOOLS} current={tool} onSelect={changeTool} />;
  const doing = (closeable: boolean) => (
    <DoingPanel
      name={agentName}
      steps={props.steps ?? []}
      working={working}
      stopping={stopping}
      setup={setup}
      onTakeOver={props.onTakeOver}
      onStop={pause}
      onClose={closeable ? onClose : undefined}
    />
  );

  if (parts.kind === 'drawer')
    return (
      <PhoneDrawer label={computer} mode={layout} onClose={onClose}>
        {titleBar}
        {surface}
        {doing(true)}
        {tabs}
      </PhoneDrawer>
    );
  if (parts.kind === 'page' || parts.kind === 'bare')
    return (
      <section aria-label={computer} data-testid="workspace-tools" data-mode={layout} className="absolute inset-0 z-40 flex flex-col bg-card">
        {titleBar}
        {parts.tabs && (
          <div className="border-b border-border px-2 py-1">
            <ToolTabs computer={computer} tools={BAND_TOOLS} current={tool} onSelect={changeTool} compact />
          </div>
        )}
        {surface}
        {parts.doing && doing(false)}
      </section>
    );

  const style: React.CSSProperties =
    g.mode === 'full'
      ? { position: 'fixed', inset: 0 }
      : g.mode === 'dock'
        ? { position: 'absolute', top: g.dockSide === 'right' ? WINDOW_MENU_CLEARANCE : 0, bottom: 0, [g.dockSide]: 0, width: g.dockWidth }
        : { position: 'fixed', left: g.rect.x, top: g.rect.y, width: g.rect.width, height: g.rect.height };

  return (
    <>
      {snap && (
        <div
          data-testid="snap-preview"
          className="pointer-events-none fixed top-2 bottom-2 z-40 rounded-xl border-2 border-primary/50 bg-primary/10"
          style={{ [snap]: 8, width: g.dockWidth }}
        />
      )}
      <section
        aria-label={computer}
        data-testid="workspace-tools"
        data-mode={g.mode}
        data-dock-side={g.dockSide}
        ref={sectionRef}
        tabIndex={-1}
        className="z-40 flex flex-col overflow-hidden rounded-xl border border-border bg-card shadow-2xl focus:outline-none"
        style={style}
        onKeyDown={closeOnEscape}
        onPointerMove={onPointerMove}
        onPointerUp={(e) => endGesture(e, false)}
        onPointerCancel={(e) => endGesture(e, true)}
      >
        {parts.titleBar && titleBar}
        <div data-testid="tool-band" className="flex cursor-grab items-center gap-1 border-b border-border px-2 py-1 select-none" onPointerDown={(e) => begin('move', e)}>
          <ToolTabs computer={computer} tools={BAND_TOOLS} current={tool} onSelect={changeTool} compact />
          <div className="min-w-0 flex-1 truncate px-2 text-center text-xs text-muted-foreground" title={placementText(props.status, working)}>
            {props.status?.sentence ?? ''}
          </div>
          {working && (
            <Button
              variant="bare"
              title="Pause what they are doing; progress so far is kept"
              aria-label={`Pause ${agentName}`}
              disabled={stopping}
              className="flex items-center gap-1 text-xs disabled:opacity-50"
              onClick={pause}
            >
              <Pause size={15} aria-hidden />
              {stopping && 'Pausing…'}
            </Button>
          )}
          {props.onJumpOut && !phone && !setupActive && (
            <Button variant="bare" title="Jump out: open this in its own window on your Desktop" aria-label={`Jump ${computer} out into its own window`} onClick={() => void jumpOut()}>
              <ExternalLink size={15} />
            </Button>
          )}
          {g.mode === 'dock' && !setupActive && (
            <Button variant="bare" title="Float over the chat · or drag the pill away" aria-label="Float" onClick={() => setMode('float')}>
              <PanelRightOpen size={15} />
            </Button>
          )}
          <Button variant="bare" title={fullTitle} aria-label={g.mode === 'full' ? 'Exit full screen' : 'Full screen'} onClick={toggleFull}>
            {g.mode === 'full' ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
          </Button>
          <Button variant="bare" title="Close" aria-label={`Close ${computer}`} onClick={onClose}>
            <X size={15} />
          </Button>
        </div>
        {surface}
        {g.mode === 'float' && RESIZE_EDGES.map((edge) => <div key={edge} data-edge={edge} className={edgeClass(edge)} onPointerDown={(e) => begin('edge', e, edge)} />)}
        {g.mode === 'dock' && (
          <div
            title="Resize"
            data-testid="dock-resize"
            className={`absolute top-0 bottom-0 w-1.5 cursor-ew-resize ${g.dockSide === 'right' ? 'left-0' : 'right-0'}`}
            onPointerDown={(e) => begin('dock', e)}
          />
        )}
      </section>
    </>
  );
}

/** The side of the main area a floating rectangle covers, and how far in from that edge. */
export function coveredSide(r: Rect, main: { left: number; right: number }): FrameDock | null {
  if (r.x >= main.right || r.x + r.width <= main.left) return null;
  const right = r.x + r.width / 2 > (main.left + main.right) / 2;
  const width = Math.round(right ? main.right - r.x : r.x + r.width - main.left);
  return width > 0 ? { side: right ? 'right' : 'left', width: Math.min(width, main.right - main.left) } : null;
}

function edgeClass(edge: ResizeEdge): string {
  const parts = ['absolute'];
  if (edge.includes('n')) parts.push('top-0');
  if (edge.includes('s')) parts.push('bottom-0');
  if (edge.includes('e')) parts.push('right-0');
  if (edge.includes('w')) parts.push('left-0');
  if (edge === 'n' || edge === 's') parts.push('left-2 right-2 h-1.5 cursor-ns-resize');
  else if (edge === 'e' || edge === 'w') parts.push('top-2 bottom-2 w-1.5 cursor-ew-resize');
  else parts.push('h-2.5 w-2.5', edge === 'ne' || edge === 'sw' ? 'cursor-nesw-resize' : 'cursor-nwse-resize');
  return parts.join(' ');
}

export type { Rect };
