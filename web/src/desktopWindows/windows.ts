// An Agent's computer in a window of its own: the window's label and address,
// opening it (or bringing back the one already open), and fitting it to what
// it shows. Labels are unique per Agent id: the cleaned id alone would give
// `https://x/a/foo` and `https://x.a/foo` one label, and opening the second
// would focus the first Agent's window.
import { invoke as bridgeInvoke, type Invoke, type Point } from '../bridge';

export type { Point };

export const DESKTOP_WINDOW_PREFIX = 'desktop-';
export const DESKTOP_WINDOW_VIEW_EVENT = 'desktop-window-view';
export const AGENT_DESKTOP_FAILED_EVENT = 'agent-desktop-failed';
export const DESKTOP_WINDOW_SIZE = { width: 1100, height: 700 } as const;
export const DESKTOP_WINDOW_MIN = { width: 200, height: 120 } as const;
/** A window its page has not shown by then is shown by the opener. */
export const SHOW_FALLBACK_MS = 1_500;

export const TOOL_KEYS = ['files', 'apps', 'terminal', 'scheduled', 'work'] as const;
export type ToolKey = (typeof TOOL_KEYS)[number];
export const TOOLS: Record<ToolKey, { label: string; width: number; height: number }> = {
  files: { label: 'Files', width: 520, height: 560 },
  apps: { label: 'Apps', width: 760, height: 620 },
  terminal: { label: 'Terminal', width: 760, height: 520 },
  scheduled: { label: 'Tasks', width: 620, height: 640 },
  work: { label: 'Work', width: 620, height: 640 },
};

export function isToolKey(value: unknown): value is ToolKey {
  return typeof value === 'string' && (TOOL_KEYS as readonly string[]).includes(value);
}

