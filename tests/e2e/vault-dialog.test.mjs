// "Store a secret" as a user meets it in the open conversation: the chat
// view's menu opens the dialog, the label and value typed into it go to the
// fake agent's vault and nowhere into the transcript, and the dialog closes
// once the agent confirmed.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const SECRET = 'e2e-vault-dialog-hunter2';

// The parts of the window this test looks at.
const view = () => {
  const dialog = document.querySelector('[role="dialog"]');
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    menu: [...document.querySelectorAll('[role="menuitem"]')].map((el) => el.textContent.trim()),
    dialog: dialog ? (dialog.querySelector('h2')?.textContent ?? '') : null,
    alert: dialog?.querySelector('[role="alert"]')?.textContent ?? null,
    transcript: document.querySelector('[data-testid="transcript"]')?.textContent ?? '',
  };
};

describe('the store-a-secret dialog', () => {
  let coordinator, agent, launched, session;
  const read = () => session.execute(`return (${view})()`);
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const click = async (css) => session.cmd('POST', `/element/${await element(css)}/click`, {});
  const type = async (css, text) => session.cmd('POST', `/element/${await element(css)}/value`, { text });
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };
  const control = async (method, path, body) => {
    const r = await fetch(agent.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`fake agent ${path}: ${r.status}`);
    return r.json();
  };
  const vaultRequests = async () => (await control('GET', '/__requests')).filter((r) => r.path.endsWith('/vault/store'));

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([{ method: 'GET', path: '/v1/cells/proxy/me/agents', body: { agents: [] } }]);
    agent = await startPeer('tests/peers/fake-agent.mjs');
    await control('POST', '/__script', { method: 'POST', path: '/rpc/vault/store', body: { ok: true } });
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-vault-dialog-' });
    ({ session } = launched);
    // Saved with a token of its own, so that opening it does not go through the workspace.
    const connected = await call('connect', {
      url: agent.base,
      creds: { bearerToken: 'e2e-agent-token', clientId: '', clientSecret: '' },
      remember: true,
    });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    const savedUrl = (await call('list_saved_agents', {})).value[0].url;
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [savedUrl]);
    await until('the open conversation', (v) => v.heading === 'Fake Agent');
  });

  after(async () => {
    await launched?.stop();
    await agent?.stop();
    await coordinator?.stop();
  });

  it('stores a typed secret in the agent vault and closes', async () => {
    await click('button[aria-label="More for Fake Agent"]');
    await until('the conversation menu', (v) => v.menu.includes('Store a secret'));
    await session.execute(`[...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent.trim() === 'Store a secret').click();`);
    await until('the dialog', (v) => (v.dialog?.includes('Store a secret with Fake Agent') ? v : null));

    await type('[role="dialog"] input[placeholder="e.g. home server password"]', ' home server ');
    await type('[role="dialog"] input[type="password"]', SECRET);
    await session.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.includes('Store in vault')).click();`);

    const closed = await until('the dialog to close', (v) => (v.dialog === null ? v : null));
    const sent = await vaultRequests();
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.equal(sent[0].method, 'POST');
    assert.deepEqual(JSON.parse(sent[0].body), { label: 'home server', value: SECRET });
    assert.ok(!closed.transcript.includes(SECRET), 'the value never reaches the transcript');
  });

  it('keeps the dialog open with the refusal when the vault says no', async () => {
    await control('POST', '/__script', { method: 'POST', path: '/rpc/vault/store', body: { ok: false, error: 'vault is full' } });
    await click('button[aria-label="More for Fake Agent"]');
    await until('the conversation menu', (v) => v.menu.includes('Store a secret'));
    await session.execute(`[...document.querySelectorAll('[role="menuitem"]')].find((el) => el.textContent.trim() === 'Store a secret').click();`);
    await until('the dialog', (v) => v.dialog !== null);
    await type('[role="dialog"] input[placeholder="e.g. home server password"]', 'router');
    await type('[role="dialog"] input[type="password"]', SECRET);
    await session.execute(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.includes('Store in vault')).click();`);
    const refused = await until('the refusal', (v) => (v.alert ? v : null));
    assert.equal(refused.alert, 'vault is full');
    assert.ok(refused.dialog !== null, 'the dialog stays open');
    assert.equal((await vaultRequests()).length, 2);
  });
});
