// The page's RTCPeerConnection in the real window, where the web engine has
// none of its own: it answers a native test publisher (webrtcbin sending a
// solid colour, ICE on 127.0.0.1 only), signalled through a small HTTP
// server on 127.0.0.1 that this test relays to the page. The colour arrives
// in a <video> fed by the track `ontrack` gave, for VP8 and for H.264; a
// message goes each way on the data channel. A reload forgets every native
// connection of the old document, and a window holds at most 8. A window
// closed, or a page navigated away, mid-call leaves no pipeline behind: the
// program then holds no UDP socket (each pipeline's ICE agent binds some).
// The cap and reload case runs first, on a fresh page, so no viewer of a
// later case holds a share of the window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';

import { program } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';

function startSignal() {
  const fromPublisher = [];
  const toPublisher = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'POST' && url.pathname === '/publisher') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        fromPublisher.push(JSON.parse(body));
        res.end('{}');
      });
      return;
    }
    if (req.method === 'GET' && url.pathname === '/viewer') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify(toPublisher.slice(Number(url.searchParams.get('after') ?? 0))));
      return;
    }
    res.statusCode = 404;
    res.end();
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ base: `http://127.0.0.1:${server.address().port}`, fromPublisher, toPublisher, stop: () => new Promise((r) => server.close(r)) })),
  );
}

// Calls a native command straight through the bridge, as the page's own road does.
const CALL = `
  window.__call = (cmd, args) => new Promise((resolve) => {
    const id = 'e2e-' + Math.random().toString(16).slice(2);
    document.addEventListener('quillon:answer', function onAnswer(e) {
      const detail = String(e.detail);
      if (!detail.startsWith(id + '\\n')) return;
      document.removeEventListener('quillon:answer', onAnswer);
      resolve(JSON.parse(detail.slice(id.length + 1)));
    });
    document.dispatchEvent(new CustomEvent('quillon:call', { detail: id + '\\n' + cmd + '\\n' + JSON.stringify(args), cancelable: true }));
  });`;

const OPEN_VIEWER = `
  const done = arguments[arguments.length - 1];
  ${CALL}
  const pc = new RTCPeerConnection();
  const v = (window.__viewer = { pc, out: [], texts: [], channel: null, states: [] });
  pc.onicecandidate = (e) => e.candidate && v.out.push({ type: 'candidate', mline: e.candidate.sdpMLineIndex, candidate: e.candidate.candidate });
  pc.onconnectionstatechange = () => v.states.push(pc.connectionState);
  pc.ondatachannel = (e) => {
    v.channel = e.channel;
    e.channel.onmessage = (m) => v.texts.push(m.data);
  };
  pc.ontrack = (e) => {
    const video = document.createElement('video');
    video.muted = true;
    video.autoplay = true;
    video.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:240px;z-index:99999';
    video.srcObject = new MediaStream([e.track]);
    document.body.appendChild(video);
    v.video = video;
    v.streamId = e.streams[0] && e.streams[0].id;
    void video.play().catch(() => {});
  };
  done(typeof RTCPeerConnection.prototype.addTransceiver);`;

const ANSWER = `
  const [offer, done] = arguments;
  const { pc } = window.__viewer;
  pc.setRemoteDescription(offer)
    .then(() => pc.createAnswer())
    .then((a) => pc.setLocalDescription(a).then(() => done({ answer: a })))
    .catch((e) => done({ error: String(e) }));`;

const CENTRE_PIXEL = `
  const v = window.__viewer;
  if (!v.video || v.video.videoWidth === 0) return null;
  const c = document.createElement('canvas');
  c.width = v.video.videoWidth;
  c.height = v.video.videoHeight;
  const ctx = c.getContext('2d');
  ctx.drawImage(v.video, 0, 0);
  return [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3)];`;

// The program's process: the one running this build's binary in this run's
// private folders.
function programPid(env) {
  const binary = realpathSync(program('quillon'));
  const mark = `XDG_CONFIG_HOME=${env.XDG_CONFIG_HOME}`;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(mark)) return Number(entry);
    } catch {
      // Gone, or not ours to read.
    }
  }
  throw new Error('the program’s process was not found');
}

// The UDP sockets the process holds: each pipeline's ICE agent binds some,
// and they close only when its pipeline stops.
function udpSockets(pid) {
  const inodes = new Set();
  for (const table of ['udp', 'udp6']) {
    const lines = readFileSync(`/proc/${pid}/net/${table}`, 'utf8').trim().split('\n').slice(1);
    for (const line of lines) inodes.add(line.trim().split(/\s+/)[9]);
  }
  let held = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m && inodes.has(m[1])) held++;
    } catch {
      // Closed while we looked.
    }
  }
  return held;
}

