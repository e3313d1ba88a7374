// Files dropped on the window. Native code watches the web view's drags and
// reports each phase with the dropped paths (already granted for attaching
// by then); the page shows its drop overlay while a drag is over it and adds
// a drop's paths to the open conversation's attachments.
import type { Conversations } from '../model/conversation';

/** The window event that carries one phase of a drag over the web view. */
export const DRAG_DROP_EVENT = 'window://drag-drop';

/** The attribute of an element that takes dropped files itself (a desktop viewer). */
export const DESKTOP_DROP_ZONE = 'data-desktop-drop-zone';

export interface DropPoint {
  x: number;
  y: number;
}

/** One phase as the page reads it: "enter", "over", "drop", or anything else (the drag left or was cancelled). */
export interface DragDrop {
  type: string;
  paths: string[];
  position: DropPoint | null;
}

function readPoint(value: unknown): DropPoint | null {
  if (!value || typeof value !== 'object') return null;
  const { x, y } = value as Record<string, unknown>;
  return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

/** Reads the event's payload; whatever is not understood counts as "the drag is over". */
export function readDragDrop(payload: unknown): DragDrop {
  const fields = payload && typeof payload === 'object' ? (payload as Record<string, unknown>) : {};
  const paths = Array.isArray(fields.paths) ? fields.paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
  return { type: typeof fields.type === 'string' ? fields.type : '', paths, position: readPoint(fields.position) };
}

/** Whether the point lies inside an element that takes drops itself. */
export function inDesktopDropZone(point: DropPoint | null, doc: Document = document): boolean {
  if (!point || typeof doc.elementFromPoint !== 'function') return false;
  const hit = doc.elementFromPoint(point.x, point.y);
  return !!hit?.closest(`[${DESKTOP_DROP_ZONE}="active"]`);
}

export interface DropOutcome {
  overlay: boolean;
  /** The paths to add to the open conversation (empty: nothing to add). */
  attach: string[];
}

export function dropOutcome(event: DragDrop, inZone: (point: DropPoint | null) => boolean): DropOutcome {
  if (event.type === 'enter' || event.type === 'over') return { overlay: true, attach: [] };
  if (event.type !== 'drop' || event.paths.length === 0 || inZone(event.position)) return { overlay: false, attach: [] };
  return { overlay: false, attach: event.paths };
}

/** Appends paths to an agent's attachments; the same map when there is nothing to add or no such record. */
export function appendAttachments(map: Conversations, agentId: string | null, paths: readonly string[]): Conversations {
  const record = agentId === null ? undefined : map.get(agentId);
  if (!record || paths.length === 0) return map;
  return new Map(map).set(record.id, { ...record, attachments: [...record.attachments, ...paths] });
}
