// A connection setup in the real window: a workspace agent's streamed reply
// says its Google Workspace account is missing, the help card under it
// starts the setup, the setup card and bar take over the conversation, the
// composer's Stop pauses the agent through the setup's own cancel (never the
// chat's), the status poll against the fake coordinator sees the account
// connected, and Finish setup closes it into the setup history.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir } from '../support/env.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';

const P = '/v1/cells/proxy';
const AGENT = `${P}/a/scout/`;
const CONTEXT = 'ctx-setup-1';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// One A2A stream frame as the agent gateway sends it.
const frame = (result) => `data: ${JSON.stringify({ jsonrpc: '2.0', id: '1', result })}\n\n`;
const sse = { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' };

// What the user sees of the conversation and the setup.
const view = () => {
  const card = document.getElementById('connection-setup');
  const bar = document.querySelector('[role="region"][aria-label="Setup controls"]');
  const buttons = (root) => (root ? [...root.querySelectorAll('button')].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled })) : []);
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    card: card
      ? {
          title: card.querySelector('h3')?.textContent ?? null,
          status: card.querySelector('[role="status"]')?.textContent ?? null,
          steps: [...card.querySelectorAll('ol[aria-label="Setup steps"] li')].map((li) => ({
            text: li.textContent,
            current: li.getAttribute('aria-current') === 'step',
          })),
          text: card.innerText,
          alert: card.querySelector('[role="alert"]')?.textContent ?? null,
          buttons: buttons(card),
          // A turn of the transcript, after every message in it.
          lastTurn:
            !!card.closest('[data-testid="transcript"]') &&
            [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].every((a) => a.compareDocumentPosition(card) & Node.DOCUMENT_POSITION_FOLLOWING),
        }
      : null,
    bar: bar ? { text: bar.innerText, buttons: buttons(bar) } : null,
    stop: !!document.querySelector('button[title="Stop"]'),
    computer: !!document.querySelector('[data-testid="workspace-tools"]'),
    help: document.body.innerText.includes('I can help you connect Google Workspace here, one step at a time.'),
  };
};