// A document other than the one left, loaded, with the page's peer
// connection installed: until then a script may still run in the old one.
const NEW_PAGE = 'return !window.__left && document.readyState === "complete" && typeof RTCPeerConnection === "function" && !window.__viewer';

describe('the page’s peer connection against a native publisher', () => {
  let launched, session, signal;
  const publishers = [];

  before(async () => {
    signal = await startSignal();
    launched = await launchProgram({ xdgPrefix: 'quillon-webrtc-' });
    ({ session } = launched);
    await session.cmd('POST', '/timeouts', { script: 30000 });
  });

  after(async () => {
    for (const p of publishers) p.kill('SIGKILL');
    await launched?.stop();
    await signal?.stop();
  });

  // Relays candidates between the page and the publisher until `until` holds.
  async function relay(until, what) {
    let sentToPage = 0;
    await waitFor(
      what,
      async () => {
        const fresh = signal.fromPublisher.filter((m) => m.type === 'candidate').slice(sentToPage);
        sentToPage += fresh.length;
        const out = await session.executeAsync(
          `const [list, done] = arguments;
         const v = window.__viewer;
         Promise.all(list.map((c) => v.pc.addIceCandidate({ candidate: c.candidate, sdpMLineIndex: c.mline })))
           .then(() => done(v.out.splice(0)), (e) => done({ error: String(e) }));`,
          [fresh],
        );
        assert.ok(Array.isArray(out), JSON.stringify(out));
        signal.toPublisher.push(...out);
        return until();
      },
      { timeoutMs: 30000, intervalMs: 100 },
    );
  }

  // Opens a viewer in the current window, answers a fresh publisher and
  // relays until the publisher's colour shows; gives the publisher.
  async function startCall({ codec, colour, rgb }) {
    signal.fromPublisher.length = 0;
    signal.toPublisher.length = 0;
    assert.equal(await session.executeAsync(OPEN_VIEWER), 'function');
    const publisher = spawn(program('quillon-test-webrtc-publisher'), ['--signal', signal.base, '--codec', codec, '--colour', colour], {
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    publishers.push(publisher);
    const offer = await waitFor('the publisher’s offer', () => signal.fromPublisher.find((m) => m.type === 'offer'));
    const answered = await session.executeAsync(ANSWER, [{ type: 'offer', sdp: offer.sdp }]);
    assert.ok(answered.answer, JSON.stringify(answered));
    // Only what the native side can depayload is answered.
    assert.doesNotMatch(answered.answer.sdp, /AV1|VP9/);
    signal.toPublisher.push({ type: 'answer', sdp: answered.answer.sdp });

    let pixel = null;
    try {
      await relay(async () => {
        pixel = await session.execute(CENTRE_PIXEL);
        return pixel && pixel.every((c, i) => Math.abs(c - rgb[i]) <= 40);
      }, `the ${codec} colour in the video`);
    } catch (error) {
      const seen = await session.execute(
        `const v = window.__viewer; const t = v.pc.getTransceivers()[0];
         return { states: v.states, ice: v.pc.iceConnectionState, w: v.video && v.video.videoWidth,
                  counters: t && t.receiver.sink && t.receiver.sink.counters(), mline: t && t.mline }`,
      );
      throw new Error(`${error.message}: ${JSON.stringify({ pixel, seen, publisher: signal.fromPublisher.map((m) => m.type) })}`);
    }
    return publisher;
  }

  it('refuses a ninth connection in one window, and a reload forgets every connection of the old document', async () => {
    const opened = await session.executeAsync(
      `const done = arguments[0];
       ${CALL}
       (async () => {
         const answers = [];
         for (let i = 0; i < 9; i++) answers.push(await window.__call('peer_open', { events: { __QUILLON_CHANNEL__: 800000 + i } }));
         done(answers);
       })();`,
    );
    const ids = opened.slice(0, 8).map((a) => a.json?.id);
    assert.ok(
      ids.every((id) => Number.isInteger(id)),
      JSON.stringify(opened),
    );
    assert.equal(opened[8].status, 400, JSON.stringify(opened[8]));
    assert.equal(opened[8].json, 'peer connection refused: this window already has 8');

    await session.execute('window.__left = true; location.reload()');
    await waitFor('the page to load again', () => session.execute(NEW_PAGE));
    const after = await session.executeAsync(
      `const [ids, done] = arguments;
       ${CALL}
       Promise.all(ids.map((id) => window.__call('peer_stats', { id }))).then(done);`,
      [ids],
    );
    for (const [i, a] of after.entries()) assert.equal(a.json, `no peer connection ${ids[i]} in this window`);
    // And the new document has the window's whole share again.
    const fresh = await session.executeAsync(
      `const done = arguments[0];
       ${CALL}
       window.__call('peer_open', { events: { __QUILLON_CHANNEL__: 1 } }).then(done);`,
    );
    assert.ok(Number.isInteger(fresh.json?.id), JSON.stringify(fresh));
  });

  for (const { codec, colour, rgb } of [
    { codec: 'vp8', colour: '3080c0', rgb: [0x30, 0x80, 0xc0] },
    { codec: 'h264', colour: 'c04020', rgb: [0xc0, 0x40, 0x20] },
  ]) {
    it(`shows the publisher's ${codec} picture in its colour and talks on the data channel both ways`, async () => {
      const publisher = await startCall({ codec, colour, rgb });

      // The picture came through the engine's track generator, decoded off
      // the page's thread, not through a captured canvas; the statistics
      // still carry the decoder's counters.
      const road = await session.executeAsync(
        `const done = arguments[0];
         const v = window.__viewer;
         const track = v.pc.getReceivers()[0].track;
         v.pc.getStats().then((report) => {
           const inbound = [...report.values()].find((e) => e.type === 'inbound-rtp' && e.kind === 'video');
           done({ canvas: 'canvas' in track, live: track.readyState, decoded: inbound && inbound.framesDecoded, width: inbound && inbound.frameWidth });
         }, (e) => done({ error: String(e) }));`,
      );
      assert.equal(road.canvas, false, JSON.stringify(road));
      assert.equal(road.live, 'live', JSON.stringify(road));
      assert.ok(road.decoded > 0, JSON.stringify(road));
      assert.ok(road.width > 0, JSON.stringify(road));

      const state = await session.execute('return { states: window.__viewer.states, texts: window.__viewer.texts, stream: window.__viewer.streamId }');
      assert.ok(state.states.includes('connected'), JSON.stringify(state));
      await waitFor('the publisher’s greeting', async () => (await session.execute('return window.__viewer.texts')).includes('hello from the publisher'));
      await session.execute(`window.__viewer.channel.send('hi from the page ${codec}')`);
      await waitFor('the page’s message at the publisher', () => signal.fromPublisher.some((m) => m.type === 'message' && m.text === `hi from the page ${codec}`));
      await waitFor('the echo at the page', async () => (await session.execute('return window.__viewer.texts')).includes(`echo: hi from the page ${codec}`));

      await session.execute('window.__viewer.pc.close(); window.__viewer.video.remove();');
      publisher.kill('SIGTERM');
    });
  }

  it('leaves no pipeline behind when a page navigates away or a window closes mid-call', async () => {
    const pid = programPid(launched.env);
    // The earlier cases closed or reloaded away every connection they made.
    await waitFor('the closed calls’ pipelines to stop', () => udpSockets(pid) === 0);
    const call = { codec: 'vp8', colour: '20c060', rgb: [0x20, 0xc0, 0x60] };

    let publisher = await startCall(call);
    assert.ok(udpSockets(pid) > 0, 'a streaming call holds sockets of its own');
    await session.execute('window.__left = true; location.assign(location.pathname + "?again")');
    await waitFor('the next page', () => session.execute(NEW_PAGE));
    await waitFor('the navigated page’s pipeline to stop', () => udpSockets(pid) === 0);
    publisher.kill('SIGTERM');

    const main = await session.cmd('GET', '/window');
    const created = await session.executeAsync(
      `const done = arguments[0];
       ${CALL}
       window.__call('plugin:webview|create_webview_window', { options: { label: 'desktop-call', url: 'index.html', width: 400, height: 300 } }).then(done);`,
    );
    assert.equal(created.status, 200, JSON.stringify(created));
    const other = await waitFor('the new window', async () => (await session.windowHandles()).find((h) => h !== main));
    await session.cmd('POST', '/window', { handle: other });
    await waitFor('the new window’s page', () => session.execute('return document.readyState === "complete" && typeof RTCPeerConnection === "function"'));
    publisher = await startCall(call);
    assert.ok(udpSockets(pid) > 0, 'the second window’s call holds sockets of its own');
    await session.cmd('DELETE', '/window');
    await session.cmd('POST', '/window', { handle: main });
    await waitFor('the closed window’s pipeline to stop', () => udpSockets(pid) === 0);
    publisher.kill('SIGTERM');
  });
});
