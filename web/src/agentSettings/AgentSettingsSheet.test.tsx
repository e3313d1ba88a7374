import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { AgentSettingsSheet } from './AgentSettingsSheet';
import { CommitQueue } from './commitQueue';

const settings = (manageable = true) => ({
  manageable,
  effective_settings: manageable ? { settings: { 'temporal_profile.mode': { effective: 'human', layers: {} } } } : null,
  directory_profile: { summary: 'Keeps the books. And more.' },
});

function mount(opts: { manageable?: boolean; asleep?: boolean; rename?: (a: Record<string, unknown>) => unknown } = {}) {
  fake.reset();
  const queue = new CommitQueue();
  const onChanged = vi.fn();
  fake.answers({
    agent_settings_read: () => settings(opts.manageable ?? true),
    agent_capabilities: () => JSON.stringify({ capability_statuses: [{ id: 'web', label: 'Web', effective: true }] }),
    agent_rename: opts.rename ?? (() => null),
    agent_rest: () => null,
    agent_set_working_hours: () => null,
  });
  render(
    <AgentSettingsSheet
      open
      onOpenChange={vi.fn()}
      agentName="ada"
      shownName="Ada"
      asleep={opts.asleep ?? false}
      placementKind="gke"
      openConsole={vi.fn()}
      onChanged={onChanged}
      inShell
      queue={queue}
      invoke={invoke}
    />,
  );
  return { calls: fake.calls, queue, onChanged, of: (cmd: string) => fake.callsOf(cmd) };
}

describe('the agent settings sheet', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('renames, then undoes the rename from the done notice', async () => {
    const user = userEvent.setup();
    const { of, onChanged } = mount();
    await user.click(await screen.findByRole('button', { name: 'Rename Ada' }));
    const input = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(input);
    await user.type(input, '  Ada   Byron ');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Renamed to Ada Byron');
    expect(of('agent_rename')).toEqual([{ agent: 'ada', displayName: 'Ada Byron' }]);
    expect(screen.getByRole('heading', { name: 'Ada Byron' })).toBeTruthy();
    expect(onChanged).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() =>
      expect(of('agent_rename')).toEqual([
        { agent: 'ada', displayName: 'Ada Byron' },
        { agent: 'ada', displayName: 'Ada' },
      ]),
    );
    await screen.findByRole('heading', { name: 'Ada' });
  });

  it('sends nothing for the same name with extra spaces, and shows the rename sentence on failure', async () => {
    const user = userEvent.setup();
    const { of } = mount({ rename: () => Promise.reject('name_taken') });
    await user.click(await screen.findByRole('button', { name: 'Rename Ada' }));
    const input = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(input);
    await user.type(input, '  Ada ');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(of('agent_rename')).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Rename Ada' }));
    await user.clear(screen.getByRole('textbox', { name: 'Name' }));
    await user.type(screen.getByRole('textbox', { name: 'Name' }), 'Bo');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Another Agent in your workspace already has that name.');
  });

  it('rests only after the 5 s countdown; undo sends nothing, "Do it now" rests at once', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const { of } = mount();
    await user.click(await screen.findByRole('button', { name: 'Rest Ada' }));
    expect(screen.getByText(/Resting Ada in 5 s · Ada's computer sleeps until you wake them\./)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Resting Ada soon…' }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(of('agent_rest')).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Rest Ada' }));
    await user.click(screen.getByRole('button', { name: 'Do it now' }));
    await screen.findByText('Ada is resting');
    expect(of('agent_rest')).toEqual([{ agent: 'ada' }]);
  });

  it('undoing a mode change on an agent without its own mode sends null', async () => {
    const user = userEvent.setup();
    const { of } = mount();
    await user.click(await screen.findByRole('button', { name: "Change Ada's working hours" }));
    await user.click(screen.getByRole('radio', { name: /Always on/ }));
    await screen.findByText('Working hours: Always on');
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() =>
      expect(of('agent_set_working_hours')).toEqual([
        { agent: 'ada', temporalProfile: { mode: 'robot' } },
        { agent: 'ada', temporalProfile: { mode: null } },
      ]),
    );
  });

  it('an agent the user may not manage shows no error, no hours and no editing', async () => {
    mount({ manageable: false });
    await screen.findByText('Keeps the books.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Rename Ada' })).toBeNull();
    expect(screen.queryByText('Working hours')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Rest Ada' })).toBeNull();
  });
});
