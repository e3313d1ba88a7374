// A conversation's history in the real window: opening a saved agent shows
// the latest page of its timeline, the page asks for it the way the agent
// pages (limit 40, version 2), and a refused first read is tried once more.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const transcript = () => ({
  heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
  messages: [...document.querySelectorAll('[data-testid="transcript"] [data-role]:not([data-live])')].map((el) => ({
    role: el.getAttribute('data-role'),
    text: (el.querySelector('[data-testid="message-body"]') ?? el).textContent.trim(),
  })),
});

describe('conversation history', () => {
  let agent, coordinator, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);

  before(async () => {
    agent = await startPeer('tests/peers/fake-agent.mjs');
    const now = Math.floor(Date.now() / 1000);
    const rules = [
      {
        method: 'GET',
        path: '/rpc/timeline',
        body: {
          messages: [
            { role: 'user', text: 'What did we plan?', ts: now - 120, id: 'h1', cursor: 'c1', origin_message_id: 'o1' },
            { role: 'assistant', text: 'A trip to the coast.', ts: now - 110, id: 'h2', cursor: 'c2', origin_message_id: 'o1' },
          ],
          has_more: true,
          older_cursor: 'c1',
          newer_cursor: 'c2',
          has_newer: false,
          version: 2,
          latest_context_id: 'ctx-history',
        },
      },
      // The first read is refused: the page must try once more.
      { method: 'GET', path: '/rpc/timeline', status: 503, body: 'busy', times: 1 },
    ];
    for (const rule of rules) {
      const r = await fetch(`${agent.base}/__script`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(rule) });
      assert.equal(r.status, 200);
    }
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([{ method: 'GET', path: '/v1/cells/proxy/me/agents', body: { agents: [] } }]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-history-' });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await agent?.stop();
    await coordinator?.stop();
  });

  it('opens the saved agent with the latest page of its history', async () => {
    const url = `${agent.base}/`;
    const connected = await call('connect', { url, creds: { bearerToken: 'tok-history', clientId: '', clientSecret: '' }, remember: true });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    const saved = (await call('list_saved_agents', {})).value[0].url;
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // A new start of the page: the saved agent is the one to open.
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [saved]);

    let last;
    const shown = await waitFor(
      'the history in the transcript',
      async () => {
        const v = (last = await session.execute(`return (${transcript})()`));
        return v.messages.length >= 2 ? v : null;
      },
      { timeoutMs: 30000 },
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    assert.deepEqual(shown.messages, [
      { role: 'user', text: 'What did we plan?' },
      { role: 'agent', text: 'A trip to the coast.' },
    ]);

    const requests = await agent.json('/__requests');
    const reads = requests.filter((r) => r.method === 'GET' && r.path === '/rpc/timeline');
    assert.ok(reads.length >= 2, JSON.stringify(reads));
    assert.equal(reads[0].query, '?limit=40&version=2');
    // The refused first read was tried again with the same request.
    assert.equal(reads[1].query, reads[0].query);
  });
});
