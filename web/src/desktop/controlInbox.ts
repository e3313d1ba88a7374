// The publisher's control messages as the viewer takes them in: one handler
// per message type, kept in a table, so a type without a handler (a newer
// publisher's, or a hostile packet naming a member every object has) does
// nothing. The inbox keeps what only messages feed, the pointer's shapes and
// the agent's latest feedback, and reaches the rest of the viewer through a
// delegate, as the file transfer does; which sender's messages count at all
// is the viewer's choice of publisher, made before a message gets here.
import { isWhole, readCaptureTarget, readWindows, targetAccepted, type CaptureTarget, type Json, type WindowInfo } from './controlMessages';
import { cssCursor, ShapeCache } from './pointerShapes';
import type { SemanticNode, SemanticSnapshot, ViewerState } from './viewerState';

/** What the inbox's handlers may ask of the viewer. */
export interface InboxSession {
  state(): ViewerState;
  set(patch: Partial<ViewerState>): void;
  send(message: Json): void;
  release(reason: string): void;
  /** Forgets held input without sending releases: the far side has let go already. */
  forgetHeld(): void;
  /** The capture target held now; null before the first. */
  target(): CaptureTarget | null;
  /** A target that replaces the held one. */
  adoptTarget(target: CaptureTarget): void;
  /** A window list came (it is in the state already). */
  windowsListed(list: WindowInfo[]): void;
  publisherStatus(m: Json): void;
  /** Whether the picture on screen is the selected window's, drawn from the track `trackSid`. */
  shows(trackSid: unknown): boolean;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function texts(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

function readSnapshot(m: Json): SemanticSnapshot {
  const nodes = (m.nodes as unknown[]).flatMap((raw): SemanticNode[] => {
    if (!raw || typeof raw !== 'object') return [];
    const n = raw as Json;
    const id = typeof n.id === 'string' || typeof n.id === 'number' ? n.id : null;
    if (id === null) return [];
    const parent = typeof n.parent === 'string' || typeof n.parent === 'number' ? n.parent : null;
    return [{ id, parent, name: text(n.name), description: text(n.description), role: text(n.role), value: n.value ?? null, states: texts(n.states), actions: texts(n.actions) }];
  });
  return { generation: m.generation, window: (m.target as Json).window as number, truncated: m.truncated === true, nodes };
}

const unit = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1;

export class ControlInbox {
  private shapes = new ShapeCache();
  private shapeSerial: number | null = null;
  private feedbackTimer: ReturnType<typeof setTimeout> | null = null;
  private feedbackGeneration = -1;

  private readonly handlers = new Map<unknown, (m: Json) => void>([
    [
      'capture_target',
      (m) => {
        const t = readCaptureTarget(m);
        if (t && targetAccepted(this.s.target(), t)) this.s.adoptTarget(t);
      },
    ],
    [
      'driving_status',
      (m) => {
        if (typeof m.on === 'boolean') this.s.set({ driving: m.on });
      },
    ],
    [
      'input_interrupted',
      () => {
        this.s.release('input_interrupted');
        this.s.set({ focused: false, notice: 'Input interrupted. Begin a new gesture.' });
      },
    ],
    [
      'capture_switch_failed',
      (m) => {
        if (m.window !== this.s.state().selected) return;
        this.s.set({
          selected: this.s.target()?.window ?? 0,
          notice:
            m.reason === 'black_window'
              ? 'That window isn’t drawing on the remote computer. Try again in a moment, or use Desktop.'
              : 'That window couldn’t be shown, so the previous view stays.',
        });
      },
    ],
    [
      'windows',
      (m) => {
        const list = readWindows(m);
        if (!list) return;
        if (m.caps === 1 || m.pointer === 1) this.s.send({ kind: 'caps', pointer: 1, targets: 1 });
        this.s.set({ pasteAllowed: m.paste_text === true, windows: list });
        this.s.windowsListed(list);
      },
    ],
    [
      'input_status',
      (m) => {
        if (typeof m.accessibility !== 'boolean') return;
        this.s.set({ accessibility: m.accessibility });
        if (m.accessibility) return;
        this.s.release('input_unavailable');
        this.s.set({ focused: false });
      },
    ],
    [
      'control_status',
      (m) => {
        if (typeof m.granted !== 'boolean') return;
        this.s.set({ controlGranted: m.granted });
        if (m.granted) return;
        this.s.forgetHeld();
        this.s.set({ driving: false, focused: false });
      },
    ],
    ['publisher_status', (m) => this.s.publisherStatus(m)],
    [
      'semantic_snapshot',
      (m) => {
        const target = m.target as Json | undefined;
        if (m.protocol !== 1 || !Array.isArray(m.nodes) || !target || typeof target !== 'object' || target.window !== this.s.state().selected) return;
        const snapshot = readSnapshot(m);
        this.s.set({ pane: { open: true, snapshot, status: `Accessible controls ready for ${snapshot.nodes.length} elements.` } });
      },
    ],
    [
      'semantic_status',
      (m) => {
        if (m.protocol !== 1) return;
        const pane = this.s.state().pane;
        const status = typeof m.reason === 'string' && m.reason ? m.reason : m.granted === true ? 'Ready' : 'Unavailable';
        this.s.set({ pane: { ...pane, status, snapshot: m.granted === true ? pane.snapshot : null } });
      },
    ],
    [
      'semantic_action_result',
      (m) => {
        const selected = this.s.state().selected;
        if (m.protocol === 1 && m.ok === true && selected !== 0) this.s.send({ kind: 'semantic_subscribe', protocol: 1, window: selected });
      },
    ],
    [
      'pointer_shape',
      (m) => {
        if (!this.shapes.add(m) || m.serial !== this.shapeSerial) return;
        const shape = this.shapes.get(m.serial as number);
        const p = this.s.state().remotePointer;
        this.s.set({ cursor: cssCursor(shape), remotePointer: p ? { ...p, shape } : null });
      },
    ],
    ['pointer', (m) => this.pointer(m)],
  ]);

  constructor(private readonly s: InboxSession) {}

  /** One message of the publisher. */
  take(m: Json): void {
    if (m.track_sid !== undefined && this.s.shows(m.track_sid)) this.agentFeedback(m);
    this.handlers.get(m.type)?.(m);
  }

  /** The publisher changed: its pointer shapes and feedback go with it. */
  reset(): void {
    this.shapes.clear();
    this.shapeSerial = null;
    this.forgetFeedback();
  }

  /** Another window is shown: the pointer, its shape and the agent's feedback belong to the picture going away. */
  pictureChanged(): void {
    this.forgetFeedback();
    this.shapeSerial = null;
    this.s.set({ remotePointer: null, cursor: 'default' });
  }

  forgetFeedback(): void {
    if (this.feedbackTimer) clearTimeout(this.feedbackTimer);
    this.feedbackTimer = null;
    this.feedbackGeneration = -1;
    if (this.s.state().agentFeedback) this.s.set({ agentFeedback: null });
  }

  private pointer(m: Json): void {
    if (m.protocol !== 1 || typeof m.track_sid !== 'string' || !m.track_sid || !isWhole(m.generation) || !isWhole(m.serial) || typeof m.visible !== 'boolean') return;
    if (m.visible && !(unit(m.x) && unit(m.y))) return;
    const t = this.s.target();
    if (!t || m.track_sid !== t.trackSid || m.generation !== t.generation || !this.s.shows(m.track_sid)) {
      if (this.s.state().remotePointer) this.s.set({ remotePointer: null });
      return;
    }
    if (m.serial !== this.shapeSerial) {
      this.shapeSerial = m.serial;
      this.s.set({ cursor: cssCursor(this.shapes.get(m.serial)) });
    }
    const last = this.s.state().remotePointer;
    const x = m.visible ? (m.x as number) : (last?.x ?? 0);
    const y = m.visible ? (m.y as number) : (last?.y ?? 0);
    this.s.set({ remotePointer: { x, y, visible: m.visible, shape: this.shapes.get(m.serial) } });
  }

  /** Keeps the latest fresh feedback of the agent on the selected window, until it expires. */
  private agentFeedback(m: Json): void {
    if (m.type !== 'agent_feedback' || m.origin !== 'agent' || m.window !== this.s.state().selected) return;
    const event = String(m.event);
    if (!['move', 'click', 'browser_step'].includes(event) || !isWhole(m.generation)) return;
    const wall = Date.now();
    const expires = m.expires_at_ms;
    if (typeof expires !== 'number' || !(expires > wall) || expires - wall > 2000) return;
    const placed = unit(m.nx) && unit(m.ny);
    if (event !== 'browser_step' && !placed) return;
    if (m.generation < this.feedbackGeneration) return;
    this.feedbackGeneration = m.generation;
    if (this.feedbackTimer) clearTimeout(this.feedbackTimer);
    this.feedbackTimer = setTimeout(() => this.s.set({ agentFeedback: null }), expires - wall);
    this.s.set({ agentFeedback: { event, nx: placed ? (m.nx as number) : null, ny: placed ? (m.ny as number) : null, generation: m.generation } });
  }
}
