// Dragging an agent out of the sidebar onto a room row, the new-room box or
// out of the window. A press becomes a drag once the pointer has moved 6
// pixels; from then a chip with the agent's face follows the pointer, the
// drop target under it is highlighted, the sidebar list scrolls near its
// edges, and the release over a target hands its value to the page. Outside
// the window the ghost window takes over from the chip, and a release there
// pops the agent's desktop out where it landed, unless the agent runs on
// this very computer. Escape, a cancelled pointer or a release elsewhere
// sends the chip back. The click that ends a drag never reaches the row, so
// a drag does not also open the agent's conversation.
import { invoke as bridgeInvoke, type ArgsOf, type CommandName, type GhostAgent, type Invoke } from '../bridge';
import { localHostAgentName, sameHostAgent } from '../desktopWindows/localHost';
import './agentDrag.css';

export const DRAG_THRESHOLD_PX = 6;
export const AUTO_SCROLL_EDGE_PX = 36;
export const AUTO_SCROLL_STEP_PX = 8;
export const AUTO_SCROLL_EVERY_MS = 16;
/** The chip's settle and drop animations run this long before it is removed. */
export const CHIP_ANIMATION_MS = 220;
/** Clicks stay suppressed at most this long after a drag that ended before its release. */
export const CLICK_SUPPRESSION_FALLBACK_MS = 1_500;

export const DROP_ATTRIBUTE = 'data-agent-drop';
export const SCROLL_ATTRIBUTE = 'data-agent-drag-scroll';
export const AVATAR_ATTRIBUTE = 'data-drag-avatar';

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Whether a press may start an agent drag: primary button, no Ctrl, not a touch. */
export function qualifiesPress(press: { button: number; ctrlKey: boolean; pointerType?: string }): boolean {
  return press.button === 0 && !press.ctrlKey && press.pointerType !== 'touch';
}

export function pastThreshold(start: Point, point: Point): boolean {
  return Math.hypot(point.x - start.x, point.y - start.y) >= DRAG_THRESHOLD_PX;
}

