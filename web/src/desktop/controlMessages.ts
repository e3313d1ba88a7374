// The JSON messages the viewer and the desktop's publisher exchange over the
// room's data channel, with the checks that make the viewer accept one.

export type Json = Record<string, unknown>;

export interface WindowInfo {
  id: number;
  app: string;
  title: string;
  width: number;
  height: number;
}

export interface CaptureTarget {
  window: number;
  trackSid: string;
  generation: number;
  cursor: 'local' | null;
}

/** An integer within the range where such numbers are exact. */
export function isWhole(v: unknown, min = 0): v is number {
  return typeof v === 'number' && Number.isInteger(v) && Math.abs(v) < 2 ** 53 && v >= min;
}

const decoder = new TextDecoder();
const encoder = new TextEncoder();

/** One packet's JSON object, or null for anything else (ignored without a notice). */
export function parsePacket(payload: Uint8Array): Json | null {
  try {
    const v: unknown = JSON.parse(decoder.decode(payload));
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : null;
  } catch {
    return null;
  }
}

export function encodeMessage(message: Json): Uint8Array {
  return encoder.encode(JSON.stringify(message));
}

export function readCaptureTarget(m: Json): CaptureTarget | null {
  if (m.protocol !== 1 || !isWhole(m.window) || !isWhole(m.generation, 1)) return null;
  if (typeof m.track_sid !== 'string' || m.track_sid.length < 1 || m.track_sid.length > 128) return null;
  return { window: m.window, trackSid: m.track_sid, generation: m.generation, cursor: m.cursor === 'local' ? 'local' : null };
}

/**
 * Whether a new target may replace the held one: late or conflicting targets
 * must not move the view back.
 */
export function targetAccepted(held: CaptureTarget | null, next: CaptureTarget): boolean {
  if (!held) return true;
  if (next.generation < held.generation) return false;
  if (next.generation === held.generation && (next.trackSid !== held.trackSid || next.window !== held.window)) return false;
  return true;
}

function size(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

export function readWindows(m: Json): WindowInfo[] | null {
  if (!Array.isArray(m.windows)) return null;
  const out: WindowInfo[] = [];
  for (const w of m.windows as unknown[]) {
    if (!w || typeof w !== 'object') continue;
    const r = w as Json;
    if (!isWhole(r.id)) continue;
    out.push({ id: r.id, app: typeof r.app === 'string' ? r.app : '', title: typeof r.title === 'string' ? r.title : '', width: size(r.width), height: size(r.height) });
  }
  return out;
}

export interface FilesOffer {
  drop: boolean;
  dragOut: boolean;
}

/** The file-transfer offer of a `publisher_status`, or null when it withdraws it. */
export function readFilesOffer(m: Json): FilesOffer | null {
  const f = m.files as Json | undefined;
  if (!f || typeof f !== 'object' || f.protocol !== 'v1') return null;
  return { drop: f.drop === true, dragOut: f.drag_out === true };
}

export function filesLogLine(m: Json): string {
  const f = (m.files && typeof m.files === 'object' ? m.files : {}) as Json;
  const protocol = typeof f.protocol === 'string' ? f.protocol : 'none';
  return `publisher_status files=${protocol} drop=${f.drop === true} drag_out=${f.drag_out === true}`;
}

export function bitrate(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined;
}

/** The label of a window for the source picker and the source callback. */
export function windowLabel(w: WindowInfo): string {
  return w.title || w.app || `Window ${w.id}`;
}

export const PASTE_LIMIT_BYTES = 2048;
export const PASTE_NOTICE = 'Paste up to 2 KB of text at a time.';

export function pasteFits(text: string): boolean {
  return text.length > 0 && !text.includes('\0') && encoder.encode(text).length <= PASTE_LIMIT_BYTES;
}

// Messages that only ask the publisher to describe itself; they pass even on a
// view-only connection.
const ALWAYS = new Set(['list', 'keyframe', 'codec']);
// Messages that act on the remote computer and so wait for an interactive view.
const GATED = new Set(['mouse', 'key', 'scroll', 'paste', 'semantic_action']);

export function passesViewOnly(kind: string): boolean {
  return ALWAYS.has(kind);
}

export function needsInteraction(m: Json): boolean {
  return GATED.has(String(m.kind)) && m.action !== 'up';
}

/** Whether a message is announced to the whole room rather than the publisher alone. */
export function toWholeRoom(kind: string): boolean {
  return kind === 'list' || kind === 'keyframe';
}
