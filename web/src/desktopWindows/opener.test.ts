import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { readJumpHint } from './jumpHint';
import { openAgentDesktop, type DesktopAgent, type OpenerDeps } from './opener';

const ada: DesktopAgent = { id: 'https://x/a/ada', name: 'Ada', fleetName: 'ada', hasComputer: true, castId: 'ada', mood: 'calm', status: 'Free' };

function deps(over: Partial<OpenerDeps> = {}) {
  const toast = vi.fn();
  const open = vi.fn(async () => 'desktop-win');
  const d: OpenerDeps = {
    signedIn: true,
    setupRunning: () => false,
    toast,
    ensureConversation: async () => true,
    invoke,
    open,
    onThisComputer: async () => false,
    ...over,
  };
  return { d, toast, open };
}

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('opening an Agent’s desktop from the main page', () => {
  it.each([
    [{ ...ada, hasComputer: false }, {}, 'Ada doesn’t have a computer yet. Choose one in their chat first.'],
    [ada, { setupRunning: () => true }, 'Ada’s screen is part of a setup with you. Finish it, or take control here first.'],
  ])('refuses %#', async (agent, over, text) => {
    const t = deps(over);
    expect(await openAgentDesktop(agent, { kind: 'drop', at: null }, t.d)).toBe(false);
    expect(t.toast).toHaveBeenCalledExactlyOnceWith(text);
    expect(t.open).not.toHaveBeenCalled();
    expect(readJumpHint().done).toBe(false);
  });

  it('refuses a jump of the Agent on this computer, but leaves drops to the drag’s own check', async () => {
    const t = deps({ onThisComputer: async () => true });
    expect(await openAgentDesktop(ada, { kind: 'jump' }, t.d)).toBe(false);
    expect(t.toast).toHaveBeenCalledWith('Ada runs on this computer — their desktop is the screen you’re looking at.');
    expect(await openAgentDesktop(ada, { kind: 'drop', at: { x: 5, y: 6 } }, t.d)).toBe(true);
    expect(t.open).toHaveBeenCalledExactlyOnceWith('https://x/a/ada', 'Ada', { x: 5, y: 6 }, { castId: 'ada', mood: 'calm', status: 'Free' }, expect.anything());
  });

  it('passes a workspace view’s tool, window and app, and ends the jump hint', async () => {
    const t = deps();
    await openAgentDesktop(ada, { kind: 'jump', view: 'apps', app: 'notes' }, t.d);
    expect(t.open).toHaveBeenCalledWith('https://x/a/ada', 'Ada', null, { castId: 'ada', mood: 'calm', status: 'Free', view: 'apps', window: null, app: 'notes' }, expect.anything());
    expect(readJumpHint().done).toBe(true);
  });

  it('says why the window could not be made', async () => {
    const t = deps({ open: vi.fn(async () => Promise.reject(new Error('create window: no application'))) });
    expect(await openAgentDesktop(ada, { kind: 'jump' }, t.d)).toBe(false);
    expect(t.toast).toHaveBeenCalledExactlyOnceWith("Couldn't open Ada's desktop: create window: no application");
  });

  it('tells the new window three times when the Agent cannot be connected', async () => {
    fake.answers({ agent_connected: false, 'plugin:event|emit_to': null });
    const t = deps({ ensureConversation: async () => false });
    expect(await openAgentDesktop(ada, { kind: 'jump' }, t.d)).toBe(true);
    expect(fake.callsOf('agent_connected')).toEqual([{ agentId: 'https://x/a/ada' }]);
    const sent = () => fake.callsOf('plugin:event|emit_to').length;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toBe(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(sent()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent()).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.callsOf('plugin:event|emit_to')).toEqual(
      Array(3).fill({ target: 'desktop-win', event: 'agent-desktop-failed', payload: 'Couldn’t connect to Ada. Try again from Corvane.' }),
    );
  });

  it.each([
    ['the conversation is open', { ensureConversation: async () => true }, null],
    ['the session exists natively', { ensureConversation: async () => false }, true],
  ])('sends nothing when %s', async (_, over, connected) => {
    if (connected !== null) fake.answers({ agent_connected: connected });
    const t = deps(over);
    await openAgentDesktop(ada, { kind: 'jump' }, t.d);
    await vi.advanceTimersByTimeAsync(5000);
    expect(fake.callsOf('plugin:event|emit_to')).toEqual([]);
  });
});
