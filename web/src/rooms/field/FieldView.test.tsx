import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Json } from '../roomLive';
import { FieldView, type FieldViewProps } from './FieldView';

afterEach(cleanup);

function show(over: Partial<FieldViewProps> = {}) {
  const props: FieldViewProps = { scene: null, loading: false, error: false, onChat: vi.fn(), ...over };
  const view = render(<FieldView {...props} />);
  return { props, view, rerender: (next: Partial<FieldViewProps>) => view.rerender(<FieldView {...props} {...next} />) };
}

const attentionScene = (over: Json = {}): Json => ({
  objective: { title: 'Launch', phase: 'Build' },
  participants: [
    { id: 'lead', kind: 'agent', display: 'Lead Agent', state: 'idle' },
    { id: 'blocked', kind: 'agent', display: 'Stuck Agent', state: 'idle' },
    { id: 'helper', kind: 'agent', display: 'Helper Agent', state: 'idle' },
    { id: 'me', kind: 'human', display: 'Sam Doe', state: 'idle' },
  ],
  attention: {
    required: true,
    subject_id: 'ob-7',
    can_act: true,
    title: 'Review the draft',
    summary: 'Waiting for a review',
    actor_id: 'blocked',
    actions: [
      { id: 'retry', label: 'Retry' },
      { id: 'waive', label: 'Waive' },
      { id: 'reassign', label: 'Reassign' },
    ],
    ...over,
  },
});

const openAttention = () => fireEvent.click(screen.getByRole('button', { name: /Action needed|Blocked step/ }));

