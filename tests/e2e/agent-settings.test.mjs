// Managing an agent as the program's own page reaches it, through its bridge,
// against the fake coordinator: a rename and its undo, the codes the sheet
// turns into sentences, a refused offer decision that sends nothing, and an
// accepted reset answered without a body.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchProgram } from '../support/launch.mjs';
import { coordinatorEnvironment, signedDiscovery, startFakeCoordinator } from '../support/signin.mjs';

const SESSION = 'cvs1_e2e_agent_settings';

describe('agent settings from the page', () => {
  let coordinator, launched, session, scratch;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const sentTo = async (path) => (await coordinator.requests()).filter((r) => r.path === path);
  const fresh = async (rules) => {
    await coordinator.reset();
    await coordinator.script([
      {
        method: 'GET',
        path: '/v1/cells/discovery',
        body: signedDiscovery({
          routes: [{ kind: 'direct', url: `${coordinator.base}/d`, priority: 1 }],
          profile: 'legacy_monolith',
        }),
      },
      ...rules,
    ]);
  };

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-agent-settings-'));
    coordinator = await startFakeCoordinator();
    launched = await launchProgram({
      xdgPrefix: 'quillon-agent-settings-',
      keyring: true,
      env: {
        ...coordinatorEnvironment(join(scratch, 'environment'), coordinator.base),
        CORVANE_DEVELOPMENT_SESSION: SESSION,
      },
    });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('renames an agent and renames it back', async () => {
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', body: { display_name: 'Ada Byron' } }]);
    const renamed = await call('agent_rename', { agent: 'ada-1', displayName: '  Ada   Byron ' });
    assert.deepEqual(renamed, { status: 200, value: { display_name: 'Ada Byron' } });
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', status: 204 }]);
    const undone = await call('agent_rename', { agent: 'ada-1', displayName: 'Ada' });
    assert.deepEqual(undone, { status: 200, value: null });
    const sent = await sentTo('/fleet/agents/ada-1');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].method, 'PATCH');
    assert.equal(sent[0].headers.authorization, `Bearer ${SESSION}`);
    assert.equal(sent[0].body, '{"display_name":"Ada"}');
  });

  it('reports a taken name by its code', async () => {
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', status: 409, body: { detail: 'display_name_taken' } }]);
    const refused = await call('agent_rename', { agent: 'ada-1', displayName: 'Bo' });
    assert.equal(refused.status, 400);
    assert.equal(refused.value, 'name_taken');
  });

  it('refuses a decision word before any request', async () => {
    await fresh([]);
    const refused = await call('decide_model_proposal', {
      proposalId: 'mpr_0123456789abcdef01234567',
      decision: 'Accept',
      surface: 'direct',
    });
    assert.equal(refused.value, 'unknown decision');
    assert.deepEqual(await coordinator.requests(), []);
  });

  it('an accepted reset without a body is success with null', async () => {
    await fresh([{ method: 'POST', path: '/fleet/agents/ada/inference-budget/reset', status: 204 }]);
    const reset = await call('reset_agent_inference_budget', { agentName: 'ada' });
    assert.deepEqual(reset, { status: 200, value: null });
  });
});
