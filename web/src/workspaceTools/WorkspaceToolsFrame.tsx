// "{name}'s computer": one frame holding the agent's tools, floating over the
// chat, docked to a side or filling the window, with its placement kept per
// agent. The host decides when it is open and which tool it shows.
import { Maximize2, Minimize2, PanelRightOpen, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { AppsTool, type OpenAppRequest } from './AppsTool';
import { FilesTool, type FileLink } from './FilesTool';
import { clampRect, RESIZE_EDGES, resizeByEdge, snapSide, toolRect, viewportSize, type Rect, type ResizeEdge, type SnapSide, type ToolKey } from './geometry';
import { clampDock, loadGeometry, saveGeometry, type FrameGeometry } from './storedGeometry';
import { TasksTool } from './TasksTool';
import { TerminalTool } from './TerminalTool';
import { MainWorkTool } from '../work/HostedWorkTool';

export type BandTool = Exclude<ToolKey, 'desktop'>;
export const BAND_TOOLS: readonly { key: BandTool; label: string }[] = [
  { key: 'files', label: 'Files' },
  { key: 'apps', label: 'Apps' },
  { key: 'terminal', label: 'Terminal' },
  { key: 'scheduled', label: 'Tasks' },
  { key: 'work', label: 'Work' },
];

const DRAG_THRESHOLD = 24;
const isMac = typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);
const FULL_KEY = isMac ? '⌃⌘F' : 'F11';

/** The coordinator name: the segment after "/a/" at the URL's end, else the card's name. */
export function coordinatorName(url: string, name: string): string {
  const m = /\/a\/([^/]+)\/?$/.exec(url);
  if (!m) return name;
  try {
    return decodeURIComponent(m[1]!);
  } catch {
    return m[1]!;
  }
}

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
}

