// The user's turn from the program's own page, against a real agent built on
// the reference A2A SDK: a streamed reply reaches the page as ordered
// "a2a://stream" events, Stop ends a running task (the agent sees
// tasks/cancel), and a message sent during the task reaches it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { repoRoot } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { startPeer } from '../support/peers.mjs';
import { waitFor } from '../support/webdriver.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));

// In the page: every "a2a://stream" event is kept in arrival order, and
// calls can be started without waiting, their answers kept by name.
const pageSetup = `
  const done = arguments[arguments.length - 1];
  const q = window.__QUILLON__;
  window.__turns = { events: [], answers: {} };
  const previous = q.event;
  q.event = (name, payload) => {
    // Key order is read here: what WebDriver hands back keeps no order.
    if (name === 'a2a://stream') window.__turns.events.push({ ...payload, keys: Object.keys(payload) });
    else if (previous) previous(name, payload);
  };
  let next = 1;
  const pending = new Map();
  document.addEventListener('quillon:answer', (e) => {
    const cut = e.detail.indexOf('\\n');
    const settle = pending.get(e.detail.slice(0, cut));
    if (!settle) return;
    pending.delete(e.detail.slice(0, cut));
    settle(JSON.parse(e.detail.slice(cut + 1)));
  });
  window.__turns.start = (key, cmd, args) => {
    const id = 'turns-' + next++;
    pending.set(id, (answer) => {
      const json = answer.json;
      window.__turns.answers[key] = { ...answer, keys: json && typeof json === 'object' ? Object.keys(json) : null };
    });
    document.dispatchEvent(new CustomEvent('quillon:call', {
      detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args), cancelable: true,
    }));
  };
  window.__turns.start('listen', 'plugin:event|listen', { event: 'a2a://stream', handler: 770001 });
  const wait = () => (window.__turns.answers.listen ? done(window.__turns.answers.listen) : setTimeout(wait, 10));
  wait();`;