/** FNV-1a over the id's UTF-8 bytes, as eight hex digits. */
function shortHash(text: string): string {
  let h = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

/**
 * "desktop-", the id with every character outside [a-zA-Z0-9_-] made "_",
 * then "-" and a hash of the id itself, so two ids never share a window.
 */
export function desktopWindowLabel(agentId: string): string {
  return `${DESKTOP_WINDOW_PREFIX}${agentId.replace(/[^a-zA-Z0-9_-]/gu, '_')}-${shortHash(agentId)}`;
}

export interface DesktopWindowOptions {
  castId?: string | null;
  mood?: string | null;
  status?: string | null;
  view?: string | null;
  window?: number | null;
  app?: string | null;
}

/** The page of a desktop window: the query its page reads, then the id after `#desktop/`. */
export function desktopWindowUrl(agentId: string, name: string, options: DesktopWindowOptions = {}): string {
  const query = new URLSearchParams([
    ['name', name],
    ['cast', options.castId ?? ''],
    ['mood', options.mood ?? ''],
    ['status', options.status ?? ''],
    ['view', options.view ?? ''],
    ['window', options.window != null ? String(options.window) : ''],
    ['app', options.app ?? ''],
  ]);
  return `index.html?${query.toString()}#desktop/${encodeURIComponent(agentId)}`;
}

/** The new window's top-left for a drop at a physical screen point: its top edge centred just above it. */
export function placeAtDrop(at: Point, scale: number): Point {
  return { x: Math.round(at.x / scale - DESKTOP_WINDOW_SIZE.width / 2), y: Math.round(at.y / scale - 12) };
}

export interface OpenIo {
  invoke?: Invoke;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

async function windowExists(invoke: Invoke, label: string): Promise<boolean> {
  const labels = await invoke('plugin:window|get_all_windows').catch(() => [] as string[]);
  return Array.isArray(labels) && labels.includes(label);
}

/**
 * Opens the Agent's desktop window, or brings back the one already open (and
 * switches it to `options.view`). `at` is a physical screen point or null.
 * Resolves to the label; rejects when the window cannot be made.
 */
export async function openDesktopWindow(agentId: string, name: string, at: Point | null, options: DesktopWindowOptions = {}, io: OpenIo = {}): Promise<string> {
  const invoke = io.invoke ?? bridgeInvoke;
  const later = io.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const label = desktopWindowLabel(agentId);
  if (await windowExists(invoke, label)) {
    await invoke('plugin:window|unminimize', { label }).catch(() => undefined);
    await invoke('plugin:window|show', { label }).catch(() => undefined);
    await invoke('plugin:window|set_focus', { label });
    if (options.view)
      await invoke('plugin:event|emit_to', {
        target: label,
        event: DESKTOP_WINDOW_VIEW_EVENT,
        payload: { view: options.view, window: options.window ?? null, app: options.app ?? null },
      }).catch(() => undefined);
    return label;
  }
  let position: Point | null = null;
  if (at) {
    const scale = await invoke('plugin:window|scale_factor').catch(() => 1);
    position = placeAtDrop(at, typeof scale === 'number' && scale > 0 ? scale : 1);
  }
  try {
    await invoke('plugin:webview|create_webview_window', {
      options: {
        label,
        url: desktopWindowUrl(agentId, name, options),
        title: `${name} — Desktop`,
        width: DESKTOP_WINDOW_SIZE.width,
        height: DESKTOP_WINDOW_SIZE.height,
        ...(position ?? {}),
        minWidth: DESKTOP_WINDOW_MIN.width,
        minHeight: DESKTOP_WINDOW_MIN.height,
        resizable: true,
        decorations: false,
        visible: false,
        focus: true,
      },
    });
  } catch (error) {
    throw new Error(typeof error === 'string' ? error : String(error), { cause: error });
  }
  later(() => {
    void invoke('plugin:window|is_visible', { label })
      .then((visible) => (visible ? undefined : invoke('plugin:window|show', { label })))
      .catch(() => undefined);
  }, SHOW_FALLBACK_MS);
  return label;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The size and position that fit a window showing `width` × `height` onto
 * its monitor's work area (logical pixels): shrunk to the room the work area
 * leaves less 48 each way, and kept 24 inside it.
 */
export function fitWindow(width: number, height: number, position: Point, workArea: Rect | null): Rect {
  let w = width;
  let h = height;
  let { x, y } = position;
  if (workArea) {
    const roomW = workArea.width - 48;
    const roomH = workArea.height - 48;
    const factor = Math.min(1, roomW / w, roomH / h);
    w *= factor;
    h *= factor;
    const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
    x = clamp(x, workArea.x + 24, workArea.x + workArea.width - 24 - w);
    y = clamp(y, workArea.y + 24, workArea.y + workArea.height - 24 - h);
  }
  return {
    width: Math.max(DESKTOP_WINDOW_MIN.width, Math.round(w)),
    height: Math.max(DESKTOP_WINDOW_MIN.height, Math.round(h)),
    x: Math.round(x),
    y: Math.round(y),
  };
}

/** Fits the calling desktop window to content of this logical size; every failure is ignored. */
export async function fitDesktopWindow(width: number, height: number, invoke: Invoke = bridgeInvoke): Promise<void> {
  try {
    const [monitor, scale, outer] = await Promise.all([
      invoke('plugin:window|current_monitor').catch(() => null),
      invoke('plugin:window|scale_factor').catch(() => 1),
      invoke('plugin:window|outer_position').catch(() => ({ x: 0, y: 0 })),
    ]);
    const s = typeof scale === 'number' && scale > 0 ? scale : 1;
    const physical = monitor?.workArea ?? (monitor?.position && monitor.size ? { position: monitor.position, size: monitor.size } : null);
    const ms = monitor?.scaleFactor && monitor.scaleFactor > 0 ? monitor.scaleFactor : s;
    const area = physical ? { x: physical.position.x / ms, y: physical.position.y / ms, width: physical.size.width / ms, height: physical.size.height / ms } : null;
    const fitted = fitWindow(width, height, { x: outer.x / s, y: outer.y / s }, area);
    await invoke('plugin:window|set_size', { width: fitted.width, height: fitted.height }).catch(() => undefined);
    await invoke('plugin:window|set_position', { x: fitted.x, y: fitted.y }).catch(() => undefined);
  } catch {
    // Fitting is a courtesy; the window keeps its size.
  }
}

export interface DesktopQuery {
  name: string;
  castId: string;
  mood: string;
  status: string;
  view: ToolKey | null;
  window: number | null;
  app: string | null;
}

/** What a desktop window's address says, with the defaults its page uses. */
export function readDesktopQuery(search: string): DesktopQuery {
  const q = new URLSearchParams(search);
  const view = q.get('view');
  const win = Number(q.get('window') || '');
  const tool = isToolKey(view) ? view : null;
  return {
    name: q.get('name') || 'Agent',
    castId: q.get('cast') ?? '',
    mood: q.get('mood') || 'calm',
    status: q.get('status') ?? '',
    view: tool,
    window: Number.isFinite(win) && win !== 0 ? win : null,
    app: tool === 'apps' ? q.get('app') || null : null,
  };
}

/** The title of a window or tool shown in the desktop window: "<what> — <base without ' — Desktop'>". */
export function subTitle(what: string, baseTitle: string, name: string): string {
  const base = baseTitle.replace(/ — Desktop$/, '') || name;
  return `${what} — ${base}`;
}
