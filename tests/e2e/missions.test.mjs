// The needs-you and Mission commands as the program's own page reaches them,
// through its bridge, against the fake coordinator: the program starts in a
// signed development environment whose session is the global session, and a
// discovery of the legacy profile makes the coordinator the tenant base.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchInDevelopment } from '../support/development.mjs';

const SESSION = 'cvs1_e2e_missions';

describe('missions commands from the page', () => {
  let dev, coordinator, session, call, sentTo, fresh;

  before(async () => {
    dev = await launchInDevelopment({ xdgPrefix: 'quillon-missions-', token: SESSION });
    ({ coordinator, session, call, sentTo, fresh } = dev);
  });

  after(async () => {
    await dev?.stop();
  });

  it('sends a decision once, and an accepted empty answer is success', async () => {
    await fresh([{ method: 'POST', path: '/me/needs-you/n%2F1/decision', status: 204 }]);
    const decided = await call('needs_you_decide', { itemId: 'n/1', decision: 'approve', expectedVersion: 3 });
    assert.deepEqual(decided, { status: 200, value: null });
    const requests = await sentTo('/me/needs-you/n%2F1/decision');
    assert.equal(requests.length, 1, JSON.stringify(requests));
    assert.equal(requests[0].method, 'POST');
    assert.equal(requests[0].headers.authorization, `Bearer ${SESSION}`);
    assert.equal(requests[0].body, '{"binding_digest":null,"decision":"approve","expected_version":3}');
  });

  it('refuses a decision word before any request', async () => {
    await fresh([]);
    const refused = await call('needs_you_decide', { itemId: 'refused-1', decision: 'Approve' });
    assert.equal(refused.status, 400);
    assert.equal(refused.value, 'decision must be approve or decline');
    const all = await coordinator.requests();
    assert.deepEqual(
      all.filter((r) => r.path.includes('refused-1')),
      [],
    );
  });

  it('falls back to the legacy view and reshapes its list', async () => {
    await fresh([
      { method: 'GET', path: '/me/needs-you', status: 404, body: { detail: 'Not Found' } },
      { method: 'GET', path: '/work/needs-you', body: { needs_you: [{ id: 'a', kind: 'run_approval' }] } },
    ]);
    const listed = await call('needs_you_list', {});
    assert.deepEqual(listed, { status: 200, value: { items: [{ id: 'a', kind: 'run_approval' }], legacy: true } });
    const legacy = await sentTo('/work/needs-you');
    assert.ok(legacy.length >= 1);
    assert.equal(legacy[0].query, '?view=actionable&limit=25');
  });

  it('writes a budget amount as a float with a native key', async () => {
    await fresh([{ method: 'POST', path: '/missions/m1/budgets/adjust', body: { ok: true } }]);
    const adjusted = await call('adjust_mission_budget', { missionId: 'm1', domain: 'usd', amount: 5, purpose: 'more' });
    assert.deepEqual(adjusted, { status: 200, value: { ok: true } });
    const [request] = await sentTo('/missions/m1/budgets/adjust');
    assert.match(request.body, /^\{"amount":5\.0,"domain":"usd","evidence":\{"source":"native-sponsor-control"\},"idempotency_key":"native:[0-9a-f-]{36}","purpose":"more"\}$/);
  });
});
