// A scripted account setup as the page drives it, through the page's own
// bridge against the fake coordinator: the agent is paused (its task stopped,
// its activity polled until idle), the sign-in is continued with the chat
// handoff, and the setup is cancelled; refused paths never leave the program.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';

// The sign-in's only route is the relay: its tenant base is the proxy path.
const T = '/v1/cells/proxy';

describe('a connection setup from the page', () => {
  let coordinator, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const sent = async (filter) => (await coordinator.requests()).filter(filter);

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-setup-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('pauses, continues and cancels an account setup', async () => {
    await coordinator.script([
      { method: 'POST', path: `${T}/a/scout/`, body: { jsonrpc: '2.0', id: '1', result: { id: 'task-1', status: { state: 'canceled' } } } },
      { method: 'GET', path: `${T}/fleet/agents/scout/introspect/activity`, body: { active_tasks: 0 } },
      { method: 'GET', path: `${T}/fleet/agents/scout/workplace/accounts`, body: { accounts: [{ provider: 'slack', state: 'connecting', can_continue: true, attempt_id: 'at-9' }] } },
      { method: 'POST', path: `${T}/fleet/agents/scout/connections/slack/continue`, body: { ok: true } },
      { method: 'POST', path: `${T}/fleet/agents/scout/workplace/accounts/slack/cancel`, body: { cancelled: true } },
    ]);

    // Pause: stop the running task, then see the agent idle.
    const cancelled = await call('cancel_connection_task', { agentName: 'scout', taskId: 'task-1' });
    assert.equal(cancelled.status, 200, JSON.stringify(cancelled.value));
    assert.equal(cancelled.value, null);
    const idle = await call('connection_request', { path: '/fleet/agents/scout/introspect/activity', method: 'GET', body: null });
    assert.deepEqual(idle.value, { active_tasks: 0 });

    // Continue the running attempt with the chat handoff.
    const status = await call('connection_request', { path: '/fleet/agents/scout/workplace/accounts', method: 'GET', body: null });
    assert.equal(status.value.accounts[0].attempt_id, 'at-9');
    const cont = await call('connection_request', {
      path: '/fleet/agents/scout/connections/slack/continue',
      method: 'POST',
      body: { chat_handoff: true, attempt_id: 'at-9' },
    });
    assert.equal(cont.status, 200, JSON.stringify(cont.value));

    // Cancel the attempt.
    const cancel = await call('connection_request', {
      path: '/fleet/agents/scout/workplace/accounts/slack/cancel',
      method: 'POST',
      body: { attempt_id: 'at-9' },
    });
    assert.deepEqual(cancel.value, { cancelled: true });

    const stop = (await sent((r) => r.path === `${T}/a/scout/`))[0];
    const rpc = JSON.parse(stop.body);
    assert.equal(rpc.method, 'tasks/cancel');
    assert.deepEqual(rpc.params, { id: 'task-1' });
    assert.match(stop.headers.authorization, /^Bearer \S/);
    const posted = await sent((r) => r.method === 'POST' && r.path.startsWith(`${T}/fleet/`));
    assert.deepEqual(
      posted.map((r) => [r.path, JSON.parse(r.body)]),
      [
        [`${T}/fleet/agents/scout/connections/slack/continue`, { attempt_id: 'at-9', chat_handoff: true }],
        [`${T}/fleet/agents/scout/workplace/accounts/slack/cancel`, { attempt_id: 'at-9' }],
      ],
    );
  });

  it('fails a cancel answered 2xx with an error member', async () => {
    await coordinator.script({ method: 'POST', path: `${T}/a/quill/`, body: { jsonrpc: '2.0', id: '1', error: { code: -32001, message: 'not found' } } });
    const answer = await call('cancel_connection_task', { agentName: 'quill', taskId: 't' });
    assert.notEqual(answer.status, 200);
    assert.equal(answer.value, 'The Agent has not confirmed a pause');
  });

  it('refuses paths off the allow-list before any request', async () => {
    const before = (await coordinator.requests()).length;
    for (const [path, method] of [
      ['/fleet/agents/scout/google/', 'GET'],
      ['/fleet/agents/scout/google', 'get'],
      ['/fleet/agents/scout/vault', 'GET'],
      ['/me/agents/scout/setup-status?context_id=a&x=1', 'GET'],
      ['/me/connections/Slack/guide', 'POST'],
    ]) {
      const answer = await call('connection_request', { path, method, body: null });
      assert.equal(answer.value, 'Unsupported connection setup request', path);
    }
    const bad = await call('cancel_connection_task', { agentName: 'scout', taskId: '' });
    assert.equal(bad.value, 'Invalid setup task');
    assert.equal((await coordinator.requests()).length, before);
  });
});
