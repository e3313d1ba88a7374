// Where the floating tool panel may sit, how large it may be, how it follows
// a change of tool or of the shown desktop window, and when a drag snaps it
// to a side. Pure functions over CSS pixels; the desktop window's tool views
// use the same size table.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Size {
  width: number;
  height: number;
}
export type ToolKey = 'desktop' | 'files' | 'apps' | 'terminal' | 'scheduled' | 'work';
export type ResizeEdge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export type SnapSide = 'left' | 'right';

export const TOOL_SIZES: Readonly<Record<ToolKey, Size>> = {
  work: { width: 620, height: 640 },
  files: { width: 520, height: 560 },
  apps: { width: 760, height: 620 },
  terminal: { width: 760, height: 520 },
  desktop: { width: 760, height: 560 },
  scheduled: { width: 620, height: 640 },
};

export const RESIZE_EDGES: readonly ResizeEdge[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

const MARGIN = 16;
const SNAP_ZONE = 28;
const DEFAULT_MIN: Size = { width: 340, height: 280 };

export function panelDefaultSize(tool: ToolKey): Size {
  return { ...TOOL_SIZES[tool] };
}

/** The visual viewport, else the window's inner size, else 1280 × 800. */
export function viewportSize(): Size {
  if (typeof window === 'undefined') return { width: 1280, height: 800 };
  const vv = window.visualViewport;
  if (vv) return { width: Math.round(vv.width), height: Math.round(vv.height) };
  return { width: Math.round(window.innerWidth), height: Math.round(window.innerHeight) };
}

function place(x: number, y: number, width: number, height: number, vp: Size): Rect {
  // When the viewport is too small for both bounds the far one wins.
  return {
    x: Math.min(vp.width - MARGIN - width, Math.max(MARGIN, x)),
    y: Math.min(vp.height - MARGIN - height, Math.max(MARGIN, y)),
    width,
    height,
  };
}

export function clampPanelRect(r: Rect, vp: Size, minW = DEFAULT_MIN.width, minH = DEFAULT_MIN.height): Rect {
  const maxW = Math.max(260, vp.width - 2 * MARGIN);
  const maxH = Math.max(220, vp.height - 2 * MARGIN);
  const width = Math.min(maxW, Math.max(Math.min(minW, maxW), r.width));
  const height = Math.min(maxH, Math.max(Math.min(minH, maxH), r.height));
  return place(r.x, r.y, width, height, vp);
}

export function defaultPanelRect(tool: ToolKey, vp: Size): Rect {
  const pref = panelDefaultSize(tool);
  const width = Math.min(pref.width, vp.width - 2 * MARGIN);
  const height = Math.min(pref.height, vp.height - 2 * MARGIN);
  const x = vp.width - width - 24;
  const y = Math.max(56, Math.round((vp.height - height) * 0.22));
  return clampPanelRect({ x, y, width, height }, vp);
}

/** Resized about the viewport corner nearest to the rectangle's centre. */
export function resizeAnchored(r: Rect, width: number, height: number, vp: Size): Rect {
  const right = r.x + r.width / 2 > vp.width / 2;
  const below = r.y + r.height / 2 > vp.height / 2;
  const x = right ? r.x + r.width - width : r.x;
  const y = below ? r.y + r.height - height : r.y;
  return clampPanelRect({ x, y, width, height }, vp);
}

/** Back to the tool's own size, about the nearest corner. */
export function resetPanelSize(tool: ToolKey, r: Rect, vp: Size): Rect {
  const pref = panelDefaultSize(tool);
  return resizeAnchored(r, Math.min(pref.width, vp.width - 2 * MARGIN), Math.min(pref.height, vp.height - 2 * MARGIN), vp);
}

const usableRatio = (ratio: number | undefined | null): ratio is number => typeof ratio === 'number' && Number.isFinite(ratio) && ratio > 0;

export function fitPanelAspect(r: Rect, ratio: number, extra: number, vp: Size): Rect {
  if (!usableRatio(ratio)) return clampPanelRect(r, vp);
  let width = Math.min(r.width, vp.width - 2 * MARGIN);
  let height = width / ratio + extra;
  if (height > vp.height - 2 * MARGIN) {
    height = vp.height - 2 * MARGIN;
    width = Math.max(260, (height - extra) * ratio);
  }
  return resizeAnchored(r, width, height, vp);
}

export function fitPanelToVideo(r: Rect, w: number, h: number, vp: Size, min: Size = { width: 200, height: 120 }): Rect {
  if (!(w > 0) || !(h > 0)) return clampPanelRect(r, vp);
  const scale = Math.min(1, (vp.width - 2 * MARGIN) / w, (vp.height - 2 * MARGIN) / h);
  return resizeAnchored(r, Math.max(min.width, Math.round(w * scale)), Math.max(min.height, Math.round(h * scale)), vp);
}

export function resizeByHandle(r: Rect, handle: ResizeEdge, dx: number, dy: number, vp: Size, ratio?: number | null, extra = 0, min: Size = DEFAULT_MIN): Rect {
  const west = handle.includes('w');
  const east = handle.includes('e');
  const north = handle.includes('n');
  const south = handle.includes('s');
  let roomW = west ? r.x + r.width - MARGIN : east ? vp.width - MARGIN - r.x : Infinity;
  let roomH = north ? r.y + r.height - MARGIN : south ? vp.height - MARGIN - r.y : Infinity;
  roomW = Math.min(roomW, vp.width - 2 * MARGIN);
  roomH = Math.min(roomH, vp.height - 2 * MARGIN);
  let width = east ? r.width + dx : west ? r.width - dx : r.width;
  let height = south ? r.height + dy : north ? r.height - dy : r.height;
  if (usableRatio(ratio)) {
    const vertical = east || west;
    const horizontal = north || south;
    if (vertical && (!horizontal || Math.abs(dx) >= Math.abs(dy))) height = width / ratio + extra;
    else width = (height - extra) * ratio;
    const scale = Math.min(1, roomW / width, roomH / height);
    width *= scale;
    height = width / ratio + extra;
    if (width < min.width) {
      width = min.width;
      height = width / ratio + extra;
    }
    if (height < min.height) {
      height = min.height;
      width = (height - extra) * ratio;
    }
  } else {
    width = Math.min(roomW, Math.max(min.width, width));
    height = Math.min(roomH, Math.max(min.height, height));
  }
  width = Math.round(width);
  height = Math.round(height);
  const x = west ? r.x + r.width - width : east ? r.x : Math.round(r.x + (r.width - width) / 2);
  const y = north ? r.y + r.height - height : r.y;
  return place(x, y, width, height, vp);
}

export function dockSideAt(px: number, bounds: { left: number; right: number }): SnapSide | null {
  if (px <= bounds.left + SNAP_ZONE) return 'left';
  if (px >= bounds.right - SNAP_ZONE) return 'right';
  return null;
}

// The tools frame names the same operations after what it does with them.
export const clampRect = clampPanelRect;
export const defaultToolRect = defaultPanelRect;
export const toolRect = resetPanelSize;
export const fitAspect = fitPanelAspect;
export const fitWindow = fitPanelToVideo;
export const resizeByEdge = resizeByHandle;
export const snapSide = dockSideAt;
