// The fleet commands as the page meets them: an agent connected through the
// page bridge, a secret stored in its vault (sent to the fake agent and
// nowhere else), and an activity read, all through the bridge the program
// installs in its own page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateBus, privateXdg, program, repoRoot, runEnv } from '../support/env.mjs';
import { Driver } from '../support/webdriver.mjs';

// tests/peers/fake-agent.mjs on a free port of 127.0.0.1.
async function startFakeAgent() {
  const child = spawn(process.execPath, [join(repoRoot, 'tests', 'peers', 'fake-agent.mjs')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolvePort, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolvePort(JSON.parse(out.slice(0, nl)).port);
    });
    child.once('exit', (code) => reject(new Error(`fake agent exited with ${code}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  const control = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`fake agent ${path}: ${r.status}`);
    return r.json();
  };
  return {
    base,
    script: (rule) => control('POST', '/__script', rule),
    requests: () => control('GET', '/__requests'),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// One command through the page's own bridge (the isolated-world events).
const bridgeCall = `
  const [cmd, args, done] = arguments;
  const id = 'fleet-' + Math.random();
  const onAnswer = (e) => {
    if (!String(e.detail).startsWith(id + '\\n')) return;
    document.removeEventListener('quillon:answer', onAnswer);
    done(JSON.parse(e.detail.slice(id.length + 1)));
  };
  document.addEventListener('quillon:answer', onAnswer);
  const call = new CustomEvent('quillon:call', { detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args), cancelable: true });
  if (document.dispatchEvent(call)) done({ error: 'no bridge' });`;

const SECRET = 'e2e-hunter2-secret';

describe('fleet commands from the page', () => {
  let xdg, bus, driver, session, agent;
  const call = async (cmd, args) => {
    const answer = await session.executeAsync(bridgeCall, [cmd, args]);
    if (answer.error) throw new Error(`${cmd}: ${answer.error}`);
    return answer;
  };

  before(async () => {
    xdg = privateXdg('quillon-fleet-');
    agent = await startFakeAgent();
    bus = await privateBus(runEnv(xdg), { keyring: true });
    driver = await Driver.start(runEnv(xdg, bus));
    session = await driver.session(program('quillon'), ['--automation']);
    await session.cmd('POST', '/timeouts', { script: 60000 });
    await agent.script({ method: 'POST', path: '/rpc/vault/store', body: { ok: true } });
    await agent.script({ method: 'GET', path: '/rpc/usage', body: { tokens: 7 } });
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    await agent?.stop();
    xdg?.cleanup();
  });

  it('stores a secret in the connected agent vault and reads its usage', async () => {
    const connected = await call('connect', { url: agent.base, creds: {}, remember: false });
    assert.equal(connected.status, 200, JSON.stringify(connected.json));

    const stored = await call('vault_store_secret', { agentId: agent.base, label: ' home ', value: SECRET });
    assert.equal(stored.status, 200, JSON.stringify(stored.json));
    assert.equal(stored.json, '{"ok":true}');
    const sent = (await agent.requests()).filter((r) => r.path === '/rpc/vault/store');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].method, 'POST');
    assert.deepEqual(JSON.parse(sent[0].body), { label: 'home', value: SECRET });

    const usage = await call('agent_usage', { agentId: agent.base });
    assert.equal(usage.status, 200);
    assert.equal(usage.json, '{"tokens":7}');
  });

  it('keeps the secret out of a refusal the page sees', async () => {
    await agent.script({ method: 'POST', path: '/rpc/vault/store', status: 500, body: `echo ${SECRET}` });
    const refused = await call('vault_store_secret', { agentId: agent.base, label: 'home', value: SECRET });
    assert.equal(refused.status, 400);
    assert.equal(refused.json, `POST ${agent.base}/rpc/vault/store: HTTP 500 Internal Server Error`);
    const missing = await call('vault_store_secret', { agentId: 'nobody', label: 'home', value: SECRET });
    assert.equal(missing.json, 'Not connected to nobody.');
  });
});