export function WorkspaceToolsFrame(props: WorkspaceToolsFrameProps) {
  const { agentId, agentName, agentUrl, tool, onToolChange, onClose } = props;
  const [vp, setVp] = useState(viewportSize);
  const [g, setG] = useState<FrameGeometry>(() => loadGeometry(agentId, tool, viewportSize()));
  const [snap, setSnap] = useState<SnapSide | null>(null);
  const [appFull, setAppFull] = useState(false);
  const gesture = useRef<null | { kind: 'move' | 'edge' | 'dock'; edge?: ResizeEdge; x: number; y: number; start: FrameGeometry; floating: boolean }>(null);
  const computer = `${agentName}’s computer`;

  useEffect(() => saveGeometry(agentId, g, vp), [agentId, g, vp]);

  useEffect(() => {
    const onResize = () => {
      const next = viewportSize();
      setVp(next);
      setG((cur) => ({ ...cur, rect: clampRect(cur.rect, next, 200, 120) }));
    };
    window.addEventListener('resize', onResize);
    window.visualViewport?.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      window.visualViewport?.removeEventListener('resize', onResize);
    };
  }, []);

  const setMode = useCallback((mode: FrameGeometry['mode']) => setG((cur) => ({ ...cur, mode, restoreMode: mode === 'full' ? cur.restoreMode : mode })), []);
  const toggleFull = useCallback(() => setG((cur) => (cur.mode === 'full' ? { ...cur, mode: cur.restoreMode } : { ...cur, mode: 'full' })), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.repeat) return;
      const fullKey = e.key === 'F11' || (e.ctrlKey && e.metaKey && e.key.toLowerCase() === 'f');
      if (fullKey && g.mode === 'full') {
        e.preventDefault();
        e.stopPropagation();
        toggleFull();
      } else if (e.key === 'Escape' && g.mode === 'full' && !appFull) {
        setMode(g.restoreMode);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [g.mode, g.restoreMode, toggleFull, setMode, appFull]);

  const changeTool = (next: BandTool) => {
    if (next === tool) return;
    if (g.mode === 'float') setG((cur) => ({ ...cur, rect: toolRect(next, cur.rect, vp) }));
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
      setG((cur) => ({ ...cur, rect: resizeByEdge(gs.start.rect, gs.edge!, dx, dy, vp) }));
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
      const rect = clampRect({ ...gs.start.rect, x: e.clientX - w / 2, y: e.clientY - 18 }, vp, 200, 120);
      gs.start = { ...gs.start, rect };
      gs.x = e.clientX;
      gs.y = e.clientY;
      setG((cur) => ({ ...cur, mode: 'float', restoreMode: 'float', rect }));
    } else {
      const r = gs.start.rect;
      setG((cur) => ({ ...cur, rect: clampRect({ ...r, x: r.x + dx, y: r.y + dy }, vp, 200, 120) }));
    }
    setSnap(snapSide(e.clientX, mainBounds()));
  };

  const endGesture = (e: React.PointerEvent, cancelled: boolean) => {
    const gs = gesture.current;
    if (!gs) return;
    gesture.current = null;
    (e.target as Element).releasePointerCapture?.(e.pointerId);
    if (cancelled) setG(gs.start.mode === 'dock' && gs.kind === 'move' ? gesture0.current! : { ...gs.start });
    else if (gs.kind === 'move' && gs.floating && snap) setG((cur) => ({ ...cur, mode: 'dock', restoreMode: 'dock', dockSide: snap }));
    setSnap(null);
  };
  const gesture0 = useRef<FrameGeometry | null>(null);

  const begin = (kind: 'move' | 'edge' | 'dock', e: React.PointerEvent, edge?: ResizeEdge) => {
    if (e.button !== 0 || g.mode === 'full') return;
    if (kind === 'move' && (e.target as Element).closest('button, a, input, textarea, select')) return;
    e.preventDefault();
    gesture0.current = g;
    gesture.current = { kind, edge, x: e.clientX, y: e.clientY, start: g, floating: g.mode === 'float' };
    (e.target as Element).setPointerCapture?.(e.pointerId);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && gesture.current && gesture0.current) {
        setG(gesture0.current);
        gesture.current = null;
        setSnap(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const style: React.CSSProperties =
    g.mode === 'full'
      ? { position: 'fixed', inset: 0 }
      : g.mode === 'dock'
        ? { position: 'absolute', top: 0, bottom: 0, [g.dockSide]: 0, width: g.dockWidth }
        : { position: 'fixed', left: g.rect.x, top: g.rect.y, width: g.rect.width, height: g.rect.height };
  const fullTitle = `${g.mode === 'full' ? 'Exit full screen' : 'Full screen'} (${FULL_KEY})`;
  const coordName = coordinatorName(agentUrl, agentName);

  return (
    <>
      {snap && (
        <div data-testid="snap-preview" className="pointer-events-none fixed top-2 bottom-2 z-40 rounded-xl border-2 border-primary/50 bg-primary/10" style={{ [snap]: 8, width: g.dockWidth }} />
      )}
      <section
        aria-label={computer}
        data-testid="workspace-tools"
        data-mode={g.mode}
        data-dock-side={g.dockSide}
        className="z-40 flex flex-col overflow-hidden rounded-xl border border-border bg-card shadow-2xl"
        style={style}
        onPointerMove={onPointerMove}
        onPointerUp={(e) => endGesture(e, false)}
        onPointerCancel={(e) => endGesture(e, true)}
      >
        <div data-testid="tool-band" className="flex cursor-grab items-center gap-1 border-b border-border px-2 py-1 select-none" onPointerDown={(e) => begin('move', e)}>
          <div role="tablist" aria-label={`${computer} tools`} className="flex gap-1">
            {BAND_TOOLS.map((t) => (
              <button key={t.key} type="button" role="tab" aria-selected={t.key === tool} className={`rounded px-2 py-0.5 text-xs ${t.key === tool ? 'bg-accent font-medium' : ''}`} onClick={() => changeTool(t.key)}>
                {t.label}
              </button>
            ))}
          </div>
          <div className="flex-1" title={agentUrl} />
          {g.mode === 'dock' && (
            <button type="button" title="Float over the chat · or drag the pill away" aria-label="Float" onClick={() => setMode('float')}>
              <PanelRightOpen size={15} />
            </button>
          )}
          <button type="button" title={fullTitle} aria-label={g.mode === 'full' ? 'Exit full screen' : 'Full screen'} onClick={toggleFull}>
            {g.mode === 'full' ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
          </button>
          <button type="button" title="Close" aria-label={`Close ${computer}`} onClick={onClose}>
            <X size={15} />
          </button>
        </div>
        <div className="relative min-h-0 flex-1">
          {/* Every tool stays mounted while the frame is open; only the current one shows. */}
          <div hidden={tool !== 'files'} className="h-full">
            <FilesTool name={agentName} files={props.files} onDownload={props.onDownload} />
          </div>
          <div hidden={tool !== 'apps'} className="h-full">
            <AppsTool
              agentId={agentId}
              visible={tool === 'apps'}
              openRequest={props.openRequest}
              onRequestConsumed={props.onRequestConsumed}
              listVersion={props.appListVersion}
              full={appFull}
              onEnterFull={() => setAppFull(true)}
              onLeaveFull={() => setAppFull(false)}
            />
          </div>
          <div hidden={tool !== 'terminal'} className="h-full">
            <TerminalTool agentId={agentId} />
          </div>
          <div hidden={tool !== 'scheduled'} className="h-full">
            <TasksTool agentName={coordName} visible={tool === 'scheduled'} />
          </div>
          <div hidden={tool !== 'work'} className="h-full">
            <MainWorkTool agentName={coordName} displayName={agentName} visible={tool === 'work'} openRoom={props.openRoom} />
          </div>
        </div>
        {g.mode === 'float' &&
          RESIZE_EDGES.map((edge) => <div key={edge} data-edge={edge} className={edgeClass(edge)} onPointerDown={(e) => begin('edge', e, edge)} />)}
        {g.mode === 'dock' && (
          <div title="Resize" data-testid="dock-resize" className={`absolute top-0 bottom-0 w-1.5 cursor-ew-resize ${g.dockSide === 'right' ? 'left-0' : 'right-0'}`} onPointerDown={(e) => begin('dock', e)} />
        )}
      </section>
    </>
  );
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
