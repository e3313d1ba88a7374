import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { agentDragRunning, autoScrollStep, beginAgentDrag, CHIP_ANIMATION_MS, CLICK_SUPPRESSION_FALLBACK_MS, pastThreshold, qualifiesPress, type DragAgent } from './agentDrag';

interface PointerInit {
  x: number;
  y: number;
  buttons?: number;
  button?: number;
  pointerId?: number;
  pointerType?: string;
  ctrlKey?: boolean;
}

// jsdom has no PointerEvent: a mouse event with the pointer fields added.
function pointer(type: string, init: PointerInit): PointerEvent {
  const e = new MouseEvent(type, {
    bubbles: true,
    cancelable: true,
    clientX: init.x,
    clientY: init.y,
    button: init.button ?? 0,
    buttons: init.buttons ?? (type === 'pointerup' ? 0 : 1),
    ctrlKey: init.ctrlKey ?? false,
  });
  Object.defineProperty(e, 'pointerId', { value: init.pointerId ?? 1 });
  Object.defineProperty(e, 'pointerType', { value: init.pointerType ?? 'mouse' });
  return e as unknown as PointerEvent;
}

let row: HTMLButtonElement;
let roomRow: HTMLElement;
let roomLabel: HTMLElement;
let newRoom: HTMLElement;
let scroller: HTMLElement;
let under: Element | null;
let clicks: number;
const onTarget = vi.fn();
const team: DragAgent = { fleetName: 'ada', name: 'Ada' };

function press(agent: DragAgent = team, init: Partial<PointerInit> = {}): boolean {
  return beginAgentDrag(pointer('pointerdown', { x: 10, y: 10, ...init }), row, agent, { onTarget, hitTest: () => under });
}
const move = (x: number, y: number, buttons = 1) => row.dispatchEvent(pointer('pointermove', { x, y, buttons }));
const release = (x: number, y: number) => row.dispatchEvent(pointer('pointerup', { x, y }));
const click = () => row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const chip = () => document.querySelector('.agent-drag-chip');

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = `
    <div data-agent-drag-scroll>
      <button id="row"><span data-drag-avatar>A</span>Ada</button>
      <div data-agent-drop="new-room">Drop to start a Room</div>
      <button data-agent-drop="room:r1"><span id="label">Launch</span></button>
    </div>`;
  row = document.getElementById('row') as HTMLButtonElement;
  roomRow = document.querySelector('[data-agent-drop="room:r1"]')!;
  roomLabel = document.getElementById('label')!;
  newRoom = document.querySelector('[data-agent-drop="new-room"]')!;
  scroller = document.querySelector('[data-agent-drag-scroll]')!;
  scroller.getBoundingClientRect = () => ({ top: -1000, bottom: 5000, left: 0, right: 300 }) as DOMRect;
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 800 });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 600 });
  under = null;
  clicks = 0;
  row.addEventListener('click', () => clicks++);
  onTarget.mockReset();
});

