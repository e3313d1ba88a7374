import { describe, expect, it } from 'vitest';

import { budgetAmountText, buildMissionSpec, controlCommand, emptyMissionForm, jobsOfAgent, jobStatus, missionBadge, stateLabel, type JobRecord, type MissionForm } from './model';

const NOW = 1_700_000_000_123;
const filled = (over: Partial<MissionForm> = {}): MissionForm => ({ ...emptyMissionForm(), title: '  Ship it ', objective: ' Launch ', evidence: ' 10 users ', ...over });
let n = 0;
const uuid = () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}`;

describe('the mission specification', () => {
  it('trims the fields, keeps the defaults and fixes the authority', () => {
    const built = buildMissionSpec(filled(), 'ada', NOW, uuid);
    expect(built && 'spec' in built).toBe(true);
    const spec = (built as { spec: Record<string, unknown> }).spec;
    expect(spec).toMatchObject({
      title: 'Ship it',
      kind: 'general',
      objective: 'Launch',
      success_metrics: { sponsor_acceptance: '10 users' },
      constraints: {},
      budgets: { compute_credits: 25 },
      deadline_at: NOW / 1000 + 7 * 86400,
      lead_agent: 'ada',
      privacy_boundary: 'standard',
      visibility: 'members',
      initial_state: 'preflight',
      status_policy: { interval_seconds: 86400, on_material_change: true, on_blocked: true },
      authority: {
        service_research: true,
        account_creation: 'approval_required',
        payment: 'budget_and_approval_required',
        legal_acceptance: 'approval_required',
        external_action: 'approval_required',
      },
    });
    expect(spec.client_ref).toMatch(/^native:[0-9a-f-]{36}$/);
  });

  it.each([
    ['0.5 days is accepted', { deadlineDays: '0.5' }, { deadline: 0.5 }],
    ['0 days', { deadlineDays: '0' }, 'Deadline must be a positive number of days.'],
    ['negative days', { deadlineDays: '-2' }, 'Deadline must be a positive number of days.'],
    ['empty days', { deadlineDays: '' }, 'Deadline must be a positive number of days.'],
    ['a negative budget', { cash: '-1' }, 'Mission budgets must be zero or positive.'],
    ['a budget that is no number', { outreach: 'abc' }, 'Mission budgets must be zero or positive.'],
    ['all budgets zero', { compute: '0' }, { budgets: {} }],
    ['empty budget fields read as zero', { compute: '', cash: '' }, { budgets: {} }],
    ['only budgets above zero', { cash: '12.5', external: '2', compute: '0' }, { budgets: { cash_usd: 12.5, external_actions: 2 } }],
    ['constraints of spaces', { constraints: '   ' }, { constraints: {} }],
    ['constraints trimmed', { constraints: ' no ads ' }, { constraints: { sponsor_instructions: 'no ads' } }],
  ] as const)('%s', (_what, over, want) => {
    const built = buildMissionSpec(filled(over as Partial<MissionForm>), 'ada', NOW, uuid);
    if (typeof want === 'string') return expect(built).toEqual({ error: want });
    const spec = (built as { spec: Record<string, unknown> }).spec;
    if ('deadline' in want) expect(spec.deadline_at).toBe(NOW / 1000 + want.deadline * 86400);
    else expect(spec).toMatchObject(want);
  });

  it('sends nothing while a required field is blank, and a new reference every press', () => {
    expect(buildMissionSpec(filled({ evidence: '  ' }), 'ada', NOW, uuid)).toBeNull();
    const a = buildMissionSpec(filled(), 'ada', NOW, () => crypto.randomUUID()) as { spec: { client_ref: string } };
    const b = buildMissionSpec(filled(), 'ada', NOW, () => crypto.randomUUID()) as { spec: { client_ref: string } };
    expect(a.spec.client_ref).not.toBe(b.spec.client_ref);
  });
});

describe('controls', () => {
  const plain: JobRecord = { id: 'j1', title: 'T', state: 'running' };
  const withMission: JobRecord = { ...plain, mission: { id: 'm1', version: 4, state: 'active' } };
  it.each([
    [plain, 'pause', 'room', 'pause_job', { jobId: 'j1', paused: true }],
    [plain, 'resume', 'workspace', 'pause_job', { jobId: 'j1', paused: false }],
    [plain, 'stop', 'room', 'stop_job', { jobId: 'j1', reason: 'Stopped by the user from the shared Room.' }],
    [plain, 'stop', 'workspace', 'stop_job', { jobId: 'j1', reason: 'Stopped by the user from the Agent workspace.' }],
    [withMission, 'pause', 'room', 'set_mission_state', { missionId: 'm1', state: 'paused', expectedVersion: 4, conclusion: null }],
    [withMission, 'resume', 'workspace', 'set_mission_state', { missionId: 'm1', state: 'active', expectedVersion: 4, conclusion: null }],
    [withMission, 'stop', 'room', 'set_mission_state', { missionId: 'm1', state: 'cancelled', expectedVersion: 4, conclusion: 'Stopped by the sponsor from the shared Room.' }],
    [withMission, 'stop', 'workspace', 'set_mission_state', { missionId: 'm1', state: 'cancelled', expectedVersion: 4, conclusion: 'Stopped by the sponsor from the Agent workspace.' }],
  ] as const)('%#: %s from the %s', (job, action, surface, cmd, args) => {
    expect(controlCommand(job, action, surface)).toEqual({ cmd, args });
  });
});

describe('texts and matching', () => {
  it.each([
    ['auto_started', 'Auto Started'],
    ['failed', 'Failed'],
    ['proposal_only', 'Proposal Only'],
  ])('state label of %s', (s, want) => expect(stateLabel(s)).toBe(want));

  it.each([
    ['cash_usd', 12.5, '$12.50'],
    ['compute_credits', 2, '2.000 credits'],
    ['human_attention', 30, '30 min'],
    ['outreach_count', 1, '1 action'],
    ['outreach_count', 3, '3 actions'],
  ])('budget text of %s %d', (domain, amount, want) => expect(budgetAmountText({ domain }, amount)).toBe(want));

  it('names a status and a mission badge', () => {
    expect(jobStatus({ state: 'running', projection: { attention: { required: true } } })).toEqual({ text: 'Waiting for you', tone: 'warning' });
    expect(jobStatus({ state: 'open' }).text).toBe('Working');
    expect(jobStatus({ state: 'cancelled' }).text).toBe('Stopped');
    expect(jobStatus({ state: 'completed' })).toEqual({ text: 'Completed', tone: 'ok' });
    expect(missionBadge({ mission: { state: 'preflight', pending_approval_count: 1 } })).toEqual({ text: 'Mission · Preflight', tone: 'warning' });
    expect(missionBadge({ mission: { state: 'active', status_due: false } })?.tone).toBe('outline');
  });

  it('matches agents by name without regard to case, and only agent members', () => {
    const jobs: JobRecord[] = [
      { id: 'a', members: [{ principal_kind: 'agent', principal_id: 'ada' }] },
      { id: 'b', tasks: [{ assigned_agent: 'ADA' }] },
      { id: 'c', members: [{ principal_kind: 'user', principal_id: 'Ada' }] },
      { id: 'd', projection: { team: [{ id: 'aDa' }] } },
      { id: 'e', members: [{ principal_kind: 'agent', principal_id: 'bob' }] },
    ];
    expect(jobsOfAgent(jobs, 'Ada').map((j) => j.id)).toEqual(['a', 'b', 'd']);
    // Under Turkish rules "I" would fold to a dotless i; names fold the same on every machine.
    expect(jobsOfAgent([{ id: 'i', tasks: [{ assigned_agent: 'iris' }] }], 'IRIS').map((j) => j.id)).toEqual(['i']);
  });
});
