// The work views' commands as the program's own page sends them, against the
// fake coordinator: pausing and stopping a job, starting a Mission and saving
// the Agency Charter. The agent tools frame that hosts the Work tool is not
// mounted in the main window yet, so the page's calls go through its bridge
// with the exact arguments the views send.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchInDevelopment } from '../support/development.mjs';

const SESSION = 'cvs1_e2e_work';

describe('work views against the fake coordinator', () => {
  let dev, coordinator, session, call, sentTo, fresh;

  before(async () => {
    dev = await launchInDevelopment({ xdgPrefix: 'quillon-work-', token: SESSION });
    ({ coordinator, session, call, sentTo, fresh } = dev);
  });

  after(async () => {
    await dev?.stop();
  });

  it("pauses and stops a plain job with the Work tool's words", async () => {
    await fresh([
      { method: 'POST', path: '/jobs/j%2F1/pause', body: { ok: true } },
      { method: 'POST', path: '/jobs/j%2F1/cancel', body: { ok: true } },
    ]);
    const paused = await call('pause_job', { jobId: 'j/1', paused: true });
    assert.equal(paused.status, 200, JSON.stringify(paused));
    const stopped = await call('stop_job', { jobId: 'j/1', reason: 'Stopped by the user from the Agent workspace.' });
    assert.equal(stopped.status, 200, JSON.stringify(stopped));
    const [pause] = await sentTo('/jobs/j%2F1/pause');
    const [stop] = await sentTo('/jobs/j%2F1/cancel');
    assert.equal(pause.body, '{"paused":true}');
    assert.match(stop.body, /"reason":"Stopped by the user from the Agent workspace\."/);
  });

  it('stops a Mission job through its Mission with the sponsor conclusion', async () => {
    await fresh([{ method: 'POST', path: '/missions/m1/state', body: { ok: true } }]);
    const stopped = await call('set_mission_state', { missionId: 'm1', state: 'cancelled', expectedVersion: 7, conclusion: 'Stopped by the sponsor from the Agent workspace.' });
    assert.equal(stopped.status, 200);
    const [request] = await sentTo('/missions/m1/state');
    assert.equal(
      request.body,
      '{"acceptance_evidence":{},"blocker":{},"conclusion":{"summary":"Stopped by the sponsor from the Agent workspace."},"expected_version":7,"state":"cancelled"}',
    );
  });

  it('starts a Mission with the specification the dialog composes', async () => {
    await fresh([{ method: 'POST', path: '/missions', body: { id: 'm2' } }]);
    // The shape the Start Mission dialog builds (its builder is covered by the page's tests).
    const spec = {
      client_ref: 'native:3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f',
      title: 'Grow',
      kind: 'general',
      objective: 'More users',
      success_metrics: { sponsor_acceptance: 'Ten signups' },
      constraints: {},
      budgets: { compute_credits: 25 },
      deadline_at: 1700000000.5,
      lead_agent: 'ada',
      initial_state: 'preflight',
    };
    const created = await call('create_mission', { spec });
    assert.deepEqual(created, { status: 200, value: { id: 'm2' } });
    const [request] = await sentTo('/missions');
    assert.deepEqual(JSON.parse(request.body), spec);
  });

  it('saves the charter whole, with fields the dialog does not show', async () => {
    await fresh([{ method: 'PUT', path: '/me/agency-charter', body: { charter: { self_goals: 'off' }, version: 4 } }]);
    const charter = { self_goals: 'proposal_only', allowed_kinds: ['experiment', 'research'], max_cash_usd: 0, future_rule: { keep: true } };
    const saved = await call('set_agency_charter', { charter, expectedVersion: 3 });
    assert.deepEqual(saved, { status: 200, value: { charter: { self_goals: 'off' }, version: 4 } });
    const [request] = await sentTo('/me/agency-charter');
    assert.equal(request.method, 'PUT');
    assert.deepEqual(JSON.parse(request.body), { charter, expected_version: 3 });
  });

  it('sends an App review bound to the listed hash', async () => {
    await fresh([{ method: 'POST', path: '/me/agent-app-packages/p1/review', body: { ok: true } }]);
    const checklist = { source_reviewed: true, permissions_reviewed: true, data_handling_reviewed: true, license_reviewed: true };
    const reviewed = await call('review_agent_app_package', {
      packageId: 'p1',
      status: 'approved',
      expectedContentHash: 'sha256:aaa',
      checklist,
      note: 'Immutable source and evidence manifest reviewed.',
    });
    assert.equal(reviewed.status, 200);
    const [request] = await sentTo('/me/agent-app-packages/p1/review');
    assert.deepEqual(JSON.parse(request.body), { checklist, expected_content_hash: 'sha256:aaa', note: 'Immutable source and evidence manifest reviewed.', status: 'approved' });
  });
});