afterEach(() => {
  // Ends any drag a test left running.
  window.dispatchEvent(pointer('pointercancel', { x: 0, y: 0 }));
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe('drag geometry', () => {
  it.each<[string, { button: number; ctrlKey: boolean; pointerType?: string }, boolean]>([
    ['primary mouse button', { button: 0, ctrlKey: false, pointerType: 'mouse' }, true],
    ['pen', { button: 0, ctrlKey: false, pointerType: 'pen' }, true],
    ['secondary button', { button: 2, ctrlKey: false, pointerType: 'mouse' }, false],
    ['with Ctrl', { button: 0, ctrlKey: true, pointerType: 'mouse' }, false],
    ['touch', { button: 0, ctrlKey: false, pointerType: 'touch' }, false],
  ])('a press with the %s qualifies: %s', (_name, press, expected) => {
    expect(qualifiesPress(press)).toBe(expected);
  });

  it('starts at 6 pixels, not at 5', () => {
    expect(pastThreshold({ x: 0, y: 0 }, { x: 5, y: 0 })).toBe(false);
    expect(pastThreshold({ x: 0, y: 0 }, { x: 3, y: 4 })).toBe(false);
    expect(pastThreshold({ x: 0, y: 0 }, { x: 6, y: 0 })).toBe(true);
  });

  const box = { top: 100, bottom: 400, left: 0, right: 200 };
  it.each<[string, { x: number; y: number }, number]>([
    ['35 px below the top', { x: 50, y: 135 }, -8],
    ['36 px below the top', { x: 50, y: 136 }, 0],
    ['35 px above the bottom', { x: 50, y: 365 }, 8],
    ['36 px above the bottom', { x: 50, y: 364 }, 0],
    ['the middle', { x: 50, y: 250 }, 0],
    ['near the top but right of the list', { x: 201, y: 110 }, 0],
  ])('scroll step at %s', (_name, point, step) => {
    expect(autoScrollStep(box, point)).toBe(step);
  });
});

describe('dragging an agent', () => {
  it('a press that moves 5 pixels stays a click', () => {
    expect(press()).toBe(true);
    move(15, 10);
    release(15, 10);
    click();
    expect(chip()).toBeNull();
    expect(clicks).toBe(1);
    expect(onTarget).not.toHaveBeenCalled();
  });

  it('does not watch presses that cannot drag', () => {
    expect(press(team, { button: 2 })).toBe(false);
    expect(press(team, { pointerType: 'touch' })).toBe(false);
    expect(press(team, { ctrlKey: true })).toBe(false);
  });

  it('at 6 pixels shows the chip with a copy of the avatar and marks the body', () => {
    press();
    move(16, 10);
    const shown = chip() as HTMLElement;
    expect(shown).not.toBeNull();
    expect(shown.getAttribute('aria-hidden')).toBe('true');
    expect(shown.querySelector('.agent-drag-chip-face')?.textContent).toBe('A');
    expect(shown.style.transform).toBe('translate(16px, 10px)');
    expect(document.body.classList.contains('agent-dragging')).toBe(true);
    expect(document.body.classList.contains('agent-dragging-team')).toBe(true);
    expect(agentDragRunning()).toBe(true);
    // A second drag cannot start while this one runs.
    expect(press()).toBe(false);
  });

  it('highlights the drop target under the pointer and drops on it; the release opens nothing', () => {
    press();
    under = roomLabel;
    move(40, 40);
    expect(roomRow.classList.contains('is-drop-target')).toBe(true);
    under = newRoom;
    move(40, 60);
    expect(roomRow.classList.contains('is-drop-target')).toBe(false);
    expect(newRoom.classList.contains('is-drop-target')).toBe(true);
    under = roomLabel;
    release(40, 40);
    expect(onTarget).toHaveBeenCalledExactlyOnceWith('room:r1');
    expect(roomRow.classList.contains('is-drop-target')).toBe(false);
    expect(document.body.classList.contains('agent-dragging')).toBe(false);
    expect(chip()?.classList.contains('is-dropped')).toBe(true);

    click();
    expect(clicks).toBe(0);
    vi.advanceTimersByTime(0);
    click();
    expect(clicks).toBe(1);
    vi.advanceTimersByTime(CHIP_ANIMATION_MS);
    expect(chip()).toBeNull();
  });

  it('an agent without a fleet name has no drop targets', () => {
    press({ fleetName: null, name: 'Saved' });
    under = roomLabel;
    move(40, 40);
    expect(roomRow.classList.contains('is-drop-target')).toBe(false);
    expect(document.body.classList.contains('agent-dragging-team')).toBe(false);
    release(40, 40);
    expect(onTarget).not.toHaveBeenCalled();
  });

  it('a release outside every target ends with nothing and the chip settles back', () => {
    press();
    move(40, 40);
    release(40, 40);
    expect(onTarget).not.toHaveBeenCalled();
    expect(chip()?.classList.contains('is-settling')).toBe(true);
    vi.advanceTimersByTime(CHIP_ANIMATION_MS);
    expect(chip()).toBeNull();
  });

  it('Escape ends the drag with nothing, and the release that follows opens nothing', () => {
    press();
    under = roomLabel;
    move(40, 40);
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(esc);
    expect(esc.defaultPrevented).toBe(true);
    expect(roomRow.classList.contains('is-drop-target')).toBe(false);
    expect(document.body.classList.contains('agent-dragging')).toBe(false);
    expect(chip()?.classList.contains('is-settling')).toBe(true);
    expect(agentDragRunning()).toBe(false);

    release(40, 40);
    click();
    expect(onTarget).not.toHaveBeenCalled();
    expect(clicks).toBe(0);
    vi.advanceTimersByTime(0);
    click();
    expect(clicks).toBe(1);
  });

  it('without a later release, clicks come back after the fallback time', () => {
    press();
    move(40, 40);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    vi.advanceTimersByTime(CLICK_SUPPRESSION_FALLBACK_MS - 1);
    click();
    expect(clicks).toBe(0);
    vi.advanceTimersByTime(1);
    click();
    expect(clicks).toBe(1);
  });

  it('ends with nothing when the primary button is no longer held', () => {
    press();
    move(40, 40);
    under = roomLabel;
    move(45, 45, 0);
    expect(chip()?.classList.contains('is-settling')).toBe(true);
    release(45, 45);
    expect(onTarget).not.toHaveBeenCalled();
  });

  it('scrolls the list 8 pixels every 16 ms near its edge and stops when the pointer leaves the zone', () => {
    let top = 100;
    Object.defineProperty(scroller, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = v) });
    scroller.getBoundingClientRect = () => ({ top: 0, bottom: 300, left: 0, right: 200 }) as DOMRect;
    press(team, { x: 100, y: 150 });
    move(100, 280);
    vi.advanceTimersByTime(48);
    expect(top).toBe(124);
    move(100, 20);
    vi.advanceTimersByTime(16);
    expect(top).toBe(116);
    move(100, 150);
    vi.advanceTimersByTime(160);
    expect(top).toBe(116);
  });
});
