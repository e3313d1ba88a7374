// Dragging an agent out of the window: the ghost takes over from the chip
// outside, and the release there pops the desktop out or, for the agent on
// this computer, says so.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { forgetLocalHost } from '../desktopWindows/localHost';
import { fake, invoke } from '../test/fakeBridge';
import { beginAgentDrag, forgetGhostSupport, type DragAgent } from './agentDrag';

// jsdom has no PointerEvent: a mouse event with the pointer fields added.
function pointer(type: string, x: number, y: number, buttons = type === 'pointerup' ? 0 : 1): PointerEvent {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, screenX: x + 100, screenY: y + 50, button: 0, buttons });
  Object.defineProperty(e, 'pointerId', { value: 1 });
  Object.defineProperty(e, 'pointerType', { value: 'mouse' });
  return e as unknown as PointerEvent;
}

const ada: DragAgent = { fleetName: 'ada', name: 'Ada', castId: 'cast-ada', mood: null };
let row: HTMLElement;
const onTarget = vi.fn();
const onPopOut = vi.fn();
const onThisComputer = vi.fn();

function press(agent = ada, popOut = true) {
  beginAgentDrag(pointer('pointerdown', 10, 10), row, agent, { onTarget, onPopOut, onThisComputer, popOut, invoke, hitTest: () => null });
}
const move = (x: number, y: number) => row.dispatchEvent(pointer('pointermove', x, y));
const release = (x: number, y: number) => row.dispatchEvent(pointer('pointerup', x, y));
const chip = () => document.querySelector('.agent-drag-chip');
const ghostCalls = () => fake.calls.filter((c) => c.cmd.startsWith('agent_ghost_') && c.cmd !== 'agent_ghost_supported').map((c) => [c.cmd, c.args]);

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  fake.reset();
  forgetGhostSupport();
  forgetLocalHost();
  document.body.innerHTML = `<div data-agent-drag-scroll><button id="row"><span data-drag-avatar>A</span>Ada</button></div>`;
  row = document.getElementById('row')!;
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 800 });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 600 });
  for (const f of [onTarget, onPopOut, onThisComputer]) f.mockReset();
  fake.answers({
    agent_ghost_supported: true,
    'plugin:window|scale_factor': 2,
    agent_ghost_show: null,
    agent_ghost_move: null,
    agent_ghost_end: null,
    local_host_agent: 'someone-else',
  });
});
afterEach(() => {
  // Ends any drag a test left running.
  window.dispatchEvent(pointer('pointercancel', 0, 0));
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe('an agent dragged out of the window', () => {
  it('hands over to the ghost outside, takes the chip back inside, and pops out where it lands', async () => {
    press();
    move(40, 40);
    await settle();
    expect(fake.callsOf('local_host_agent')).toHaveLength(1);
    move(900, 300);
    await settle();
    expect(chip()!.classList.contains('is-away')).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(ghostCalls()).toEqual([
      ['agent_ghost_show', { agent: { castId: 'cast-ada', name: 'Ada', mood: null, fleetName: 'ada' } }],
      ['agent_ghost_move', { x: 1000, y: 350 }],
    ]);
    move(400, 300);
    expect(chip()!.classList.contains('is-away')).toBe(false);
    expect(ghostCalls().at(-1)).toEqual(['agent_ghost_end', { outcome: null }]);
    move(1000, 700);
    release(1000, 700);
    await settle();
    expect(ghostCalls().slice(-2)).toEqual([
      ['agent_ghost_show', { agent: { castId: 'cast-ada', name: 'Ada', mood: null, fleetName: 'ada' } }],
      ['agent_ghost_end', { outcome: 'burst' }],
    ]);
    // The physical screen point: screen coordinates times the window's scale.
    expect(onPopOut).toHaveBeenCalledExactlyOnceWith({ x: 2200, y: 1500 });
    expect(onThisComputer).not.toHaveBeenCalled();
    expect(chip()).toBeNull();
  });

  it('plays the reject for the agent on this computer, in any letter case', async () => {
    fake.answer('local_host_agent', 'ADA');
    press();
    move(900, 300);
    await settle();
    release(900, 300);
    await settle();
    expect(ghostCalls().at(-1)).toEqual(['agent_ghost_end', { outcome: 'reject' }]);
    expect(onThisComputer).toHaveBeenCalledOnce();
    expect(onPopOut).not.toHaveBeenCalled();
  });

  it('pops out with no point when the display has no ghost, and asks that only once per page', async () => {
    fake.answer('agent_ghost_supported', false);
    press();
    move(900, 300);
    await settle();
    release(900, 300);
    await settle();
    expect(onPopOut).toHaveBeenCalledExactlyOnceWith(null);
    expect(ghostCalls()).toEqual([]);
    press();
    move(900, 300);
    await settle();
    release(900, 300);
    await settle();
    expect(fake.callsOf('agent_ghost_supported')).toHaveLength(1);
  });

  it('counts a host daemon slower than 2.5 s as another computer', async () => {
    fake.answer('local_host_agent', () => fake.pending());
    press();
    move(900, 300);
    await settle();
    release(900, 300);
    await vi.advanceTimersByTimeAsync(2_499);
    expect(onPopOut).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onPopOut).toHaveBeenCalledOnce();
    expect(ghostCalls().at(-1)).toEqual(['agent_ghost_end', { outcome: 'burst' }]);
  });

  it('after a failed show keeps no ghost for the rest of the drag, but the drop still pops out', async () => {
    fake.fail('agent_ghost_show', 'no ghost window on this display');
    press();
    move(900, 300);
    await settle();
    move(400, 300);
    move(900, 300);
    await vi.advanceTimersByTimeAsync(20);
    expect(fake.callsOf('agent_ghost_show')).toHaveLength(1);
    expect(fake.callsOf('agent_ghost_move')).toHaveLength(0);
    release(950, 320);
    await settle();
    expect(onPopOut).toHaveBeenCalledOnce();
  });

  it('Escape hides a shown ghost and sends the chip back', async () => {
    press();
    move(900, 300);
    await settle();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    expect(ghostCalls().at(-1)).toEqual(['agent_ghost_end', { outcome: null }]);
    expect(chip()!.classList.contains('is-settling')).toBe(true);
    expect(onPopOut).not.toHaveBeenCalled();
  });

  it('does nothing outside when the page cannot pop out, nor for an agent without a fleet name', async () => {
    press(ada, false);
    move(900, 300);
    release(900, 300);
    await settle();
    expect(onPopOut).not.toHaveBeenCalled();
    expect(ghostCalls()).toEqual([]);
    press({ ...ada, fleetName: null });
    move(900, 300);
    await settle();
    release(900, 300);
    await settle();
    expect(fake.callsOf('local_host_agent')).toEqual([]);
    expect(onPopOut).toHaveBeenCalledOnce();
  });
});
