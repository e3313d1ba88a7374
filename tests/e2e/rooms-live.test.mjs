// The live workspace in the running program: signed in against the fake
// coordinator, frames the coordinator pushes change what the page shows (an
// agent's unread badge grows with its messages and goes with a read mark,
// a turn running on another device shows as a live draft in the open
// conversation), and the page reports the user's presence and typing.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const rows = () => [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => ({ id: b.getAttribute('data-agent-id'), label: b.getAttribute('aria-label') }));
const draft = () => document.querySelector('[data-testid="mirror-turn"]')?.textContent ?? null;

describe('the live workspace', () => {
  let coordinator, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const push = async (frame) => {
    const r = await fetch(`${coordinator.base}/__stream/push`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ frame }),
    });
    assert.equal(r.status, 200);
    return (await r.json()).streams;
  };
  const open = async () => (await (await fetch(`${coordinator.base}/__stream/open`)).json()).streams;
  const labelOf = async (name) => (await session.execute(`return (${rows})()`)).find((r) => r.id.endsWith(`/a/${name}/`))?.label;
  const sent = async (suffix) => (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path.endsWith(suffix));

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    const agentBase = `${coordinator.base}/v1/cells/proxy/a/scout`;
    await coordinator.script([
      {
        method: 'GET',
        path: '/v1/cells/proxy/me/agents',
        body: {
          agents: [
            { name: 'scout', display_name: 'Scout', online: true },
            { name: 'quill', display_name: 'Quill', online: true },
          ],
        },
      },
      {
        method: 'GET',
        path: '/v1/cells/proxy/a/scout/.well-known/agent-card.json',
        body: {
          name: 'Scout',
          description: 'scouts',
          version: '1.0.0',
          protocolVersion: '0.3.0',
          url: `${agentBase}/rpc`,
          capabilities: { streaming: true },
          skills: [{ id: 'echo', name: 'Echo', tags: ['t'], examples: [] }],
          defaultInputModes: ['text/plain'],
        },
      },
      { method: 'POST', path: '/v1/cells/proxy/me/presence', body: { ok: true } },
      { method: 'POST', path: '/v1/cells/proxy/me/typing', body: { ok: true } },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-rooms-live-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // The sign-in ran through the bridge, behind the page's back: load it again.
    await session.execute('location.reload()');
    await waitFor('both agents in the sidebar', async () => (await session.execute(`return (${rows})()`)).length === 2).catch(async (error) => {
      const text = await session.execute('return document.body.innerText');
      const paths = (await coordinator.requests()).map((r) => `${r.method} ${r.path}`);
      throw new Error(`${error.message}: ${text} ${JSON.stringify(paths)}`);
    });
    // The page starts the stream by itself once signed in.
    await waitFor('the page to open the stream', async () => (await open()) === 1, { timeoutMs: 15000 });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('reports the main window’s presence once signed in', async () => {
    const reports = await waitFor('a presence report', async () => {
      const list = await sent('/me/presence');
      return list.length > 0 ? list : null;
    });
    const body = JSON.parse(reports[0].body);
    assert.deepEqual(Object.keys(body), ['agent', 'context_id', 'device_id', 'focused', 'platform', 'setup', 'view']);
    assert.equal(body.platform, 'linux');
    assert.equal(body.view, 'chat');
    assert.equal(body.setup, null);
    assert.match(body.device_id, /^[0-9a-f-]{36}$/);
  });

  it('counts an agent’s messages on its row and clears them with a read mark', async () => {
    assert.match(await labelOf('quill'), /^Quill, [^,]+$/);
    await push({ type: 'agent.message', from_agent: 'quill', body: 'Are you there?', id: 'm1', push_held: true });
    await waitFor('one unread', async () => /, 1 unread message$/.test((await labelOf('quill')) ?? ''));
    // The same reach-out once more, and one in a thread: each counts.
    await push({ type: 'agent.message', from_agent: 'quill', body: 'Are you there?', id: 'm1', push_held: true });
    await push({ type: 'agent.message', from_agent: 'quill', text: 'Update', in_thread: true, push_held: true });
    await waitFor('three unread', async () => /, 3 unread messages$/.test((await labelOf('quill')) ?? ''));
    // A message in a room counts for the room, not for an agent.
    await push({ type: 'agent.message', room_id: 'r1', from_agent: 'scout', body: 'In the room', push_held: true });
    await push({ type: 'chat.read', agent: `${coordinator.base}/v1/cells/proxy/a/quill/` });
    await waitFor('the badge to go', async () => /^Quill, [^,]+$/.test((await labelOf('quill')) ?? ''));
    assert.doesNotMatch(await labelOf('scout'), /unread/);
  });

  it('shows a turn running on another device as a live draft, and its final reply', async () => {
    const row = await session.cmd('POST', '/element', {
      using: 'css selector',
      value: `[data-testid="agent-row"][data-agent-id$="/a/scout/"]`,
    });
    await session.cmd('POST', `/element/${Object.values(row)[0]}/click`, {});
    await waitFor('the conversation to open', async () => session.execute("return !!document.querySelector('[data-testid=\"conversation\"]') && !!document.querySelector('textarea')"));
    const turn = { agent: 'scout', task_id: 'task-1', origin_device: 'another-device', origin_message_id: 'o1' };
    await push({ type: 'chat.turn.start', ...turn });
    await push({ type: 'chat.turn.delta', ...turn, seq: 1, delta: 'Drafting the ' });
    await push({ type: 'chat.turn.delta', ...turn, seq: 2, delta: 'plan' });
    // A stale delta changes nothing.
    await push({ type: 'chat.turn.delta', ...turn, seq: 2, delta: ' twice' });
    const shown = await waitFor('the live draft', async () => {
      const text = await session.execute(`return (${draft})()`);
      return text && text.includes('Drafting the plan') ? text : null;
    });
    assert.doesNotMatch(shown, /twice/);

    await push({ type: 'chat.turn.final', ...turn, text: 'Here is the plan.', state: 'completed', ts: Date.now() / 1000 });
    await waitFor('the draft to become the reply', async () =>
      session.execute(`return !document.querySelector('[data-testid="mirror-turn"]') && document.querySelector('[data-testid="transcript"]')?.textContent.includes('Here is the plan.')`),
    );
  });

  it('reports typing to the open agent and its end', async () => {
    const box = await session.cmd('POST', '/element', { using: 'css selector', value: 'textarea' });
    const id = Object.values(box)[0];
    await session.cmd('POST', `/element/${id}/value`, { text: 'hel' });
    await waitFor('typing true', async () => (await sent('/me/typing')).some((r) => JSON.parse(r.body).typing === true));
    await session.cmd('POST', `/element/${id}/value`, { text: '\uE003\uE003\uE003' });
    await waitFor('typing false', async () => (await sent('/me/typing')).some((r) => JSON.parse(r.body).typing === false));
    const first = JSON.parse((await sent('/me/typing'))[0].body);
    assert.equal(first.agent, 'scout');
    assert.deepEqual(Object.keys(first), ['agent', 'context_id', 'device_id', 'typing']);
  });

  it('refuses a coordinator answer that is no UTF-8 in words, and goes on answering', async () => {
    const bad = Buffer.from('{"t":"a\xff"}', 'latin1').toString('base64');
    await coordinator.script({ method: 'GET', path: '/v1/cells/proxy/me/archived-threads', times: 1, headers: { 'content-type': 'application/json' }, chunks: [{ data_b64: bad }] });
    assert.deepEqual(await call('list_archived_threads', {}), { status: 400, value: 'error decoding response body' });
    const refused = await call('me_presence', { deviceId: 'd', focused: true, setup: { provider: 'google' } });
    assert.equal(refused.status, 400);
  });

  it('lets a command of this area answer through the page bridge', async () => {
    const refused = await call('me_presence', { deviceId: 'd', focused: true, setup: { provider: 'google' } });
    assert.equal(refused.status, 400);
    assert.equal(refused.value, 'Invalid connection setup presence');
  });
});
