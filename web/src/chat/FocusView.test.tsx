import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { FocusView, useFocusScene } from './FocusView';

beforeEach(() => fake.reset());
afterEach(cleanup);

const scene = {
  conversation_kind: 'one_to_one',
  presentation: { mode: 'explore' },
  objective: { title: 'Scene title', next_action: 'not shown for a conversation' },
  participants: [
    { id: 'ada', kind: 'agent', display: 'Ada', state: 'speaking', status_label: 'Working' },
    { id: 'me', kind: 'human', display: 'Sam Doe', state: 'idle' },
  ],
  active_turns: [{ speaker_id: 'ada', voice: 'comparing flights' }],
  attention: { required: true, subject_id: 'ob', can_act: true, title: 'Approve the booking', actions: [{ id: 'retry', label: 'Retry' }] },
};

const messages = [
  { id: 'm1', role: 'user', text: 'Find me a flight', ts: 10 },
  { id: 'm2', role: 'agent', text: 'Looking now', ts: 11 },
  { id: 'm3', role: 'user', text: 'Under 300 euros please', ts: 12 },
];

describe('Focus mode', () => {
  it('draws the conversation as the live map: the two sides, the user’s latest request, its messages', () => {
    const onBack = vi.fn();
    render(<FocusView scene={scene} error={false} loading={false} onBack={onBack} messages={messages} />);
    expect(screen.getByRole('region', { name: 'Focus: Under 300 euros please' })).toBeTruthy();
    expect(screen.getByText('Your latest request')).toBeTruthy();
    expect(screen.queryByText('not shown for a conversation')).toBeNull();
    expect(screen.getByTestId('field-mode').textContent).toBe('Exploring possible paths');
    expect(screen.getByTestId('field-now').textContent).toBe('Ada is comparing flights');
    const ada = screen.getByRole('button', { name: 'Ada, speaking' });
    const sam = screen.getByRole('button', { name: 'Sam Doe, idle' });
    expect([ada.style.left, ada.style.top, sam.style.left, sam.style.top]).toEqual(['22%', '55%', '78%', '55%']);
    fireEvent.click(screen.getByRole('button', { name: /Looking now/ }));
    expect(screen.getByTestId('field-details').textContent).toContain('Ada');
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(onBack).toHaveBeenCalled();
  });

  it('offers no actions on a blocked step', () => {
    render(<FocusView scene={scene} error={false} loading={false} onBack={() => undefined} messages={messages} />);
    fireEvent.click(screen.getByRole('button', { name: /Action needed/ }));
    expect(screen.getByText('Room Lead action required')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('a failure shows the reconnecting notice', () => {
    render(<FocusView scene={scene} error loading={false} onBack={() => undefined} />);
    expect(screen.getByText('The live map is reconnecting.')).toBeTruthy();
  });
});

describe('focus scene poller', () => {
  it('asks with the agent and context, and never shows one agent’s scene for another', async () => {
    fake.answer('get_focus_scene', (args: { agent: string }) => ({ scene: { for: args.agent } }));
    const seen: Array<[string, unknown]> = [];
    const { result, rerender } = renderHook(
      ({ agent }) => {
        const focus = useFocusScene(invoke, agent, 'ctx', true);
        seen.push([agent, focus.scene]);
        return focus;
      },
      { initialProps: { agent: 'ada' } },
    );
    await act(async () => undefined);
    expect(invoke).toHaveBeenCalledWith('get_focus_scene', { agent: 'ada', contextId: 'ctx' });
    expect(result.current.scene).toEqual({ for: 'ada' });
    seen.length = 0;
    rerender({ agent: 'bea' });
    expect(result.current).toMatchObject({ scene: null, loading: true });
    await act(async () => undefined);
    expect(result.current.scene).toEqual({ for: 'bea' });
    expect(seen.filter(([agent, scene]) => agent === 'bea' && (scene as { for?: string } | null)?.for === 'ada')).toEqual([]);
  });
});
