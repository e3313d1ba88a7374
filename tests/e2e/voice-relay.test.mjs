// A spoken reply in the running program: `voice_request` relays the voice
// service's frames to the page's channel as Uint8Arrays, byte for byte (a
// UTF-8 character cut between two frames included), then one empty message
// ends the reply; a reply over the cap ends in the error with no end marker.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';

const P = '/v1/cells/proxy';
const CHANNEL = 900002;

describe('spoken replies through the byte channel', () => {
  let coordinator, launched, session;

  // Runs one speech request; gives the answer and every message the channel got.
  const speak = (extra = {}) =>
    session.executeAsync(
      `const [channel, fence, extra, done] = arguments;
       const q = window.__QUILLON__;
       const messages = [];
       const previous = q.channel;
       q.channel = (id, m) => (id === channel ? messages.push(m) : previous && previous(id, m));
       const call = (cmd, args) => new Promise((resolve) => {
         const id = 'e2e-' + Math.random().toString(16).slice(2);
         document.addEventListener('quillon:answer', function onAnswer(e) {
           const detail = String(e.detail);
           if (!detail.startsWith(id + '\\n')) return;
           document.removeEventListener('quillon:answer', onAnswer);
           resolve(JSON.parse(detail.slice(id.length + 1)));
         });
         document.dispatchEvent(new CustomEvent('quillon:call', {
           detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args), cancelable: true }));
       });
       const previousEvent = q.event;
       const fenced = new Promise((resolve) => {
         q.event = (name, payload) => (name === fence ? resolve() : previousEvent && previousEvent(name, payload));
       });
       (async () => {
         await call('plugin:event|listen', { event: fence, handler: 900003 });
         const args = { id: crypto.randomUUID(), operation: 'speech', payload: { text: 'hi', ...extra },
                        onChunk: { __QUILLON_CHANNEL__: channel } };
         const answer = await call('voice_request', args);
         // Channel messages and events take one road to the page, in order:
         // once an event emitted after the answer is here, every message
         // sent before the answer is here too, and none can follow.
         await call('plugin:event|emit', { event: fence, payload: null });
         await fenced;
         q.event = previousEvent;
         q.channel = previous;
         await call('plugin:event|unlisten', { event: fence, handler: 900003 });
         done({
           answer,
           kinds: messages.map((m) => (m instanceof Uint8Array ? 'bytes' : typeof m)),
           sizes: messages.map((m) => m.length),
           text: new TextDecoder().decode(new Uint8Array(messages.flatMap((m) => [...m]))),
         });
       })().catch((e) => done({ error: String(e) }));`,
      [CHANNEL, 'test://relay-fence', extra],
    );

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([
      { method: 'GET', path: `${P}/me/voice-conversation/policy`, body: {} },
      {
        method: 'POST',
        path: `${P}/me/voice-conversation/speech`,
        body_includes: '"text"',
        chunks: [{ data_b64: Buffer.from('{"text":"caf\xc3', 'latin1').toString('base64') }, { data_b64: Buffer.from('\xa9"}\n', 'latin1').toString('base64'), delay_ms: 50 }],
      },
      // Tried first (rules are tried newest first): only the big request says "big".
      {
        method: 'POST',
        path: `${P}/me/voice-conversation/speech`,
        body_includes: '"big"',
        chunks: [{ data: 'x'.repeat(3_000_000) }, { data: 'y'.repeat(3_000_001) }],
      },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-voice-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('delivers each frame as bytes and ends with one empty message', async () => {
    const out = await speak();
    assert.deepEqual(out.answer, { status: 200, json: {} });
    assert.ok(
      out.kinds.every((k) => k === 'bytes'),
      out.kinds.join(),
    );
    assert.equal(out.sizes.at(-1), 0, 'the end marker comes last');
    assert.ok(
      out.sizes.slice(0, -1).every((n) => n > 0),
      'no frame before it is empty',
    );
    assert.equal(out.text, '{"text":"café"}\n');
  });

  it('stops a reply over 6,000,000 bytes without an end marker', async () => {
    const out = await speak({ big: true });
    assert.equal(out.answer.json, 'Spoken response is too large');
    assert.ok(!out.sizes.includes(0), 'no end marker');
    assert.ok(out.sizes.reduce((a, b) => a + b, 0) <= 6_000_000);
  });
});
