// The fake room server judged by the LiveKit web client itself in headless
// Chromium, whose WebRTC is the browser's own: the client joins, subscribes
// the publisher's screen track and decodes its frames in the test colour,
// gets the publisher's data message, and its own message reaches the
// publisher. A room that drops sends the client reconnecting and back with a
// full join; a room that ends disconnects it. A server that stays silent, or
// answers with garbage, fails the join instead of hanging it. Only when this
// holds is the server fit to judge the program's own peer connection.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { freePort, Session, waitFor } from '../../support/webdriver.mjs';
import { closeLeftoverSockets, startRoomServer, TRACK } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CLIENT = readFileSync(join(here, 'node_modules/livekit-client/dist/livekit-client.esm.mjs'));

// The page: the client joins the room it is given and keeps what it saw.
const PAGE = `<!doctype html><meta charset="utf-8"><body><script type="module">
import { Room, RoomEvent } from '/livekit-client.mjs';
const seen = (window.seen = { states: [], events: [], data: [], frames: 0, width: 0, error: null });
window.join = async (url, token) => {
  const room = (window.room = new Room({ adaptiveStream: true, dynacast: true }));
  room.on(RoomEvent.TrackSubscribed, (track, pub, p) => {
    seen.events.push('subscribed ' + pub.trackSid + ' from ' + p.identity + ' ' + (pub.mimeType || ''));
    const video = (window.video = track.attach());
    video.muted = true;
    document.body.appendChild(video);
    const count = () => video.requestVideoFrameCallback(() => { seen.frames++; seen.width = video.videoWidth; count(); });
    count();
  });
  room.on(RoomEvent.DataReceived, (payload, p) => seen.data.push({ from: p && p.identity, text: new TextDecoder().decode(payload) }));
  for (const e of [RoomEvent.Reconnecting, RoomEvent.Reconnected, RoomEvent.Disconnected]) room.on(e, () => seen.states.push(e));
  try {
    await room.connect(url, token);
    seen.states.push('connected');
  } catch (e) {
    seen.error = String(e && e.message || e);
  }
};
window.pixel = () => {
  const v = window.video;
  if (!v || !v.videoWidth) return null;
  const c = document.createElement('canvas');
  c.width = v.videoWidth; c.height = v.videoHeight;
  const ctx = c.getContext('2d');
  ctx.drawImage(v, 0, 0);
  return [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3)];
};
</script>`;

async function startPage() {
  const server = createServer((req, res) => {
    if (req.url === '/livekit-client.mjs') return res.writeHead(200, { 'content-type': 'text/javascript' }).end(CLIENT);
    res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((r) => server.close(r)) };
}

async function startChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'quillon-chromium-'));
  const port = await freePort();
  const child = spawn('chromedriver', [`--port=${port}`], { stdio: 'ignore', detached: true });
  const base = `http://127.0.0.1:${port}`;
  await waitFor('chromedriver to listen', async () => (await (await fetch(`${base}/status`)).json()).value?.ready);
  const args = [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--autoplay-policy=no-user-gesture-required',
    // Plain host candidates, as a test on one machine wants them.
    '--disable-features=WebRtcHideLocalIpsWithMdns',
    `--user-data-dir=${profile}`,
  ];
  const created = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { browserName: 'chrome', 'goog:chromeOptions': { binary: '/usr/bin/chromium', args } } } }),
  });
  const { value } = await created.json();
  assert.ok(value.sessionId, JSON.stringify(value));
  const session = new Session(base, value.sessionId, value.capabilities);
  return {
    session,
    async stop() {
      await session.close();
      process.kill(-child.pid, 'SIGTERM');
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

describe('the fake room server against the LiveKit web client in Chromium', () => {
  let page, chromium, session;
  const seen = () => session.execute('return window.seen');
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await seen())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };
  const open = async (room, token = 'lk-viewer') => {
    await session.cmd('POST', '/url', { url: page.base });
    await waitFor('the page', () => session.execute('return typeof window.join === "function"'));
    await session.execute('window.join(arguments[0], arguments[1])', [room.url, token]);
  };

  before(async () => {
    page = await startPage();
    chromium = await startChromium();
    ({ session } = chromium);
  });

  after(async () => {
    await chromium?.stop();
    await page?.stop();
    closeLeftoverSockets();
  });

  for (const { codec, colour, rgb } of [
    { codec: 'vp8', colour: '3080c0', rgb: [0x30, 0x80, 0xc0] },
    { codec: 'h264', colour: 'c04020', rgb: [0xc0, 0x40, 0x20] },
  ]) {
    it(`shows the publisher's ${codec} screen track and carries data both ways`, async (t) => {
      const room = await startRoomServer({ codec, colour, greeting: { type: 'publisher_status', hello: codec } });
      t.after(() => room.stop());
      await open(room);
      const s = await until('decoded frames', (v) => (v.frames >= 15 ? v : null));
      assert.equal(s.error, null);
      assert.ok(s.states.includes('connected'), JSON.stringify(s));
      assert.equal(s.width, 640);
      assert.ok(s.events[0].startsWith(`subscribed ${TRACK.sid} from agent-desktop`), JSON.stringify(s.events));
      const pixel = await session.execute('return window.pixel()');
      assert.ok(
        pixel.every((c, i) => Math.abs(c - rgb[i]) <= 40),
        JSON.stringify(pixel),
      );
      await until('the publisher’s greeting', (v) => v.data.find((d) => d.from === 'agent-desktop' && JSON.parse(d.text).hello === codec));
      await session.execute(
        'window.room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify({ kind: "key", key: "a" })), { reliable: true, destinationIdentities: ["agent-desktop"] })',
      );
      const got = await waitFor('the viewer’s message at the publisher', () => room.received.find((m) => m.json?.kind === 'key'));
      assert.deepEqual(got.to, ['agent-desktop']);
      assert.deepEqual(
        room.joins.map((j) => j.sdk),
        ['js'],
      );
      await session.execute('return window.room.disconnect()');
      await waitFor('the viewer to leave', () => room.sessions === 0);
    });
  }

  it('sends a dropped client reconnecting and back with a full join, and disconnects it when the room ends', async (t) => {
    const room = await startRoomServer({});
    t.after(() => room.stop());
    await open(room);
    await until('decoded frames', (v) => (v.frames >= 5 ? v : null));
    room.drop();
    await until('reconnecting', (v) => (v.states.includes('reconnecting') ? v : null));
    const back = await until('reconnected', (v) => (v.states.includes('reconnected') ? v : null));
    assert.ok(
      room.joins.some((j) => j.reconnect),
      JSON.stringify(room.joins),
    );
    const framesBefore = back.frames;
    await until('frames after the reconnect', (v) => (v.frames >= framesBefore + 10 ? v : null));
    room.end();
    const gone = await until('disconnected', (v) => (v.states.includes('disconnected') ? v : null));
    assert.equal(gone.states.at(-1), 'disconnected');
  });

  for (const mode of ['silent', 'garbage']) {
    it(`fails the join against a ${mode} server instead of hanging`, async (t) => {
      const room = await startRoomServer({ mode });
      t.after(() => room.stop());
      await open(room);
      const s = await until('the join to fail', (v) => (v.error ? v : null), 40000);
      assert.ok(!s.states.includes('connected'), JSON.stringify(s));
      assert.ok(room.joins.length >= 1);
    });
  }
});