describe('states of the map', () => {
  it('shows the loading line while the first scene is on its way', () => {
    show({ loading: true });
    expect(screen.getByRole('status', { name: 'Loading team activity' }).textContent).toBe('Loading the team’s latest activity…');
  });

  it.each([
    ['a failed poll', { scene: { objective: { title: 'Launch' } }, error: true }],
    ['no scene yet', { scene: null }],
  ])('%s shows the reconnecting notice with a way back to the chat', (_, over) => {
    const { props } = show(over);
    expect(screen.getByText('The live map is reconnecting.')).toBeTruthy();
    expect(screen.queryByTestId('field-view')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open chat' }));
    expect(props.onChat).toHaveBeenCalled();
  });

  it('describes the map by its label and goal, and its Chat button returns to the timeline', () => {
    const { props } = show({ scene: { objective: { title: 'Launch' }, presentation: { mode: 'gather' } } });
    expect(screen.getByRole('region', { name: 'Team overview: Launch' })).toBeTruthy();
    expect(screen.getByTestId('field-mode').textContent).toBe('Gathering contributions');
    expect(screen.getByText('See who is working, what they shared, and what needs you.')).toBeTruthy();
    expect(screen.getByTestId('field-now').textContent).toBe('The room is open');
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(props.onChat).toHaveBeenCalled();
  });
});

describe('the map', () => {
  it('puts a lone participant at the top of the ellipse', () => {
    show({ scene: { participants: [{ id: 'a', kind: 'agent', display: 'Ada', state: 'idle' }] } });
    const p = screen.getByRole('button', { name: 'Ada, idle' });
    expect(p.style.left).toBe('50%');
    expect(p.style.top).toBe('19%');
  });

  it.each([
    [0.5, '50%', 180],
    [0, '0%', 0],
    [undefined, null, 0],
  ])('progress %s shows %s and fills %s degrees of the ring', (progress, label, degrees) => {
    show({ scene: { objective: { title: 'Launch', progress } } });
    expect(screen.queryByTestId('goal-progress')?.textContent ?? null).toBe(label);
    expect(screen.getByTestId('goal-ring').getAttribute('data-degrees')).toBe(String(degrees));
  });

  it('a speaker shows a bubble with its activity; a typing participant shows “typing…”', () => {
    show({
      scene: {
        participants: [
          { id: 'a', kind: 'agent', display: 'Ada', state: 'speaking' },
          { id: 'b', kind: 'human', display: 'Bea Cole', state: 'idle', typing: true },
          { id: 'c', kind: 'agent', display: 'Cy', state: 'idle', activity: 'hidden while quiet' },
        ],
        active_turns: [{ speaker_id: 'x', voice: 'checking the numbers' }],
      },
    });
    expect(screen.getAllByTestId('participant-bubble').map((b) => b.textContent)).toEqual(['checking the numbers', 'typing…']);
    expect(screen.getByTestId('field-now').textContent).toBe('Ada is checking the numbers');
    expect(within(screen.getByRole('button', { name: 'Bea Cole, idle' })).getByText('BC')).toBeTruthy();
  });

  it('shows the legend only when there are neither messages nor workstreams', () => {
    const { rerender } = show({ scene: {} });
    expect(screen.getByRole('list', { name: 'Legend' }).textContent).toBe('PersonConnectionConversation');
    rerender({ scene: { workstreams: [{ id: 'w', label: 'Draft', state: 'blocked' }] } });
    expect(screen.queryByRole('list', { name: 'Legend' })).toBeNull();
    expect(within(screen.getByRole('region', { name: 'Work in motion' })).getByLabelText('Blocked')).toBeTruthy();
  });

  it('lists the first five workstreams and the last four shared results', () => {
    show({
      scene: {
        workstreams: Array.from({ length: 7 }, (_, i) => ({ id: `w${i}`, label: `Stream ${i}` })),
        artifacts: Array.from({ length: 6 }, (_, i) => ({ kind: 'file', ref: `r${i}`, label: `Result ${i}` })),
      },
    });
    expect(
      within(screen.getByRole('region', { name: 'Work in motion' }))
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Stream 0', 'Stream 1', 'Stream 2', 'Stream 3', 'Stream 4']);
    expect(
      within(screen.getByRole('region', { name: 'Shared results' }))
        .getAllByRole('listitem')
        .map((l) => l.textContent),
    ).toEqual(['Result 2', 'Result 3', 'Result 4', 'Result 5']);
  });
});

describe('details', () => {
  const scene: Json = {
    participants: [{ id: 'a', kind: 'agent', display: 'Ada', state: 'idle', status_label: 'Drafting', status_reason: 'Needs the brief', present: true, message_count: 9 }],
    conversation: {
      recent_messages: [
        { message_id: 'm1', speaker_id: 'a', speaker_display: 'Ada', speaker_kind: 'agent', text: 'First', created_at: 0 },
        { message_id: 'm2', speaker_id: 'sys', speaker_display: 'Room', speaker_kind: 'system', text: 'Ada joined', created_at: 0 },
      ],
    },
    workstreams: [{ id: 'w1', label: 'Research', state: 'active', participants: ['a', 'b'] }],
  };

  it('a participant shows its detail, presence and recent count; clicking again closes', () => {
    show({ scene });
    const p = screen.getByRole('button', { name: 'Ada, idle' });
    fireEvent.click(p);
    const panel = screen.getByTestId('field-details');
    expect(panel.textContent).toContain('Needs the brief');
    expect(panel.textContent).toContain('Here now');
    expect(panel.textContent).toContain('1 recent');
    fireEvent.click(p);
    expect(screen.queryByTestId('field-details')).toBeNull();
  });

  it('a system message reads as a room update; a workstream counts its people', () => {
    show({ scene });
    fireEvent.click(screen.getByRole('button', { name: /Ada joined/ }));
    expect(screen.getByTestId('field-details').textContent).toContain('Room update');
    fireEvent.click(screen.getByRole('button', { name: 'In progress Research' }));
    expect(screen.getByTestId('field-details').textContent).toContain('2 people connected to this work.');
    fireEvent.click(screen.getByRole('button', { name: 'Close details' }));
    expect(screen.queryByTestId('field-details')).toBeNull();
  });

  it('disappears when the next scene no longer holds the selection', () => {
    const { rerender } = show({ scene });
    fireEvent.click(screen.getByRole('button', { name: 'In progress Research' }));
    expect(screen.getByTestId('field-details')).toBeTruthy();
    rerender({ scene: { ...scene, workstreams: [] } });
    expect(screen.queryByTestId('field-details')).toBeNull();
    // It does not come back when the workstream does.
    rerender({ scene });
    expect(screen.queryByTestId('field-details')).toBeNull();
  });
});

describe('attention', () => {
  const actions = (over = {}) => ({ act: vi.fn(async () => undefined), busy: false, error: null, ...over });

  it('retry sends its id and the subject at once', () => {
    const attention = actions();
    show({ scene: attentionScene(), attention });
    openAttention();
    expect(screen.getByTestId('field-details').textContent).toContain('blocked · Build');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(attention.act).toHaveBeenCalledWith('retry', 'ob-7', undefined);
  });

  it.each([
    [false, 0],
    [true, 1],
  ])('waive asks first; answering %s sends %i requests', async (yes, sent) => {
    const attention = actions();
    const confirm = vi.fn(async () => yes);
    show({ scene: attentionScene(), attention, confirm });
    openAttention();
    fireEvent.click(screen.getByRole('button', { name: 'Waive' }));
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ message: 'Waive this required Room step?', action: 'Waive' }));
    await act(async () => undefined);
    expect(attention.act).toHaveBeenCalledTimes(sent);
    if (sent) expect(attention.act).toHaveBeenCalledWith('waive', 'ob-7', undefined);
  });

  it('the replacement list offers other agents only, and Reassign waits for a choice', () => {
    const attention = actions();
    show({ scene: attentionScene(), attention });
    openAttention();
    const choice = screen.getByRole('combobox', { name: 'Replacement Agent' }) as HTMLSelectElement;
    expect(Array.from(choice.options).map((o) => o.textContent)).toEqual(['Choose another Agent…', 'Lead Agent', 'Helper Agent']);
    const reassign = screen.getByRole('button', { name: 'Reassign' }) as HTMLButtonElement;
    expect(reassign.disabled).toBe(true);
    fireEvent.change(choice, { target: { value: 'helper' } });
    expect(reassign.disabled).toBe(false);
    fireEvent.click(reassign);
    expect(attention.act).toHaveBeenCalledWith('reassign', 'ob-7', 'helper');
  });

  it('a second click before the first update has answered sends nothing', async () => {
    let done!: () => void;
    const attention = actions({ act: vi.fn(() => new Promise<void>((res) => (done = res))) });
    show({ scene: attentionScene(), attention });
    openAttention();
    const retry = screen.getByRole('button', { name: 'Retry' }) as HTMLButtonElement;
    fireEvent.click(retry);
    fireEvent.click(retry);
    expect(attention.act).toHaveBeenCalledTimes(1);
    expect(retry.disabled).toBe(true);
    await act(async () => done());
    expect(retry.disabled).toBe(false);
  });

  it('blocks the actions while one runs and shows the last error', () => {
    show({ scene: attentionScene(), attention: actions({ busy: true, error: 'contract version conflict' }) });
    openAttention();
    expect((screen.getByRole('button', { name: 'Retry' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('alert').textContent).toBe('contract version conflict');
  });

  it.each([
    ['the user cannot act', attentionScene({ can_act: false }), true],
    ['the view offers no actions', attentionScene(), false],
  ])('when %s only the Room Lead note shows', (_, scene, withActions) => {
    show({ scene, attention: withActions ? actions() : undefined });
    openAttention();
    expect(screen.getByText('Room Lead action required')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    expect(screen.queryByRole('combobox')).toBeNull();
  });

  it('the attention button names the step; it goes once attention is no longer required', () => {
    const { rerender } = show({ scene: attentionScene({ can_act: false, title: '' }), attention: actions() });
    expect(screen.getByRole('button', { name: 'Blocked step Waiting for a review' })).toBeTruthy();
    openAttention();
    expect(screen.getByTestId('field-details').textContent).toContain('Room step blocked');
    rerender({ scene: attentionScene({ required: false }) });
    expect(screen.queryByRole('button', { name: /Blocked step|Action needed/ })).toBeNull();
    expect(screen.queryByTestId('field-details')).toBeNull();
  });
});
