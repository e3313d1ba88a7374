// The signed-in first screen in the real window: the sidebar lists the
// workspace roster the fake coordinator scripts and the agent saved by URL,
// the roster's agents are warmed, the last used agent opens by itself, and
// (once the streamed send is built) a reply from the real A2A SDK peer
// streams into the page.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { artifactsDir, repoRoot } from '../support/env.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));

// The sidebar and the open conversation as a user sees them.
const view = () => ({
  rows: [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => ({
    id: b.getAttribute('data-agent-id'),
    label: b.getAttribute('aria-label'),
    overflows: b.scrollWidth > b.clientWidth + 1,
  })),
  heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
  transcript: [...document.querySelectorAll('[data-testid="transcript"] [data-role]:not([data-live])')].map((el) =>
    (el.querySelector('[data-testid="message-body"]') ?? el).textContent.trim(),
  ),
  listScrollsSideways: (() => {
    const list = document.querySelector('nav[aria-label="Agents"]');
    return !!list && list.scrollWidth > list.clientWidth + 1;
  })(),
});

describe('the roster in the sidebar', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let coordinator, peer, launched, session, savedUrl;
  const read = () => session.execute(`return (${view})()`);
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const longName = `Quill ${'the Remarkably Long Named '.repeat(3)}Agent`;

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([
      {
        // The sign-in's only route is the relay, whose tenant base is the proxy path.
        method: 'GET',
        path: '/v1/cells/proxy/me/agents',
        body: {
          agents: [
            { name: 'scout', display_name: 'Scout', online: true },
            { name: 'quill', display_name: longName, online: false },
          ],
        },
      },
    ]);
    peer = await startPeer('tests/peers/a2a-peer/server.mjs');
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-roster-' });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await peer?.stop();
    await coordinator?.stop();
  });

  it('lists the fleet and the saved agent, warms the roster and opens the last used agent', async () => {
    // The SDK peer, saved with a token of its own so that opening it does
    // not go through the workspace.
    const connected = await call('connect', {
      url: peer.base,
      creds: { bearerToken: 'e2e-peer-token', clientId: '', clientSecret: '' },
      remember: true,
    });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    savedUrl = (await call('list_saved_agents', {})).value[0].url;
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [savedUrl]);

    let last;
    const shown = await waitFor('three agents and the open conversation', async () => {
      const v = (last = await read());
      return v.rows.length === 3 && v.heading ? v : null;
    }).catch(async (error) => {
      const roster = await call('list_my_agents', {});
      throw new Error(`${error.message}: ${JSON.stringify(last)} ${JSON.stringify(roster)} ${JSON.stringify(await call('coordinator_status', {}))}`);
    });
    const fleet = (name) => `${coordinator.base}/v1/cells/proxy/a/${name}/`;
    assert.deepEqual(
      shown.rows.map((r) => r.id),
      [fleet('quill'), fleet('scout'), savedUrl],
    );
    assert.match(shown.rows[0].label, new RegExp(`^${longName}, Offline$`));
    assert.match(shown.rows[2].label, /, (Connected by URL|Free|Connecting)$/);
    assert.equal(shown.heading, 'SDK Peer');
    // A long name is cut, not scrolled to.
    assert.equal(shown.listScrollsSideways, false);

    await waitFor('the roster warm-ups', async () => {
      const warm = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path.endsWith('/warm-intents'));
      return warm.length >= 2 ? warm : null;
    });
    const warm = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path.endsWith('/warm-intents'));
    assert.deepEqual([...new Set(warm.map((r) => r.path))].sort(), ['/v1/cells/proxy/me/agents/quill/warm-intents', '/v1/cells/proxy/me/agents/scout/warm-intents']);
    assert.deepEqual(JSON.parse(warm[0].body), { reason: 'roster', surface: 'agent' });
  });

  it('streams a reply from the SDK peer into the open conversation', async (t) => {
    const probe = await call('send_message_stream', {});
    if (typeof probe.value === 'string' && /unknown command|not found|not allowed|no such command/i.test(probe.value)) {
      t.skip('send_message_stream is not in this build yet');
      return;
    }
    const box = await session.cmd('POST', '/element', { using: 'css selector', value: 'textarea[aria-label^="Message"]' });
    const id = Object.values(box)[0];
    // Typed, then sent with the Enter key (WebDriver's code point for it).
    // "story" makes the peer stream its reply in three chunks between statuses.
    await session.cmd('POST', `/element/${id}/value`, { text: 'story\uE007' });
    let last;
    const done = await waitFor(
      'the echoed reply',
      async () => {
        const v = (last = await read());
        return v.transcript.includes('Once upon a time.') ? v : null;
      },
      { timeoutMs: 30000 },
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
    assert.deepEqual(done.transcript, ['story', 'Once upon a time.']);
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    const png = await session.screenshot();
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'roster-conversation.png'), png);
  });
});
