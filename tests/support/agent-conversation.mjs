// A signed-in program with an agent peer saved and its conversation open:
// what the chat suites start from, with the real A2A SDK peer unless told
// another. `view` is a page function whose result `read` and `until`
// return; it must give the conversation's `heading`.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { callThroughBridge } from './bridge.mjs';
import { repoRoot } from './env.mjs';
import { launchAgainst } from './launch.mjs';
import { startPeer } from './peers.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from './signin.mjs';
import { waitFor } from './webdriver.mjs';

export const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));

/**
 * `peerScript` runs the agent, which answers at its base plus `agentPath`,
 * with `bearerToken` if it asks for one, and is named `name` on its card.
 * `until` waits `timeoutMs` unless a call says otherwise.
 */
export async function openAgentConversation({
  xdgPrefix,
  view,
  peerScript = 'tests/peers/a2a-peer/server.mjs',
  agentPath = '',
  bearerToken = 'e2e-peer-token',
  name = 'SDK Peer',
  timeoutMs: defaultTimeoutMs = 30000,
}) {
  const parts = {};
  const stop = async () => {
    await parts.launched?.stop();
    await parts.peer?.stop();
    await parts.coordinator?.stop();
  };
  let session;
  const read = () => session.execute(`return (${view})()`);
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const type = async (text) => session.cmd('POST', `/element/${await element(`textarea[aria-label="Message ${name}"]`)}/value`, { text });
  const until = (what, probe, timeoutMs = defaultTimeoutMs) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)?.slice(0, 2000)}`);
    });
  };
  try {
    const coordinator = (parts.coordinator = await startFakeCoordinator());
    await scriptSignIn(coordinator);
    await coordinator.script([{ method: 'GET', path: '/v1/cells/proxy/me/agents', body: { agents: [] } }]);
    const peer = (parts.peer = await startPeer(peerScript));
    parts.launched = await launchAgainst(coordinator, { xdgPrefix });
    ({ session } = parts.launched);
    const connected = await call('connect', {
      url: `${peer.base}${agentPath}`,
      creds: { bearerToken, clientId: '', clientSecret: '' },
      remember: true,
    });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    const savedUrl = (await call('list_saved_agents', {})).value[0].url;
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [savedUrl]);
    await until('the open conversation', (v) => v.heading === name);
    return { session, coordinator, peer, launched: parts.launched, savedUrl, read, call, element, type, until, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
