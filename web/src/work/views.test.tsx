import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { approvalBlock, CHECKS_MISSING, HASH_CHANGED, keepReviewed, type AppPackage, type ReviewMark } from './charter';
import { CharterDialog } from './CharterDialog';
import { createJobList } from './jobList';
import { rosterNames, type Asker, type JobRecord } from './model';
import { RoomWorkCard } from './RoomWorkCard';
import { StartMissionDialog } from './StartMissionDialog';
import { WorkTool } from './WorkTool';
import { fake as bridge, invoke } from '../test/fakeBridge';

vi.mock('../bridge', () => import('../test/fakeBridge'));

beforeEach(() => {
  bridge.reset();
  bridge.otherwise(undefined);
});
afterEach(cleanup);

// Answers the commands of `answers`; an Error rejects with its message, as a
// command rejects with its error text. The calls are the bridge's own, as made.
function fakeInvoke(answers: Record<string, unknown> = {}) {
  for (const [cmd, value] of Object.entries(answers)) {
    if (value instanceof Error) bridge.fail(cmd, value.message);
    else bridge.answer(cmd, value);
  }
  return { invoke, calls: invoke.mock.calls };
}

function asker(over: Partial<Asker> = {}): Asker {
  return { confirm: async () => true, prompt: async (_q, preset) => preset, ...over };
}

const ada = [{ principal_kind: 'agent', principal_id: 'ada' }];
const missionJob: JobRecord = {
  id: 'j1',
  title: 'Grow',
  state: 'paused',
  room_id: 'r1',
  members: ada,
  mission: { id: 'm1', version: 7, state: 'paused', budgets: { cash_usd: { domain: 'cash_usd', remaining: 12.5 } } },
};
const plainJob: JobRecord = { id: 'j2', title: 'Audit', state: 'running', members: ada };
const failedJob: JobRecord = { id: 'j3', title: 'Old', state: 'failed', room_id: 'r3', members: ada };

