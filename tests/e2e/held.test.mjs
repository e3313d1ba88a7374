// A message typed while a reply runs, in the real window: the real A2A SDK
// peer offers no mid-task delivery, so the message is held in the composer
// as a chip, and once the running reply ends (here by Stop) it goes out as
// the next turn by itself.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { repoRoot } from '../support/env.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));

const view = () => {
  const root = document.querySelector('[data-testid="conversation"]');
  return {
    heading: root?.querySelector('h1')?.textContent ?? null,
    bodies: [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
      role: a.getAttribute('data-role'),
      text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    })),
    live: document.querySelector('[data-testid="live-turn"]')?.textContent ?? null,
    held: [...document.querySelectorAll('ul[aria-label="Held messages"] li')].map((li) => ({ status: li.getAttribute('data-status'), text: li.textContent })),
  };
};

describe('a message typed during a running reply', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let coordinator, peer, launched, session;
  const read = () => session.execute(`return (${view})()`);
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const type = async (text) => session.cmd('POST', `/element/${await element('textarea[aria-label="Message SDK Peer"]')}/value`, { text });
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([{ method: 'GET', path: '/v1/cells/proxy/me/agents', body: { agents: [] } }]);
    peer = await startPeer('tests/peers/a2a-peer/server.mjs');
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-held-' });
    ({ session } = launched);
    const connected = await call('connect', {
      url: peer.base,
      creds: { bearerToken: 'e2e-peer-token', clientId: '', clientSecret: '' },
      remember: true,
    });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    const savedUrl = (await call('list_saved_agents', {})).value[0].url;
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [savedUrl]);
    await until('the open conversation', (v) => v.heading === 'SDK Peer');
  });

  after(async () => {
    await launched?.stop();
    await peer?.stop();
    await coordinator?.stop();
  });

  it('is held while the reply runs and goes out when it ends', async () => {
    await type('slow\uE007');
    await until('the reply to start ticking', (v) => (v.live && v.live.includes('tick') ? v : null));
    await type('markdown\uE007');
    const holding = await until('the held chip', (v) => (v.held.length === 1 ? v : null));
    assert.equal(holding.held[0].status, 'queued');
    assert.match(holding.held[0].text, /markdown/);
    assert.ok(!holding.bodies.some((b) => b.role === 'user' && b.text === 'markdown'), 'not sent yet');

    await session.cmd('POST', `/element/${await element('button[title="Stop"]')}/click`, {});
    const drained = await until('the held message answered', (v) => {
      const at = v.bodies.findIndex((b) => b.role === 'user' && b.text === 'markdown');
      return at >= 0 && v.held.length === 0 && !v.live && v.bodies.slice(at + 1).some((b) => b.role === 'agent' && b.text.includes('Done.')) ? v : null;
    });
    assert.equal(drained.bodies.filter((b) => b.role === 'user' && b.text === 'markdown').length, 1, 'sent once');
    const requests = await (await fetch(new URL('/__requests', peer.base))).json();
    assert.ok(requests.some((r) => r.method === 'tasks/cancel'), JSON.stringify(requests));
  });
});
