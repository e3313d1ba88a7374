// The frame's placement per agent, kept in local storage so it survives a
// restart: the layout to open in, the floating rectangle and the dock.
import { clampPanelRect, defaultPanelRect, type Rect, type Size, type ToolKey } from './geometry';

export type FrameMode = 'float' | 'dock' | 'full';
export type RestoreMode = 'float' | 'dock';
export type DockSide = 'left' | 'right';

export interface FrameGeometry {
  mode: FrameMode;
  restoreMode: RestoreMode;
  rect: Rect;
  dockWidth: number;
  dockSide: DockSide;
}

export const DOCK_MIN = 340;
export const DOCK_MAX = 900;
export const DOCK_DEFAULT = 480;

export const geometryKey = (agentId: string) => `a2a.workspace:${agentId}`;

export const clampDock = (w: number) => Math.min(DOCK_MAX, Math.max(DOCK_MIN, w));

function storedRect(value: unknown): Rect | null {
  if (!value || typeof value !== 'object') return null;
  const r = value as Record<string, unknown>;
  const n = (k: string) => (typeof r[k] === 'number' && Number.isFinite(r[k]) ? (r[k] as number) : null);
  const x = n('x'),
    y = n('y'),
    width = n('width'),
    height = n('height');
  if (x === null || y === null || width === null || height === null) return null;
  return { x, y, width, height };
}

/** The stored placement, or the defaults for this tool and viewport. */
export function loadGeometry(agentId: string, tool: ToolKey, vp: Size, storage: Storage | undefined = globalThis.localStorage): FrameGeometry {
  const defaults: FrameGeometry = {
    mode: 'float',
    restoreMode: 'float',
    rect: defaultPanelRect(tool, vp),
    dockWidth: DOCK_DEFAULT,
    dockSide: 'right',
  };
  try {
    const text = storage?.getItem(geometryKey(agentId));
    if (text == null) return defaults;
    const v = JSON.parse(text) as Record<string, unknown>;
    if (!v || typeof v !== 'object' || Array.isArray(v)) return defaults;
    const mode: RestoreMode = v.mode === 'dock' ? 'dock' : 'float';
    const rect = storedRect(v.rect);
    const dock = typeof v.dockWidth === 'number' && Number.isFinite(v.dockWidth) && v.dockWidth !== 0 ? clampDock(v.dockWidth) : DOCK_DEFAULT;
    return {
      mode,
      restoreMode: v.restoreMode === 'dock' ? 'dock' : mode,
      rect: rect ? clampPanelRect(rect, vp) : defaults.rect,
      dockWidth: dock,
      dockSide: v.dockSide === 'left' ? 'left' : 'right',
    };
  } catch {
    return defaults;
  }
}

/** Full screen is stored as the layout it returns to. */
export function saveGeometry(agentId: string, g: FrameGeometry, vp: Size, storage: Storage | undefined = globalThis.localStorage): void {
  const value = {
    mode: g.mode === 'full' ? g.restoreMode : g.mode,
    restoreMode: g.restoreMode,
    rect: clampPanelRect(g.rect, vp, 200, 120),
    dockWidth: g.dockWidth,
    dockSide: g.dockSide,
  };
  try {
    storage?.setItem(geometryKey(agentId), JSON.stringify(value));
  } catch {
    // A full or refused storage only costs the remembered placement.
  }
}
