// Connecting to an agent from the program's own page, through the bridge the
// page uses: a real agent built on the reference A2A SDK is previewed,
// connected and remembered, pinged, forgotten and disconnected; the same SDK
// asking for a bearer token is connected with it, and served without its
// compatibility layer is refused in words; VoltAgent's A2A server, which
// names no kind in its updates, answers a streamed turn at once; and an
// address that answers nothing leaves no session and no saved agent behind.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { repoRoot } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));
const voltInstalled = existsSync(join(repoRoot, 'tests/peers/voltagent-peer/node_modules/@voltagent/a2a-server'));

describe('conversation commands from the page', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let peer, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);

  before(async () => {
    peer = await startPeer('tests/peers/a2a-peer/server.mjs');
    launched = await launchProgram({ xdgPrefix: 'quillon-conv-', keyring: true });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await peer?.stop();
  });

  it('previews, connects, remembers, pings, forgets and disconnects an agent', async () => {
    const preview = await call('preview_agent', { url: peer.base });
    assert.equal(preview.status, 200, JSON.stringify(preview.value));
    assert.equal(preview.value.card.name, 'SDK Peer');

    const connected = await call('connect', {
      url: peer.base,
      creds: { bearerToken: '', clientId: '', clientSecret: '' },
      remember: true,
    });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
    assert.equal((await call('ping_agent', { agentId: peer.base })).status, 200);

    const saved = await call('list_saved_agents', {});
    assert.equal(saved.status, 200);
    assert.deepEqual(
      saved.value.map((a) => a.url),
      [peer.base],
    );

    assert.equal((await call('forget_agent', { url: peer.base })).status, 200);
    assert.deepEqual((await call('list_saved_agents', {})).value, []);
    assert.equal((await call('disconnect', { agentId: peer.base })).status, 200);
  });

  it('connects to the SDK’s bearer card with the token it asks for', async () => {
    const guarded = await startPeer('tests/peers/a2a-peer/server.mjs', ['--bearer', 'peer-token']);
    try {
      const preview = await call('preview_agent', { url: guarded.base });
      assert.equal(preview.status, 200, JSON.stringify(preview.value));
      assert.deepEqual(preview.value.auth, { kind: 'bearer' });
      const connected = await call('connect', {
        url: guarded.base,
        creds: { bearerToken: 'peer-token', clientId: '', clientSecret: '' },
        remember: false,
      });
      assert.equal(connected.status, 200, JSON.stringify(connected.value));
      assert.equal((await call('disconnect', { agentId: guarded.base })).status, 200);
    } finally {
      await guarded.stop();
    }
  });

  it('an agent that speaks only a newer protocol is refused in words', async () => {
    const newer = await startPeer('tests/peers/a2a-peer/server.mjs', ['--protocol', 'current', '--name', 'Nova']);
    try {
      const failed = await call('connect', { url: newer.base, creds: {}, remember: true });
      assert.notEqual(failed.status, 200);
      assert.equal(failed.value, 'Nova speaks A2A 1.0, and this version of Quillon talks A2A 0.3 only. Ask whoever runs the agent to switch on its A2A 0.3 support.');
      assert.deepEqual((await call('list_saved_agents', {})).value, []);
    } finally {
      await newer.stop();
    }
  });

  it('VoltAgent’s server answers a streamed turn at once, its records read by their shape', { skip: !voltInstalled && 'voltagent peer not installed' }, async () => {
    const volt = await startPeer('tests/peers/voltagent-peer/server.mjs');
    const agentId = `${volt.base}/.well-known/scripted/agent-card.json`;
    try {
      const connected = await call('connect', { url: agentId, creds: {}, remember: false });
      assert.equal(connected.status, 200, JSON.stringify(connected.value));
      assert.equal(connected.value.card.name, 'scripted');
      const sent = await call('send_message_stream', { agentId, text: 'story', attachments: [], contextId: null, deviceId: null, locale: null, originMessageId: null, voiceContext: null });
      assert.equal(sent.status, 200, JSON.stringify(sent.value));
      assert.equal(sent.value.state, 'completed');
      assert.equal(sent.value.text, 'Once upon a time.');
      assert.equal(sent.value.delivery_interrupted, false);
      const calls = (await volt.json('/__requests')).map((r) => r.rpc).filter((m) => m);
      assert.deepEqual(calls, ['message/stream']);
      assert.equal((await call('disconnect', { agentId })).status, 200);
    } finally {
      await volt.stop();
    }
  });

  it('a connect to an address that answers nothing leaves nothing behind', async () => {
    const gone = 'http://127.0.0.1:9/';
    const failed = await call('connect', { url: gone, creds: {}, remember: true });
    assert.notEqual(failed.status, 200);
    assert.equal(typeof failed.value, 'string');
    assert.deepEqual((await call('list_saved_agents', {})).value, []);
    const unknown = await call('set_context', { agentId: gone });
    assert.notEqual(unknown.status, 200, 'a failed connect registered a session');
  });
});
