// The open conversation in the real window: a Markdown reply streamed by the
// real A2A SDK peer renders with its code block and its shared file, and
// Stop ends a running reply with the stopped line.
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

// The conversation as a user sees it.
const view = () => {
  const root = document.querySelector('[data-testid="conversation"]');
  const bodies = [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
    role: a.getAttribute('data-role'),
    text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    heading: a.querySelector('[data-testid="markdown"] h1')?.textContent ?? null,
    python: !!a.querySelector('pre code.language-python .hljs-keyword'),
    copy: a.querySelectorAll('button[aria-label="Copy code"]').length,
    files: [...a.querySelectorAll('[data-testid="file-card"]')].map((c) => c.textContent),
    stopped: a.textContent.includes('Response stopped. Progress so far is kept; send a message to continue.'),
    scripts: a.querySelectorAll('script, iframe').length,
    html: a.querySelector('[data-testid="message-body"]')?.innerHTML.slice(0, 400),
  }));
  const live = document.querySelector('[data-testid="live-turn"]');
  return {
    heading: root?.querySelector('h1')?.textContent ?? null,
    bodies,
    live: live ? live.textContent : null,
    stop: !!document.querySelector('button[title="Stop"], button[title="Stopping"]'),
  };
};

describe('the chat view', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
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
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-chat-' });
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

  it('renders a streamed Markdown reply with its code block and file card', async () => {
    await type('markdown\uE007');
    const done = await until('the Markdown reply', (v) => {
      const reply = v.bodies.find((b) => b.role === 'agent' && b.text.includes('Done.'));
      return reply && !v.live && reply.files.length && reply.heading ? reply : null;
    });
    assert.equal(done.heading, 'Plan', done.html);
    assert.equal(done.python, true, 'the python block is highlighted');
    assert.equal(done.copy, 1);
    assert.match(done.files[0], /notes\.txt/);
    assert.equal(done.scripts, 0);
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'chat-markdown.png'), await session.screenshot());
  });

  it('Stop ends a running reply with "Response stopped."', async () => {
    await type('slow\uE007');
    await until('the reply to start ticking', (v) => (v.live && v.live.includes('tick') && v.stop ? v : null));
    await session.cmd('POST', `/element/${await element('button[title="Stop"]')}/click`, {});
    const stopped = await until('the stopped reply', (v) => {
      const last = v.bodies[v.bodies.length - 1];
      return !v.live && last?.role === 'agent' && last.stopped ? last : null;
    });
    assert.match(stopped.text, /tick/);
    const requests = await (await fetch(new URL("/__requests", peer.base))).json();
    assert.ok(requests.some((r) => r.method === 'tasks/cancel'), JSON.stringify(requests));
    writeFileSync(join(artifactsDir, 'chat-stopped.png'), await session.screenshot());
  });
});