describe('the Work tool', () => {
  const tool = (over: Partial<Parameters<typeof WorkTool>[0]> = {}) => {
    const reload = vi.fn();
    const openRoom = vi.fn();
    const fake = fakeInvoke();
    const ask = asker();
    const props = {
      agentName: 'Ada',
      displayName: 'Ada L',
      jobs: [missionJob, plainJob, failedJob],
      loadError: null,
      visible: true,
      reload,
      openRoom,
      invoke: fake.invoke,
      asker: ask,
      ...over,
    };
    const utils = render(<WorkTool {...props} />);
    return { ...utils, reload, openRoom, calls: fake.calls, ask, props };
  };

  it('lists active work and a collapsed history, and steers a Mission job through its Mission', async () => {
    const t = tool();
    expect(t.reload).toHaveBeenCalledTimes(1);
    const cards = screen.getAllByTestId('work-card');
    expect(cards.map((c) => c.dataset.job)).toEqual(['j1', 'j2', 'j3']);
    expect(screen.getByText('History (1)')).toBeTruthy();
    const old = within(cards[2]!);
    expect(old.queryByRole('button', { name: 'Stop' })).toBeNull();
    expect(old.getByText('Failed')).toBeTruthy();
    fireEvent.click(old.getByRole('button', { name: 'Open Room' }));
    expect(t.openRoom).toHaveBeenCalledWith('r3');

    const grow = within(cards[0]!);
    expect(grow.getByText('Budget: $12.50 remaining')).toBeTruthy();
    fireEvent.click(grow.getByRole('button', { name: 'Resume' }));
    await waitFor(() => expect(t.reload).toHaveBeenCalledTimes(2));
    fireEvent.click(grow.getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(t.reload).toHaveBeenCalledTimes(3));
    expect(t.calls).toEqual([
      ['set_mission_state', { missionId: 'm1', state: 'active', expectedVersion: 7, conclusion: null }],
      ['set_mission_state', { missionId: 'm1', state: 'cancelled', expectedVersion: 7, conclusion: 'Stopped by the sponsor from the Agent workspace.' }],
    ]);
  });

  it('sends nothing for a declined stop and tells a failed action on its card without reloading', async () => {
    const fake = fakeInvoke({ pause_job: new Error('session expired — sign in again') });
    const confirm = vi.fn(async () => false);
    const t = tool({ invoke: fake.invoke, asker: asker({ confirm }) });
    const audit = within(screen.getAllByTestId('work-card')[1]!);
    fireEvent.click(audit.getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(fake.calls).toEqual([]);
    fireEvent.click(audit.getByRole('button', { name: 'Pause' }));
    expect(await audit.findByRole('alert')).toHaveProperty('textContent', 'Couldn’t update this work: session expired — sign in again');
    expect(fake.calls).toEqual([['pause_job', { jobId: 'j2', paused: true }]]);
    expect(t.reload).toHaveBeenCalledTimes(1);
  });

  it('reloads each time it is shown, and keeps the cards under a load error', () => {
    const t = tool({ visible: false });
    expect(t.reload).not.toHaveBeenCalled();
    t.rerender(<WorkTool {...t.props} visible />);
    t.rerender(<WorkTool {...t.props} visible={false} />);
    t.rerender(<WorkTool {...t.props} visible loadError="not signed in" />);
    expect(t.reload).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Couldn’t load work — not signed in')).toBeTruthy();
    expect(screen.getAllByTestId('work-card')).toHaveLength(3);
    t.rerender(<WorkTool {...t.props} jobs={[]} />);
    expect(screen.getByText('No durable work yet')).toBeTruthy();
  });
});

describe('the job list', () => {
  it('replaces the list on success, keeps it with an error on failure, and empties it without jobs', async () => {
    let answer: unknown = { jobs: [plainJob] };
    const list = createJobList((async () => {
      if (answer instanceof Error) throw answer.message;
      return answer;
    }) as never);
    await list.reload();
    expect(list.get()).toEqual({ jobs: [plainJob], error: null });
    answer = new Error('list jobs returned 500 Internal Server Error');
    await list.reload();
    expect(list.get()).toEqual({ jobs: [plainJob], error: 'list jobs returned 500 Internal Server Error' });
    answer = {};
    await list.reload();
    expect(list.get()).toEqual({ jobs: [], error: null });
  });
});

describe('the room work card', () => {
  it.each([
    ['a Mission job', missionJob, 'Resume', ['set_mission_state', { missionId: 'm1', state: 'active', expectedVersion: 7, conclusion: null }]],
    ['a Mission job', missionJob, 'Stop', ['set_mission_state', { missionId: 'm1', state: 'cancelled', expectedVersion: 7, conclusion: 'Stopped by the sponsor from the shared Room.' }]],
    ['a plain job', plainJob, 'Pause', ['pause_job', { jobId: 'j2', paused: true }]],
    ['a plain job', plainJob, 'Stop', ['stop_job', { jobId: 'j2', reason: 'Stopped by the user from the shared Room.' }]],
  ] as const)('%s: %s sends one command and reloads', async (_w, job, button, call) => {
    const fake = fakeInvoke();
    const changed = vi.fn();
    render(<RoomWorkCard job={job} onChanged={changed} invoke={fake.invoke} asker={asker()} />);
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(fake.calls).toEqual([call]);
  });

  it('shows a finished job without controls', () => {
    render(<RoomWorkCard job={failedJob} onChanged={() => undefined} />);
    expect(screen.getByText('Failed')).toBeTruthy();
    expect(screen.queryAllByRole('button')).toEqual([]);
  });
});

describe('the Start Mission dialog', () => {
  it('starts once per press, with the typed fields, and closes on success', async () => {
    const fake = fakeInvoke({ create_mission: { id: 'm9' } });
    const created = vi.fn();
    const close = vi.fn();
    render(<StartMissionDialog open agentName="ada" displayName="Ada L" onClose={close} onCreated={created} invoke={fake.invoke} nowMs={() => 1000} />);
    expect(screen.getByText('Start a Mission with Ada L')).toBeTruthy();
    const start = screen.getByRole('button', { name: 'Start preflight' });
    expect((start as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('Mission title'), { target: { value: ' Grow ' } });
    fireEvent.change(screen.getByPlaceholderText('Objective — what outcome should the Agent achieve?'), { target: { value: 'More' } });
    fireEvent.change(screen.getByPlaceholderText('Evidence of success — what must be measurably true?'), { target: { value: 'Ten' } });
    fireEvent.click(start);
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(created).toHaveBeenCalled();
    expect(fake.calls).toHaveLength(1);
    expect(fake.calls[0]![1]).toMatchObject({ spec: { title: 'Grow', lead_agent: 'ada', deadline_at: 1 + 7 * 86400, budgets: { compute_credits: 25 } } });
  });

  it('keeps the form open with the error text', async () => {
    const fake = fakeInvoke({ create_mission: new Error('not signed in') });
    render(<StartMissionDialog open agentName="ada" displayName="Ada" onClose={() => undefined} onCreated={() => undefined} invoke={fake.invoke} />);
    for (const [ph, v] of [
      ['Mission title', 'a'],
      ['Objective — what outcome should the Agent achieve?', 'b'],
      ['Evidence of success — what must be measurably true?', 'c'],
    ])
      fireEvent.change(screen.getByPlaceholderText(ph), { target: { value: v } });
    fireEvent.click(screen.getByRole('button', { name: 'Start preflight' }));
    expect(await screen.findByText('not signed in')).toBeTruthy();
    expect((screen.getByPlaceholderText('Mission title') as HTMLInputElement).value).toBe('a');
  });
});

describe('the Agency Charter dialog', () => {
  const pkg = (hash: string, status = 'proposed'): AppPackage => ({ id: 'p1', title: 'Notes', version: '2', content_hash: hash, status });
  const charterAnswer = { charter: { self_goals: 'proposal_only', max_cash_usd: 5, allowed_kinds: ['research'], future_rule: { keep: true } }, version: 3, updated_by: 'me' };

  it('saves the whole charter with the fields it does not show, and stores cleaned edits', async () => {
    const fake = fakeInvoke({
      get_agency_charter: charterAnswer,
      list_mission_goal_proposals: {},
      list_agent_app_packages: { packages: [] },
      set_agency_charter: (a: Record<string, unknown>) => ({ charter: a.charter, version: 4 }),
    });
    const changed = vi.fn();
    render(<CharterDialog open onClose={() => undefined} onChanged={changed} invoke={fake.invoke} asker={asker()} />);
    expect(await screen.findByText('No proposals yet.')).toBeTruthy();
    fireEvent.change(await screen.findByLabelText('Cash ceiling (USD)'), { target: { value: '-4' } });
    fireEvent.change(screen.getByLabelText('Allowed Mission kinds'), { target: { value: 'experiment,, research ' } });
    fireEvent.click(screen.getByLabelText('Allow publishing'));
    fireEvent.click(screen.getByRole('button', { name: 'Save Charter' }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    const save = fake.calls.find(([c]) => c === 'set_agency_charter')!;
    expect(save[1]).toEqual({
      charter: { self_goals: 'proposal_only', max_cash_usd: 0, allowed_kinds: ['experiment', 'research'], allow_publish: true, future_rule: { keep: true } },
      expectedVersion: 3,
    });
  });

  it('applies none of the three answers when one load fails', async () => {
    const fake = fakeInvoke({
      get_agency_charter: charterAnswer,
      list_mission_goal_proposals: { proposals: [{ id: 'g', title: 'G', state: 'proposed' }] },
      list_agent_app_packages: new Error('list Agent App packages returned 500 Internal Server Error'),
    });
    render(<CharterDialog open onClose={() => undefined} onChanged={() => undefined} invoke={fake.invoke} asker={asker()} />);
    expect(await screen.findByText('list Agent App packages returned 500 Internal Server Error')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Save Charter' })).toBeNull();
    expect(screen.getByText('No proposals yet.')).toBeTruthy();
  });

  it('shows a proposal’s mission spec as compact JSON, and nothing for a proposal without one', async () => {
    const fake = fakeInvoke({
      get_agency_charter: charterAnswer,
      list_mission_goal_proposals: {
        proposals: [
          { id: 'g1', title: 'With spec', state: 'proposed', mission_spec: { kind: 'research', days: 2 } },
          { id: 'g2', title: 'Without spec', state: 'proposed' },
        ],
      },
      list_agent_app_packages: { packages: [] },
    });
    render(<CharterDialog open onClose={() => undefined} onChanged={() => undefined} invoke={fake.invoke} asker={asker()} />);
    const withSpec = (await screen.findByText('With spec')).closest('div')!.parentElement!;
    expect(within(withSpec).getByText('{"kind":"research","days":2}')).toBeTruthy();
    const without = screen.getByText('Without spec').closest('div')!.parentElement!;
    expect(without.textContent).not.toContain('null');
  });

  const CHECK_LABELS = ['I reviewed the immutable source', 'I reviewed permissions and intents', 'I reviewed data access and external origins', 'I reviewed license and test evidence'];

  function reviewSetup() {
    const state = { listed: 'sha256:aaa', served: 'sha256:aaa' };
    const fake = fakeInvoke({
      get_agency_charter: charterAnswer,
      list_mission_goal_proposals: { proposals: [{ id: 'g1', title: 'Try', rationale: 'cheap', state: 'proposed' }] },
      list_agent_app_packages: () => ({ packages: [pkg(state.listed)] }),
      get_agent_app_package: () => ({ content_hash: state.served, files: { 'main.js': 'run()' } }),
      review_agent_app_package: {},
      decide_mission_goal_proposal: {},
    });
    const ask = asker();
    render(<CharterDialog open onClose={() => undefined} onChanged={() => undefined} invoke={fake.invoke} asker={ask} />);
    return { state, calls: fake.calls, ask };
  }

  it('approves the exact hash of the source that was shown', async () => {
    const t = reviewSetup();
    const source = (await screen.findByLabelText(CHECK_LABELS[0]!)) as HTMLInputElement;
    expect(source.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Load immutable source' }));
    await screen.findByText('main.js');
    for (const label of CHECK_LABELS) fireEvent.click(screen.getByLabelText(label));
    fireEvent.click(screen.getByRole('button', { name: 'Approve exact hash' }));
    await waitFor(() => expect(t.calls.some(([c]) => c === 'review_agent_app_package')).toBe(true));
    expect(t.calls.find(([c]) => c === 'review_agent_app_package')![1]).toEqual({
      packageId: 'p1',
      status: 'approved',
      expectedContentHash: 'sha256:aaa',
      checklist: { source_reviewed: true, permissions_reviewed: true, data_handling_reviewed: true, license_reviewed: true },
      note: 'Immutable source and evidence manifest reviewed.',
    });
  });

  it('drops the shown source and the ticks when a reload lists another hash, and refuses a source of another hash', async () => {
    const t = reviewSetup();
    fireEvent.click(await screen.findByRole('button', { name: 'Load immutable source' }));
    await screen.findByText('main.js');
    for (const label of CHECK_LABELS) fireEvent.click(screen.getByLabelText(label));
    t.state.listed = 'sha256:bbb';
    // A decision reloads everything.
    fireEvent.click(screen.getByRole('button', { name: 'Deny' }));
    await screen.findByText('sha256:bbb');
    expect(t.calls.find(([c]) => c === 'decide_mission_goal_proposal')![1]).toEqual({ proposalId: 'g1', decision: 'denied', note: 'Denied in the Corvane client.' });
    expect(screen.queryByText('main.js')).toBeNull();
    for (const label of CHECK_LABELS) expect((screen.getByLabelText(label) as HTMLInputElement).checked).toBe(false);
    expect((screen.getByRole('button', { name: 'Approve exact hash' }) as HTMLButtonElement).disabled).toBe(true);
    // The server now serves a third hash: nothing is stored, and the error says why.
    t.state.served = 'sha256:ccc';
    fireEvent.click(screen.getByRole('button', { name: 'Load immutable source' }));
    expect(await screen.findByText(HASH_CHANGED)).toBeTruthy();
    expect(screen.queryByText('main.js')).toBeNull();
    expect(t.calls.filter(([c]) => c === 'review_agent_app_package')).toEqual([]);
  });

  it('sends nothing for a review note of spaces; a rejection needs no ticks', async () => {
    const t = reviewSetup();
    t.ask.prompt = async () => '   ';
    fireEvent.click(await screen.findByRole('button', { name: 'Reject' }));
    await act(async () => undefined);
    expect(t.calls.filter(([c]) => c === 'review_agent_app_package')).toEqual([]);
    t.ask.prompt = async () => ' Unsafe ';
    fireEvent.click(screen.getByRole('button', { name: 'Reject' }));
    await waitFor(() => expect(t.calls.filter(([c]) => c === 'review_agent_app_package')).toHaveLength(1));
    expect(t.calls.find(([c]) => c === 'review_agent_app_package')![1]).toMatchObject({
      status: 'revoked',
      note: 'Unsafe',
      expectedContentHash: 'sha256:aaa',
      checklist: { source_reviewed: false },
    });
  });
});

describe('the review bound to the verified hash', () => {
  const all = { source_reviewed: true, permissions_reviewed: true, data_handling_reviewed: true, license_reviewed: true };
  const p = (hash: string): AppPackage => ({ id: 'p', content_hash: hash, status: 'proposed' });
  it.each<[string, AppPackage, ReviewMark | undefined, { content_hash?: string } | undefined, string | null]>([
    ['every tick for the listed hash, source shown', p('h1'), { hash: 'h1', checks: all }, { content_hash: 'h1' }, null],
    ['every tick for the listed hash, source hidden again', p('h1'), { hash: 'h1', checks: all }, undefined, null],
    ['no ticks', p('h1'), undefined, undefined, CHECKS_MISSING],
    ['one tick missing', p('h1'), { hash: 'h1', checks: { ...all, license_reviewed: false } }, { content_hash: 'h1' }, CHECKS_MISSING],
    ['ticks given for another hash', p('h2'), { hash: 'h1', checks: all }, undefined, HASH_CHANGED],
    ['a shown source of another hash', p('h2'), { hash: 'h2', checks: all }, { content_hash: 'h1' }, HASH_CHANGED],
  ])('%s', (_w, pkg, mark, source, want) => {
    expect(approvalBlock(pkg, mark, source)).toBe(want);
  });

  it('keeps sources and ticks on reload only where the listed hash is unchanged', () => {
    const kept = keepReviewed(
      [p('h1'), { id: 'q', content_hash: 'new' }],
      { p: { content_hash: 'h1' }, q: { content_hash: 'old' }, gone: { content_hash: 'x' } },
      { p: { hash: 'h1', checks: all }, q: { hash: 'old', checks: all } },
    );
    expect(Object.keys(kept.sources)).toEqual(['p']);
    expect(Object.keys(kept.marks)).toEqual(['p']);
  });
});

describe('asking before Stop and telling a failure', () => {
  const hosts = [
    [
      'the Work tool',
      (fake: ReturnType<typeof fakeInvoke>) =>
        render(<WorkTool agentName="Ada" displayName="Ada L" jobs={[plainJob]} loadError={null} visible reload={() => undefined} openRoom={() => undefined} invoke={fake.invoke} />),
      'stop_job',
    ],
    ['the room work card', (fake: ReturnType<typeof fakeInvoke>) => render(<RoomWorkCard job={plainJob} onChanged={() => undefined} invoke={fake.invoke} />), 'stop_job'],
  ] as const;

  it.each(hosts)('%s asks in its own dialog with Cancel focused, and shows a failure inline', async (_host, mount, cmd) => {
    const confirm = vi.spyOn(window, 'confirm');
    const alert = vi.spyOn(window, 'alert');
    const fake = fakeInvoke({ [cmd]: new Error('session expired — sign in again') });
    mount(fake);
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog.textContent).toContain('Stop “Audit”? Completed outputs and history will be preserved.');
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' })));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(fake.calls).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Stop' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Couldn’t update this work: session expired — sign in again');
    expect(fake.calls).toHaveLength(1);
    expect(confirm).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
  });
});

describe('the members of a job', () => {
  const team: JobRecord = {
    id: 'j9',
    title: 'Launch',
    state: 'running',
    members: [
      { principal_kind: 'agent', principal_id: 'ada' },
      { principal_kind: 'agent', principal_id: 'quill' },
      { principal_kind: 'agent', principal_id: 'ghost' },
      { principal_kind: 'user', principal_id: 'sam' },
    ],
  };
  const roster = rosterNames([
    { name: 'Quill', displayName: 'Quill Q' },
    { name: 'ada', displayName: '  ' },
  ]);

  it('are listed by the names the user knows, an unknown agent by its name', () => {
    render(<WorkTool agentName="Ada" displayName="Ada L" jobs={[team]} loadError={null} visible reload={() => undefined} openRoom={() => undefined} asker={asker()} memberName={roster} />);
    expect(within(screen.getByTestId('work-card')).getByText('Ada L, Quill Q, ghost')).toBeTruthy();
    cleanup();
    render(<RoomWorkCard job={team} onChanged={() => undefined} asker={asker()} memberName={roster} />);
    expect(screen.getByTestId('room-work-card').textContent).toContain('ada, Quill Q, ghost');
  });
});
