// The coordinator event stream in the running program: signed in against
// the fake coordinator, the page starts the stream, hears every frame the
// coordinator pushes as `coord://stream` through the bridge's event
// listening, hears "coord.reconnected" once the stream comes back after a
// break, and sign-out ends the stream and lets a later start refuse.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

describe('the coordinator event stream', () => {
  let coordinator, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const control = async (method, path, body) => {
    const r = await fetch(coordinator.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.equal(r.status, 200, path);
    return r.json();
  };
  const openStreams = async () => (await control('GET', '/__stream/open')).streams;
  const heard = () => session.execute('return window.__coordHeard ?? []');
  const streamRequests = async () => (await coordinator.requests()).filter((r) => r.path.endsWith('/stream'));

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-stream-' });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('refuses to start before sign-in', async () => {
    const refused = await call('start_coord_stream', {});
    assert.equal(refused.status, 400);
    assert.equal(refused.value, 'not signed in');
    assert.equal((await streamRequests()).length, 0);
  });

  it('delivers pushed frames to the page, announces a reconnection and stops at sign-out', async () => {
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // The page's own listening: the bridge calls the event hook for every
    // event this page listens to.
    await session.execute(`
      window.__coordHeard = [];
      const q = window.__QUILLON__;
      const previous = q.event;
      q.event = (name, payload) => {
        if (name === 'coord://stream') window.__coordHeard.push(payload);
        if (previous) previous(name, payload);
      };`);
    const listening = await call('plugin:event|listen', { event: 'coord://stream', handler: 7101 });
    assert.equal(listening.status, 200, JSON.stringify(listening.value));

    const started = await Promise.all([call('start_coord_stream', {}), call('start_coord_stream', {})]);
    assert.deepEqual(
      started.map((s) => [s.status, s.value]),
      [
        [200, null],
        [200, null],
      ],
    );
    await waitFor('the stream to open', async () => (await openStreams()) === 1);
    const [first] = await streamRequests();
    // The relay route the sign-in chose, with the session's bearer.
    assert.equal(first.path, '/v1/cells/proxy/stream');
    assert.equal(first.query, '?features=desktop_jump_v1');
    assert.match(first.headers.authorization, /^Bearer cvs1_/);

    const frame = { type: 'room.message', room_id: 'r1', message: { id: 41, text: 'héllo' } };
    assert.equal((await control('POST', '/__stream/push', { frame })).streams, 1);
    // A frame cut in two writes still arrives as one.
    await control('POST', '/__stream/push', { raw: 'data: {"type":"room.typing",' });
    await control('POST', '/__stream/push', { raw: '"room_id":"r1"}\n\n' });
    await waitFor('the page to hear both frames', async () => (await heard()).length >= 2);
    assert.deepEqual(await heard(), [frame, { type: 'room.typing', room_id: 'r1' }]);
    // A second start while the loop runs opened no second stream.
    assert.equal((await streamRequests()).length, 1);

    // The coordinator drops the stream: the program comes back on its own
    // and tells the page first.
    await control('POST', '/__stream/close');
    await waitFor('the stream to come back', async () => (await openStreams()) === 1, { timeoutMs: 15000 });
    await waitFor('the reconnection notice', async () => (await heard()).length >= 3);
    await control('POST', '/__stream/push', { frame: { type: 'job.event', n: 2 } });
    await waitFor('the next frame', async () => (await heard()).length >= 4);
    assert.deepEqual((await heard()).slice(2), [{ type: 'coord.reconnected' }, { type: 'job.event', n: 2 }]);

    const out = await call('coordinator_sign_out', {});
    assert.equal(out.status, 200, JSON.stringify(out.value));
    await waitFor('the stream to end at sign-out', async () => (await openStreams()) === 0, { timeoutMs: 10000 });
    const count = (await streamRequests()).length;
    // The program's own line that its stream loop has returned: every loop
    // that started has stopped, so nothing comes back after a back-off.
    const lines = (text) =>
      session
        .log()
        .split('\n')
        .filter((l) => l.endsWith(text)).length;
    await waitFor('the stream loop to end', () => lines('coordinator stream started') >= 1 && lines('coordinator stream stopped') === lines('coordinator stream started'), {
      timeoutMs: 10000,
    });
    assert.equal((await streamRequests()).length, count);
    assert.equal(await openStreams(), 0);
    const again = await call('start_coord_stream', {});
    assert.equal(again.status, 400);
    assert.equal(again.value, 'not signed in');
  });
});