export function insideViewport(point: Point, width: number, height: number): boolean {
  return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

/** The scroll step for a pointer over the scroll container: up near its top, down near its bottom. */
export function autoScrollStep(box: Box, point: Point): number {
  let step = 0;
  if (point.y - box.top < AUTO_SCROLL_EDGE_PX) step = -AUTO_SCROLL_STEP_PX;
  else if (box.bottom - point.y < AUTO_SCROLL_EDGE_PX) step = AUTO_SCROLL_STEP_PX;
  if (point.x < box.left || point.x > box.right) return 0;
  return step;
}

/** The drop target an element belongs to: its nearest ancestor marked as one. */
export function dropTargetOf(element: Element | null): HTMLElement | null {
  return (element?.closest(`[${DROP_ATTRIBUTE}]`) as HTMLElement | null) ?? null;
}

export interface DragAgent {
  /** The agent's coordinator name; without one (signed out) nothing is a drop target. */
  fleetName: string | null;
  name: string;
  /** The seed of the agent's cast figure, and its mood, for the ghost. */
  castId?: string;
  mood?: string | null;
}

export interface DragOptions {
  onTarget(target: string): void;
  /** Whether a release outside the window pops the agent's desktop out (inside the shell). */
  popOut?: boolean;
  /** A release outside: the physical screen point of the drop, or null without a ghost. */
  onPopOut?(at: Point | null): void;
  /** A release outside of an agent that runs on this computer. */
  onThisComputer?(): void;
  /** The element under a point; the page's hit test unless a test gives its own. */
  hitTest?(x: number, y: number): Element | null;
  invoke?: Invoke;
}

type DragResult = { kind: 'target'; value: string } | { kind: 'pop-out'; at: Point | null } | { kind: 'this-computer' } | { kind: 'nothing' };

/** The record the ghost window carries, in the order the native side keeps it. */
export function ghostAgent(agent: DragAgent): GhostAgent {
  return { castId: agent.castId ?? agent.fleetName ?? agent.name, name: agent.name, mood: agent.mood ?? null, fleetName: agent.fleetName };
}

// Whether this display can show the ghost: asked once per page.
let ghostSupport: Promise<boolean> | null = null;
function ghostSupported(invoke: Invoke): Promise<boolean> {
  ghostSupport ??= invoke('agent_ghost_supported').then(
    (yes) => yes === true,
    () => false,
  );
  return ghostSupport;
}
/** Forgets the remembered answer (tests only). */
export function forgetGhostSupport(): void {
  ghostSupport = null;
}

// ---- click suppression, shared by every drag of the page ----

let dragsStarted = 0;
let stopBlocking: (() => void) | null = null;

function suppressClicks(): void {
  dragsStarted++;
  stopBlocking?.();
  const block = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  const stop = () => {
    window.removeEventListener('click', block, true);
    window.removeEventListener('pointerdown', stop, true);
    if (stopBlocking === stop) stopBlocking = null;
  };
  window.addEventListener('click', block, true);
  window.addEventListener('pointerdown', stop, { capture: true, once: true });
  stopBlocking = stop;
}

/** Ends the suppression later, unless a newer drag has started by then. */
function unsuppressLater(delayMs: number): () => void {
  const drag = dragsStarted;
  const timer = setTimeout(() => {
    if (drag === dragsStarted) stopBlocking?.();
  }, delayMs);
  return () => clearTimeout(timer);
}

// ---- the drag itself ----

let current: { finish(result: DragResult): void; started: boolean } | null = null;

export function agentDragRunning(): boolean {
  return !!current?.started;
}

/**
 * The pointer-down handler of a sidebar row. It does nothing for presses
 * that cannot start a drag or while another drag runs; it answers whether
 * it is now watching this press.
 */
export function beginAgentDrag(event: PointerEvent, row: HTMLElement, agent: DragAgent, options: DragOptions): boolean {
  if (!qualifiesPress(event) || current?.started) return false;
  // A press that never became a drag and never saw its release gives way.
  current?.finish({ kind: 'nothing' });

  const pointerId = event.pointerId;
  const start: Point = { x: event.clientX, y: event.clientY };
  let last: Point = start;
  let lastScreen: Point = { x: event.screenX, y: event.screenY };
  const invoke = options.invoke ?? bridgeInvoke;
  const quiet = <K extends CommandName>(cmd: K, ...args: ArgsOf<K>) => invoke(cmd, ...args).catch(() => undefined);
  let ghostAllowed = false;
  let ghostShown = false;
  let ghostUsed = false;
  let outcomeSent = false;
  let scale = 1;
  let frame: number | null = null;
  let lookup: Promise<string | null> | null = null;
  const scroller = document.querySelector<HTMLElement>(`[${SCROLL_ATTRIBUTE}]`);
  const hitTest = options.hitTest ?? ((x: number, y: number) => document.elementFromPoint?.(x, y) ?? null);
  let chip: HTMLElement | null = null;
  let target: HTMLElement | null = null;
  let scrollTimer: ReturnType<typeof setInterval> | null = null;
  let released = false;
  let finished = false;

  const face = (): Element => row.querySelector(`[${AVATAR_ATTRIBUTE}]`) ?? row;

  const placeChip = (p: Point) => {
    if (chip) chip.style.transform = `translate(${p.x}px, ${p.y}px)`;
  };

  const buildChip = () => {
    const source = face();
    const rect = source.getBoundingClientRect();
    chip = document.createElement('div');
    chip.className = 'agent-drag-chip';
    chip.setAttribute('aria-hidden', 'true');
    const copy = source.cloneNode(true) as HTMLElement;
    copy.removeAttribute(AVATAR_ATTRIBUTE);
    copy.classList.add('agent-drag-chip-face');
    copy.style.width = `${rect.width}px`;
    copy.style.height = `${rect.height}px`;
    copy.style.marginLeft = `${-rect.width / 2}px`;
    copy.style.marginTop = `${-rect.height / 2}px`;
    chip.appendChild(copy);
    document.body.appendChild(chip);
  };

  const updateTarget = (p: Point) => {
    let next: HTMLElement | null = null;
    if (agent.fleetName && insideViewport(p, window.innerWidth, window.innerHeight)) next = dropTargetOf(hitTest(p.x, p.y));
    if (next === target) return;
    target?.classList.remove('is-drop-target');
    next?.classList.add('is-drop-target');
    target = next;
  };

  const stopScroll = () => {
    if (scrollTimer !== null) clearInterval(scrollTimer);
    scrollTimer = null;
  };

  const autoScroll = (p: Point) => {
    stopScroll();
    if (!scroller) return;
    const step = autoScrollStep(scroller.getBoundingClientRect(), p);
    if (step === 0) return;
    scrollTimer = setInterval(() => {
      scroller.scrollTop += step;
      updateTarget(last);
    }, AUTO_SCROLL_EVERY_MS);
  };

  const begin = () => {
    session.started = true;
    buildChip();
    document.body.classList.add('agent-dragging');
    if (agent.fleetName) document.body.classList.add('agent-dragging-team');
    try {
      row.setPointerCapture(pointerId);
    } catch {
      // Capture only keeps the moves coming; the window listeners see them anyway.
    }
    suppressClicks();
    if (options.popOut && agent.fleetName) lookup = localHostAgentName(invoke);
    if (options.popOut)
      void Promise.all([
        ghostSupported(invoke),
        invoke('plugin:window|scale_factor').then(
          (s) => (typeof s === 'number' && s > 0 ? s : 1),
          () => 1,
        ),
      ]).then(([supported, s]) => {
        scale = s;
        ghostAllowed = supported && !finished;
        if (ghostAllowed) followGhost();
      });
  };

  const outside = (p: Point) => !insideViewport(p, window.innerWidth, window.innerHeight);

  // Outside the window the ghost carries the agent; back inside, the chip does.
  const followGhost = () => {
    if (!ghostAllowed) return;
    if (outside(last) && !ghostShown) {
      ghostShown = true;
      ghostUsed = true;
      chip?.classList.add('is-away');
      invoke('agent_ghost_show', { agent: ghostAgent(agent) }).catch(() => {
        // No ghost for the rest of this drag; the drop still works.
        ghostAllowed = false;
      });
    } else if (!outside(last) && ghostShown) {
      ghostShown = false;
      chip?.classList.remove('is-away');
      void quiet('agent_ghost_end', { outcome: null });
    }
    if (outside(last) && frame === null)
      frame = requestAnimationFrame(() => {
        frame = null;
        if (ghostAllowed && ghostShown && !finished) void quiet('agent_ghost_move', { x: lastScreen.x, y: lastScreen.y });
      });
  };

  const onMove = (e: PointerEvent) => {
    if (e.pointerId !== pointerId || released) return;
    if ((e.buttons & 1) === 0) return finish({ kind: 'nothing' });
    last = { x: e.clientX, y: e.clientY };
    lastScreen = { x: e.screenX, y: e.screenY };
    if (!session.started) {
      if (!pastThreshold(start, last)) return;
      begin();
    }
    placeChip(last);
    updateTarget(last);
    autoScroll(last);
    followGhost();
  };

  const onUp = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return;
    if (!session.started) return finish({ kind: 'nothing' });
    released = true;
    unsuppressLater(0);
    last = { x: e.clientX, y: e.clientY };
    lastScreen = { x: e.screenX, y: e.screenY };
    updateTarget(last);
    const value = target?.getAttribute(DROP_ATTRIBUTE);
    if (value) return finish({ kind: 'target', value });
    if (!outside(last) || !options.popOut) return finish({ kind: 'nothing' });
    const shownAtRelease = ghostShown;
    const at = shownAtRelease ? { x: lastScreen.x * scale, y: lastScreen.y * scale } : null;
    void sameHostAgent(lookup ?? Promise.resolve(null), agent.fleetName).then((here) => {
      if (finished) return;
      if (shownAtRelease) {
        outcomeSent = true;
        void quiet('agent_ghost_end', { outcome: here ? 'reject' : 'burst' });
      }
      finish(here ? { kind: 'this-computer' } : { kind: 'pop-out', at });
    });
  };

  const onCancel = (e: PointerEvent) => {
    if (e.pointerId === pointerId) finish({ kind: 'nothing' });
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !chip) return;
    e.preventDefault();
    finish({ kind: 'nothing' });
  };

  const finish = (result: DragResult) => {
    if (finished) return;
    finished = true;
    if (current === session) current = null;
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', onCancel, true);
    window.removeEventListener('keydown', onKey, true);
    stopScroll();
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    target?.classList.remove('is-drop-target');
    target = null;
    document.body.classList.remove('agent-dragging', 'agent-dragging-team');
    if (ghostUsed && !outcomeSent) void quiet('agent_ghost_end', { outcome: null });
    try {
      row.releasePointerCapture(pointerId);
    } catch {
      // Nothing was captured, or the row is gone.
    }
    const shown = chip;
    if (!shown) return;
    if (!released) {
      // The release still to come must not click the row either.
      const cancelFallback = unsuppressLater(CLICK_SUPPRESSION_FALLBACK_MS);
      const onLaterUp = () => {
        cancelFallback();
        unsuppressLater(0);
      };
      window.addEventListener('pointerup', onLaterUp, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('pointerup', onLaterUp, true), CLICK_SUPPRESSION_FALLBACK_MS);
    }
    if (result.kind === 'target') {
      shown.classList.add('is-dropped');
      setTimeout(() => shown.remove(), CHIP_ANIMATION_MS);
      options.onTarget(result.value);
      return;
    }
    if (result.kind === 'pop-out' || result.kind === 'this-computer') {
      shown.remove();
      if (result.kind === 'pop-out') options.onPopOut?.(result.at);
      else options.onThisComputer?.();
      return;
    }
    shown.classList.remove('is-away');
    shown.classList.add('is-settling');
    const home = face().getBoundingClientRect();
    placeChip({ x: home.left + home.width / 2, y: home.top + home.height / 2 });
    setTimeout(() => shown.remove(), CHIP_ANIMATION_MS);
  };

  const session = { finish, started: false };
  current = session;
  window.addEventListener('pointermove', onMove, true);
  window.addEventListener('pointerup', onUp, true);
  window.addEventListener('pointercancel', onCancel, true);
  window.addEventListener('keydown', onKey, true);
  return true;
}
