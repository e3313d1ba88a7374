import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import AgentGhost, { dropFlight } from './AgentGhost';

const ada = { castId: 'cast-ada', name: 'Ada', mood: null, fleetName: 'ada' };

beforeEach(() => fake.reset());
afterEach(cleanup);

async function mount() {
  const view = render(<AgentGhost />);
  await act(async () => {
    await fake.settled('agent_ghost_agent');
    await fake.settled('plugin:event|listen');
  });
  return view;
}

describe('the ghost page', () => {
  it('shows nothing until an Agent is known, then the Agent a still-loading page asks for', async () => {
    fake.answers({ agent_ghost_agent: null, 'plugin:event|listen': 1 });
    const empty = await mount();
    expect(empty.container.innerHTML).toBe('');
    empty.unmount();
    fake.answers({ agent_ghost_agent: ada });
    const { container } = await mount();
    expect(container.querySelector('.agent-ghost')).not.toBeNull();
    expect(container.querySelector('.agent-ghost-face [data-mood]')!.getAttribute('data-mood')).toBe('calm');
    expect(container.querySelectorAll('.agent-ghost-ring')).toHaveLength(2);
    expect(container.querySelectorAll('.agent-ghost-drop')).toHaveLength(0);
  });

  it('carries the Agent of the event, bursts with ten drops, rejects without, and starts over on the next carry', async () => {
    fake.answers({ agent_ghost_agent: null, 'plugin:event|listen': 1 });
    const { container } = await mount();
    act(() => fake.fire('agent-ghost', { phase: 'carry', agent: { ...ada, mood: 'think' } }));
    expect(container.querySelector('[data-mood]')!.getAttribute('data-mood')).toBe('think');
    act(() => fake.fire('agent-ghost', { phase: 'burst' }));
    expect(container.querySelector('.agent-ghost')!.className).toBe('agent-ghost is-burst');
    expect(container.querySelectorAll('.agent-ghost-drop')).toHaveLength(10);
    expect(container.querySelectorAll('.agent-ghost-drop.is-teal')).toHaveLength(4);
    act(() => fake.fire('agent-ghost', { phase: 'reject' }));
    expect(container.querySelector('.agent-ghost')!.className).toBe('agent-ghost is-reject');
    expect(container.querySelectorAll('.agent-ghost-drop')).toHaveLength(0);
    act(() => fake.fire('agent-ghost', { phase: 'carry', agent: { ...ada, name: 'Bo' } }));
    expect(container.querySelector('.agent-ghost')!.className).toBe('agent-ghost');
  });

  it('sends drop i along its angle, farther for every third, later for every fourth', () => {
    const first = dropFlight(0);
    expect(first.x).toBeCloseTo(Math.cos((-160 * Math.PI) / 180) * 50);
    expect(first.delayMs).toBe(0);
    const fifth = dropFlight(4);
    expect(Math.hypot(fifth.x, fifth.y)).toBeCloseTo(65);
    expect(fifth.delayMs).toBe(0);
    expect(dropFlight(3).delayMs).toBe(90);
    expect(Math.hypot(dropFlight(8).x, dropFlight(8).y)).toBeCloseTo(80);
  });

  it('stops listening when the page goes away', async () => {
    fake.answers({ agent_ghost_agent: null, 'plugin:event|listen': 1, 'plugin:event|unlisten': null });
    const view = await mount();
    expect(fake.listening('agent-ghost')).toBe(true);
    view.unmount();
    expect(fake.listening('agent-ghost')).toBe(false);
  });
});