describe('a connection setup in the window', () => {
  let coordinator, launched, session, agentId;
  const read = () => session.execute(`return (${view})()`);
  const requests = () => coordinator.requests();
  const sent = async (method, path) => (await requests()).filter((r) => r.method === method && r.path === path);
  const find = async (using, value) => Object.values(await session.cmd('POST', '/element', { using, value }))[0];
  const button = (label, within = '') => find('xpath', `${within}//button[normalize-space(.)="${label}" or @aria-label="${label}" or @title="${label}"]`);
  const click = async (id) => session.cmd('POST', `/element/${id}/click`, {});
  // The commands the page sent through its bridge since the last reload.
  const pageCalls = () => session.execute('return window.__e2eCalls ?? []');
  const dump = async (error, last) => {
    const shown = await session.execute('return document.body.innerText').catch(() => '(no page)');
    const paths = (await requests()).map((r) => `${r.method} ${r.path}${r.query ?? ''}`);
    const calls = await pageCalls().catch(() => []);
    return new Error(
      `${error.message}\n--- last view ---\n${JSON.stringify(last)}\n--- page ---\n${shown}\n--- requests ---\n${paths.join('\n')}\n--- page calls ---\n${calls.map((c) => c.cmd).join(' ')}`,
    );
  };
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch(async (error) => {
      throw await dump(error, last);
    });
  };
  const request = (what, filter, timeoutMs = 30000) =>
    waitFor(what, async () => (await requests()).find(filter), { timeoutMs }).catch(async (error) => {
      throw await dump(error);
    });

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    agentId = `${coordinator.base}${AGENT}`;
    const card = workspaceAgentCard(agentId);
    const googleStatus = {
      id: 'google-workspace',
      label: 'Google Workspace',
      primary_state: 'not_connected',
      action: { kind: 'open_settings', surface: 'communication_accounts', caller_can_act: true },
    };
    await coordinator.script([
      { method: 'GET', path: `${P}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${AGENT}.well-known/agent-card.json`, body: card },
      { method: 'GET', path: `${AGENT}timeline`, body: { messages: [], has_more: false, latest_context_id: CONTEXT } },
      { method: 'GET', path: `${P}/fleet/agents/scout/capabilities`, body: { capabilities: [googleStatus] } },
      { method: 'GET', path: `${P}/fleet/agents/scout/google`, body: { state: 'disconnected' } },
      { method: 'GET', path: `${P}/fleet/agents/scout/introspect/activity`, body: { active_tasks: 0 } },
      {
        method: 'GET',
        path: `${P}/me/agents/scout/setup-status`,
        body: { available: true, paused: false, provider: 'google', kind: 'account', mode: 'assist', human_controlling: false },
      },
      { method: 'POST', path: `${P}/fleet/agents/scout/google/connect`, body: { ok: true, attempt_id: 'at-1' } },
      { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
      // The first question: a short reply whose message carries the missing ability.
      {
        method: 'POST',
        path: AGENT,
        body_includes: 'Check my calendar',
        times: 1,
        headers: sse,
        chunks: [
          { data: frame({ kind: 'task', id: 'task-ask', contextId: CONTEXT, status: { state: 'working' } }) },
          {
            delay_ms: 100,
            data: frame({
              kind: 'message',
              messageId: 'm-ask',
              role: 'agent',
              taskId: 'task-ask',
              contextId: CONTEXT,
              parts: [
                { kind: 'text', text: 'I need access to your Google Workspace before I can read the calendar.' },
                { kind: 'data', data: { kind: 'capability_help', capability_id: 'google-workspace' } },
              ],
            }),
          },
          { data: frame({ kind: 'status-update', taskId: 'task-ask', contextId: CONTEXT, status: { state: 'completed' }, final: true }) },
        ],
      },
      // The setup card's request: the agent works on it for a long while, so
      // its task is the one a pause must stop.
      {
        method: 'POST',
        path: AGENT,
        body_includes: 'Setup card: ',
        times: 1,
        headers: sse,
        chunks: [
          { data: frame({ kind: 'task', id: 'task-setup', contextId: CONTEXT, status: { state: 'working' } }) },
          {
            delay_ms: 100,
            data: frame({
              kind: 'artifact-update',
              taskId: 'task-setup',
              contextId: CONTEXT,
              artifact: { artifactId: 'response', name: 'response', parts: [{ kind: 'text', text: 'Opening the Google sign-in page' }] },
              append: false,
            }),
          },
          { delay_ms: 90000, data: frame({ kind: 'status-update', taskId: 'task-setup', contextId: CONTEXT, status: { state: 'canceled' }, final: true }) },
        ],
      },
      { method: 'POST', path: AGENT, body_includes: '"tasks/cancel"', body: { jsonrpc: '2.0', id: '1', result: { id: 'task-setup', status: { state: 'canceled' } } } },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-setup-window-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [agentId]);
    await until('the open conversation', (v) => v.heading === 'Scout');
    // Listens, without answering, to the commands the page sends its bridge.
    await session.execute(`
      window.__e2eCalls = [];
      document.addEventListener('quillon:call', (e) => {
        const [, cmd, args] = String(e.detail).split('\\n');
        window.__e2eCalls.push({ cmd, args: JSON.parse(args || 'null') });
      }, true);`);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('shows the help card under the reply that lacks the account', async () => {
    const input = await find('css selector', 'textarea[aria-label="Message Scout"]');
    await session.cmd('POST', `/element/${input}/value`, { text: 'Check my calendar for tomorrow\uE007' });
    await waitFor('the help card', async () => session.execute('return document.body.innerText.includes("I can help you connect Google Workspace here, one step at a time.")')).catch(
      async (e) => {
        throw await dump(e);
      },
    );
    const reads = await sent('GET', `${P}/fleet/agents/scout/capabilities`);
    assert.ok(reads.length >= 1);
    assert.equal((await read()).card, null, 'no setup before the user asks for one');
  });

  it('starts the setup from the help card: card, bar and the first steps on the coordinator', async () => {
    await click(await button('Connect Google Workspace together'));
    // The card runs its first step on its own: pause (nothing to stop), read,
    // sign in with the chat handoff, then tell the agent.
    const started = await until('the running setup', (v) =>
      v.card?.status === 'Preparing your shared screen…' && v.stop && v.card.buttons.some((b) => b.text === 'Pause' && !b.disabled) ? v : null,
    );
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'setup-window-running.png'), await session.screenshot());
    assert.equal(started.card.title, 'Connect Google Workspace');
    assert.ok(started.computer, 'continuing shows the agent’s computer');
    assert.ok(started.card.lastTurn, 'the card is the transcript’s last turn');
    assert.equal(started.help, false, 'the help card gives way to the open setup');
    assert.deepEqual(
      started.card.steps.map((s) => s.text),
      ['Sign in', 'Allow access', 'Connected'],
    );
    assert.equal(
      started.card.steps.findIndex((s) => s.current),
      0,
    );
    assert.match(started.card.text, /Stay in this conversation\. We’ll work through the next step on the shared screen\./);
    assert.match(started.card.text, /Pause keeps setup for later\. Cancel ends setup and keeps your conversation\./);
    assert.ok(
      started.card.buttons.some((b) => b.text === 'Pause' && !b.disabled),
      JSON.stringify(started.card.buttons),
    );
    assert.ok(started.card.buttons.some((b) => b.text === 'Take control'));
    assert.equal(started.bar.text.split('\n')[0].trim(), 'Google Workspace setup · Working on the next step');
    assert.deepEqual(
      started.bar.buttons.map((b) => b.text),
      ['Google Workspace setup · Working on the next step', 'Pause', 'Cancel setup'],
    );

    const [connect] = await sent('POST', `${P}/fleet/agents/scout/google/connect`);
    assert.deepEqual(JSON.parse(connect.body), { chat_handoff: true });
    const asked = (await sent('POST', AGENT)).map((r) => JSON.parse(r.body)).find((b) => JSON.stringify(b).includes('Setup card: '));
    assert.equal(asked.method, 'message/stream');
    const text = asked.params.message.parts
      .filter((p) => p.kind === 'text')
      .map((p) => p.text)
      .join('');
    assert.equal(text, 'Setup card: Help me connect Google Workspace. Prepare the setup screen first, and wait for it to connect before guiding sign-in.');
    // The presence carried the running setup.
    const setups = (await sent('POST', `${P}/me/presence`)).map((r) => JSON.parse(r.body)).filter((b) => b.setup);
    const resumed = setups.find((b) => b.setup.paused === false && b.view === 'desktop');
    assert.ok(resumed, JSON.stringify(setups));
    assert.equal(resumed.agent, 'scout');
    assert.equal(resumed.context_id, CONTEXT);
    assert.equal(resumed.view, 'desktop');
    assert.deepEqual(
      { ...resumed.setup, window_id: 0, interaction_seq: 0 },
      { provider: 'google', kind: 'account', mode: 'assist', paused: false, screen_connected: false, human_controlling: false, window_id: 0, interaction_seq: 0 },
    );
    // The health check ran against the fake with this conversation's context.
    const health = await request('the setup health check', (r) => r.path === `${P}/me/agents/scout/setup-status`);
    assert.equal(health.query, `?context_id=${CONTEXT}`);
  });

  it('Stop pauses the agent through the setup’s cancel, never the chat’s', async () => {
    // Continue docked the agent's computer beside the chat; the composer stays in reach.
    assert.equal(await session.execute('return document.querySelector(\'[data-testid="workspace-tools"]\')?.dataset.mode'), 'dock');
    const before = (await requests()).length;
    await click(await button('Stop'));
    const paused = await until('the paused setup', (v) =>
      v.card?.status === 'Paused · continue whenever you’re ready' && v.bar?.buttons.some((b) => b.text === 'Continue setup') ? v : null,
    );
    assert.equal(paused.bar.text.split('\n')[0].trim(), 'Google Workspace setup · Paused');
    assert.equal(paused.card.alert, null);

    const cancels = (await requests()).slice(before).filter((r) => r.method === 'POST' && r.path === AGENT);
    assert.equal(cancels.length, 1, JSON.stringify(cancels.map((r) => r.body)));
    const rpc = JSON.parse(cancels[0].body);
    assert.equal(rpc.jsonrpc, '2.0');
    assert.equal(rpc.method, 'tasks/cancel');
    assert.deepEqual(rpc.params, { id: 'task-setup' });
    assert.match(rpc.id, UUID_V4);
    assert.match(cancels[0].headers.authorization, /^Bearer \S/);
    // Then the agent was seen idle.
    const idle = (await requests()).slice(before).filter((r) => r.path === `${P}/fleet/agents/scout/introspect/activity`);
    assert.ok(idle.length >= 1);

    const calls = await pageCalls();
    const names = calls.map((c) => c.cmd);
    assert.ok(!names.includes('cancel_task'), names.join(' '));
    assert.ok(!names.includes('cancel_remote_task'), names.join(' '));
    assert.deepEqual(
      calls.filter((c) => c.cmd === 'cancel_connection_task').map((c) => c.args),
      [{ agentName: 'scout', taskId: 'task-setup' }],
    );
    // The presence now reports the setup paused.
    const last = (await sent('POST', `${P}/me/presence`))
      .map((r) => JSON.parse(r.body))
      .filter((b) => b.setup)
      .at(-1);
    assert.equal(last.setup.paused, true);
    assert.equal(last.setup.human_controlling, false);
  });

  it('the status poll sees the account connected', async () => {
    await coordinator.script({ method: 'GET', path: `${P}/fleet/agents/scout/google`, body: { state: 'active', account_email: 'scout.agent@example.com' } });
    const connected = await until('the connected account', (v) => (v.card?.status === 'Connected and verified' ? v : null), 15000);
    assert.equal(connected.card.title, 'Google Workspace is connected ✓');
    assert.deepEqual(connected.card.steps, []);
    assert.match(connected.card.text, /scout\.agent@example\.com/);
    assert.ok(connected.card.buttons.some((b) => b.text === 'Check connection together'));
    assert.ok(connected.card.buttons.some((b) => b.text === 'Finish setup' && !b.disabled));
    writeFileSync(join(artifactsDir, 'setup-window-connected.png'), await session.screenshot());
  });

  it('Finish setup closes it into the history without a cancel request', async () => {
    const before = (await requests()).length;
    // The agent's computer stays docked beside the chat while the card is used.
    assert.equal(await session.execute('return document.querySelector(\'[data-testid="workspace-tools"]\')?.dataset.mode'), 'dock');
    await click(await button('Finish setup', '//*[@id="connection-setup"]'));
    await until('the setup to close', (v) => (!v.card && !v.bar ? v : null));
    await waitFor('the finished setup in the help card', async () => session.execute('return document.body.innerText.includes("Google Workspace setup finished")')).catch(async (e) => {
      throw await dump(e);
    });
    const later = (await requests()).slice(before);
    assert.deepEqual(
      later.filter((r) => r.path.endsWith('/cancel')),
      [],
    );
    const presence = later.filter((r) => r.path === `${P}/me/presence`).map((r) => JSON.parse(r.body));
    assert.ok(
      presence.some((b) => b.view === 'chat' && b.setup === null && b.agent === 'scout' && b.context_id === CONTEXT),
      `the presence goes back to the chat without a setup: ${JSON.stringify(presence)}`,
    );
    // The stored setup is gone and its history remembers the finished one.
    const stored = await session.execute('return Object.keys(sessionStorage).filter((k) => k.startsWith("corvane:setup:")).map((k) => [k, sessionStorage.getItem(k)])');
    assert.equal(stored.length, 1, JSON.stringify(stored));
    assert.ok(stored[0][0].endsWith(':history'));
    const history = JSON.parse(stored[0][1]);
    assert.equal(history.length, 1);
    assert.equal(history[0].outcome, 'finished');
    assert.deepEqual(history[0].target, { provider: 'google', kind: 'account' });
  });
});