describe('a turn from the page', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let peer, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const start = (key, cmd, args) => session.execute('window.__turns.start(arguments[0], arguments[1], arguments[2])', [key, cmd, args]);
  const answer = (key) =>
    waitFor(`the answer to ${key}`, () => session.execute('return window.__turns.answers[arguments[0]] || null', [key]), {
      timeoutMs: 30000,
    });
  const eventsOf = (origin) => session.execute('return window.__turns.events.filter((e) => e.originMessageId === arguments[0])', [origin]);
  const requests = () => peer.json('/__requests');

  before(async () => {
    peer = await startPeer('tests/peers/a2a-peer/server.mjs');
    launched = await launchProgram({ xdgPrefix: 'quillon-turns-' });
    ({ session } = launched);
    const listening = await session.executeAsync(pageSetup);
    assert.equal(listening.status, 200, JSON.stringify(listening));
    const connected = await call('connect', { url: peer.base, creds: {}, remember: false });
    assert.equal(connected.status, 200, JSON.stringify(connected.value));
  });

  after(async () => {
    await launched?.stop();
    await peer?.stop();
  });

  it('streams a reply into the page as ordered events and resolves with its result', async () => {
    const origin = '0b6f7f0e-3c1d-4b55-9f4e-2d8a1c7e5a10';
    await start('story', 'send_message_stream', {
      agentId: peer.base,
      text: 'story',
      attachments: [],
      contextId: null,
      deviceId: 'dev-1',
      locale: 'en-GB',
      originMessageId: origin,
      voiceContext: null,
    });
    const answered = await answer('story');
    assert.equal(answered.status, 200, JSON.stringify(answered));
    const sent = { value: answered.json };
    assert.deepEqual(answered.keys, ['recovery_context_id', 'task_id', 'context_id', 'state', 'text', 'files', 'error', 'delivery_interrupted', 'provider_error', 'receipt']);
    assert.equal(sent.value.state, 'completed');
    assert.equal(sent.value.text, 'Once upon a time.');

    // Delivery is posted to the page after the answer may have been: wait
    // until the last event is in.
    // Chunks that arrive within one frame interval reach the page joined, so
    // the text is compared whole, in the order the agent sent it.
    const chunkText = (got) =>
      got
        .filter((e) => e.msg.type === 'chunk')
        .map((e) => e.msg.text)
        .join('');
    const events = await waitFor('the story', async () => {
      const got = await eventsOf(origin);
      return chunkText(got).endsWith('a time.') ? got : null;
    });
    assert.equal(chunkText(events), 'Once upon a time.');
    const statuses = events.filter((e) => e.msg.type === 'status').map((e) => e.msg.text);
    assert.deepEqual(statuses, ['Thinking', 'Still writing']);
    for (const e of events) {
      assert.equal(e.agentId, peer.base);
      assert.deepEqual(e.keys, e.taskId === undefined ? ['agentId', 'originMessageId', 'msg'] : ['agentId', 'originMessageId', 'taskId', 'msg']);
    }
    assert.ok(events.some((e) => e.taskId === sent.value.task_id));
  });

  it('Stop ends a running task, and the agent hears tasks/cancel', async () => {
    const origin = '5c1e8b7a-2f3d-4a6b-8c9d-0e1f2a3b4c5d';
    await start('slow', 'send_message_stream', { agentId: peer.base, text: 'slow', attachments: [], originMessageId: origin });
    const taskId = await waitFor('a tick of the running task', async () => {
      const got = await eventsOf(origin);
      return got.find((e) => e.taskId && e.msg.type === 'chunk')?.taskId ?? null;
    });
    const stopped = await call('cancel_task', { agentId: peer.base });
    assert.equal(stopped.status, 200, JSON.stringify(stopped.value));
    const result = await answer('slow');
    assert.equal(result.status, 200, JSON.stringify(result));
    assert.equal(result.json.state, 'canceled');
    assert.equal(result.json.task_id, taskId);
    const cancels = (await requests()).filter((r) => r.method === 'tasks/cancel');
    assert.deepEqual(
      cancels.map((r) => r.id),
      [taskId],
    );
    // Nothing is left running: a second stop finds nothing to do.
    assert.equal((await call('cancel_task', { agentId: peer.base })).status, 200);
    assert.equal((await requests()).filter((r) => r.method === 'tasks/cancel').length, 1);
  });

  it('a message sent during the task reaches the running task', async () => {
    const origin = '9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d';
    await start('slow2', 'send_message_stream', { agentId: peer.base, text: 'slow', attachments: [], originMessageId: origin });
    const taskId = await waitFor('the running task', async () => {
      const got = await eventsOf(origin);
      return got.find((e) => e.taskId && e.msg.type === 'chunk')?.taskId ?? null;
    });
    const during = await call('send_message_during_task', {
      agentId: peer.base,
      text: 'also the weather',
      activeTaskId: taskId,
      clientMsgId: 'client-msg-1',
    });
    assert.equal(during.status, 200, JSON.stringify(during.value));
    assert.equal(during.value.outcome, 'accepted');
    assert.equal(during.value.client_msg_id, 'client-msg-1');
    assert.equal(during.value.state, 'completed');
    assert.equal(during.value.text, 'noted');
    const marked = (await requests()).filter((r) => r.sent_during_task_id !== undefined);
    assert.deepEqual(
      marked.map((r) => r.sent_during_task_id),
      [taskId],
    );
    await waitFor('the running task to hear it', async () => {
      const got = await eventsOf(origin);
      return got.some((e) => e.msg.type === 'chunk' && e.msg.text === 'heard: also the weather ');
    });
    // The message's own events carry its id.
    assert.ok((await eventsOf('client-msg-1')).length > 0);
    await call('cancel_task', { agentId: peer.base });
    assert.equal((await answer('slow2')).json.state, 'canceled');
  });
});
