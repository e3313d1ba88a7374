// Bridge benchmark: a live 1280x720, 30 fps desktop stream through the
// program (the native peer connection, the byte channel, the page's decoder,
// canvas and captured track, a <video> in the real window) against the same
// stream decoded by a native GStreamer viewer, both in the same run.
//
// One publisher (bench_bridge_peer publish) encodes the stream once and sends
// the very same frames to both viewers over loopback WebRTC. Each picture
// carries the wall-clock millisecond it was made, as a band of black and
// white blocks along its top edge. The native viewer (bench_bridge_peer
// receive) reads the band at its appsink after decoding; the page reads it
// from the <video> in each requestVideoFrameCallback (drawn into a small
// canvas), which fires as the frame goes to the compositor. Both use the
// same wall clock, so a frame's latency is its arrival less its stamp.
//
// Per codec (VP8, H.264) and round (BENCH_ROUNDS, 3 by default) of
// BENCH_SECONDS (10): the distinct frames each viewer showed a second, the
// median and 95th percentile latency, and the CPU time of every program
// process (the program, its web and network processes) against the native
// viewer's process. Prints medians over the rounds with the bounds: frames
// at least 0.95x the native viewer's, at most 40 ms added latency; the CPU
// ratio is reported. Then, for the reader of those figures, the engine's own
// ceiling in the same window: a canvas of the same size drawn 30 times a
// second with only its stamp and a moving block, captured and shown the way
// the page's peer connection shows a stream, read the same way. Asserts
// nothing.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { buildDir } from '../../tests/support/env.mjs';
import { waitFor } from '../../tests/support/webdriver.mjs';
import { loadNote, median, openWindow, quillonBinary, rounds, sleep } from '../common/window.mjs';
import { clockTicks } from '../common/procs.mjs';

const seconds = Number(process.env.BENCH_SECONDS ?? 10);
const warmUpMs = 3000;
const codecs = (process.env.BENCH_CODECS ?? 'vp8,h264')
  .split(',')
  .map((c) => c.trim())
  .filter(Boolean);
const peerBinary = join(buildDir, 'bench', 'bench_bridge_peer');

// ---- signalling -----------------------------------------------------------------
// Per viewer name: what the publisher said (POST /N/publisher, polled by a
// native viewer at GET /N/publisher) and what the viewer said (POST
// /N/viewer, polled by the publisher at GET /N/viewer).
function startSignal() {
  const queues = new Map();
  const queue = (name, side) => {
    if (!queues.has(name)) queues.set(name, { publisher: [], viewer: [] });
    return queues.get(name)[side];
  };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const [, name, side] = url.pathname.split('/');
    if (!name || (side !== 'publisher' && side !== 'viewer')) {
      res.statusCode = 404;
      return res.end();
    }
    if (req.method === 'POST') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        queue(name, side).push(JSON.parse(body));
        res.end('{}');
      });
      return;
    }
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify(queue(name, side).slice(Number(url.searchParams.get('after') ?? 0))));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        base: `http://127.0.0.1:${server.address().port}`,
        queue,
        reset: () => queues.clear(),
        stop: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

// ---- the page's viewer ------------------------------------------------------------
// The video is shown at the stream's size; each frame sent to the compositor
// is read back at its band. The record is [stamp or -1, arrival wall ms].
// The reader of a shown <video>: each frame sent to the compositor is read
// back at its band into `v.frames` as [stamp or -1, arrival wall ms,
// reading ms, presented frames].
const WATCH = `
  const watch = (v, video) => {
    const band = document.createElement('canvas');
    band.width = 160;
    band.height = 4;
    const ctx = band.getContext('2d', { willReadFrequently: true });
    const onFrame = (now, meta) => {
      const at = performance.timeOrigin + performance.now();
      ctx.drawImage(video, 0, 0, 1280, 32, 0, 0, 160, 4);
      const px = ctx.getImageData(0, 0, 160, 4).data;
      let ms = 0, check = 0;
      for (let bit = 0; bit < 40; bit++) {
        const i = (2 * 160 + bit * 4 + 2) * 4;
        const one = px[i] + px[i + 1] + px[i + 2] > 3 * 128 ? 1 : 0;
        if (bit < 32) ms = ms * 2 + one; else check = check * 2 + one;
      }
      const sum = ((ms >>> 24) + (ms >>> 16) + (ms >>> 8) + ms) & 0xff;
      v.frames.push([(sum ^ 0xa5) === check ? ms : -1, at, performance.timeOrigin + performance.now() - at, meta.presentedFrames]);
      video.requestVideoFrameCallback(onFrame);
    };
    video.muted = true;
    video.autoplay = true;
    video.style.cssText = 'position:fixed;left:0;top:0;width:1280px;height:720px;z-index:99999';
    document.body.appendChild(video);
    v.video = video;
    video.requestVideoFrameCallback(onFrame);
    void video.play().catch(() => {});
  };`;

const OPEN_VIEWER = `
  ${WATCH}
  window.__bridge?.pc.close();
  window.__bridge?.video?.remove();
  const pc = new RTCPeerConnection();
  const v = (window.__bridge = { pc, out: [], frames: [], video: null });
  pc.onicecandidate = (e) => e.candidate && v.out.push({ type: 'candidate', mline: e.candidate.sdpMLineIndex, candidate: e.candidate.candidate });
  pc.ontrack = (e) => {
    // Which road the picture took: a captured canvas, or a track of its own.
    v.road = 'canvas' in e.track ? 'a captured canvas' : 'a generated track';
    const video = document.createElement('video');
    video.srcObject = new MediaStream([e.track]);
    watch(v, video);
  };
  return true;`;

// The engine's own ceiling on this machine: a canvas of the stream's size,
// drawn 30 times a second with nothing but its stamp and a moving block,
// captured and shown the way the page's peer connection does it.
const OPEN_CEILING = `
  ${WATCH}
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const track = canvas.captureStream(60).getVideoTracks()[0];
  const v = (window.__ceiling = { frames: [], video: null });
  let n = 0;
  const timer = setInterval(() => {
    const ms = Math.floor(performance.timeOrigin + performance.now()) >>> 0;
    const word = [ms >>> 24, (ms >>> 16) & 0xff, (ms >>> 8) & 0xff, ms & 0xff, (((ms >>> 24) + (ms >>> 16) + (ms >>> 8) + ms) & 0xff) ^ 0xa5];
    ctx.fillStyle = '#202020';
    ctx.fillRect(0, 0, 1280, 720);
    ctx.fillStyle = '#e0e0e0';
    ctx.fillRect((n++ * 8) % 1240, 300, 40, 40);
    for (let bit = 0; bit < 40; bit++) {
      ctx.fillStyle = (word[bit >> 3] >> (7 - (bit & 7))) & 1 ? '#ffffff' : '#000000';
      ctx.fillRect(bit * 32, 0, 32, 32);
    }
  }, 1000 / 30);
  v.stop = () => { clearInterval(timer); track.stop(); v.video.remove(); };
  const video = document.createElement('video');
  video.srcObject = new MediaStream([track]);
  watch(v, video);
  return true;`;

const ANSWER = `
  const [offer, done] = arguments;
  const { pc } = window.__bridge;
  pc.setRemoteDescription(offer)
    .then(() => pc.createAnswer())
    .then((a) => pc.setLocalDescription(a).then(() => done({ answer: a })))
    .catch((e) => done({ error: String(e) }));`;

const RELAY = `
  const [list, done] = arguments;
  const v = window.__bridge;
  Promise.all(list.map((c) => v.pc.addIceCandidate({ candidate: c.candidate, sdpMLineIndex: c.mline })))
    .then(() => done(v.out.splice(0)), (e) => done({ error: String(e) }));`;

// ---- processes ----------------------------------------------------------------------
const cpuOf = (pid) => {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return (Number(f[11]) + Number(f[12])) / clockTicks;
};

function startPeer(args) {
  const child = spawn(peerBinary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const frames = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const [word, stamp, at] = line.split(' ');
    if (word === 'frame') frames.push([stamp === '-' ? -1 : Number(stamp), Number(at)]);
  });
  return {
    child,
    frames,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    },
  };
}

// ---- figures --------------------------------------------------------------------------
const wrap = 2 ** 32;
// Frames that arrived in [from, to]: distinct stamps a second and latencies.
function figures(frames, from, to) {
  const inside = frames.filter(([, at]) => at >= from && at <= to);
  const stamps = new Set();
  const latency = [];
  let unread = 0;
  for (const [stamp, at] of inside) {
    if (stamp < 0) {
      unread++;
      continue;
    }
    if (stamps.has(stamp)) continue;
    stamps.add(stamp);
    let d = (Math.floor(at) % wrap) - stamp + (at % 1);
    if (d > wrap / 2) d -= wrap;
    if (d < -wrap / 2) d += wrap;
    latency.push(d);
  }
  latency.sort((a, b) => a - b);
  const q = (p) => latency[Math.min(latency.length - 1, Math.floor(p * latency.length))] ?? NaN;
  const readback = inside
    .map((f) => f[2])
    .filter((x) => x !== undefined)
    .sort((a, b) => a - b);
  const presented = inside.length > 1 && inside[0][3] !== undefined ? inside.at(-1)[3] - inside[0][3] : NaN;
  return {
    fps: stamps.size / ((to - from) / 1000),
    median: q(0.5),
    p95: q(0.95),
    unread,
    readback: readback[Math.floor(readback.length / 2)] ?? NaN,
    presentedFps: presented / ((to - from) / 1000),
  };
}

const fmt = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : 'n/a');

// ---- one codec -----------------------------------------------------------------------
async function measure(win, signal, codec) {
  signal.reset();
  await win.session.execute(OPEN_VIEWER);
  const native = startPeer(['receive', '--signal', signal.base, '--viewer', 'native']);
  const publisher = startPeer(['publish', '--signal', signal.base, '--codec', codec, '--viewers', 'page,native']);
  try {
    const offer = await waitFor('the publisher’s offer to the page', () => signal.queue('page', 'publisher').find((m) => m.type === 'offer'));
    const answered = await win.session.executeAsync(ANSWER, [{ type: 'offer', sdp: offer.sdp }]);
    if (!answered.answer) throw new Error(`the page did not answer: ${JSON.stringify(answered)}`);
    signal.queue('page', 'viewer').push({ type: 'answer', sdp: answered.answer.sdp });
    let relayed = 0;
    await waitFor(
      `${codec} frames at both viewers`,
      async () => {
        const fresh = signal
          .queue('page', 'publisher')
          .filter((m) => m.type === 'candidate')
          .slice(relayed);
        relayed += fresh.length;
        const out = await win.session.executeAsync(RELAY, [fresh]);
        if (!Array.isArray(out)) throw new Error(JSON.stringify(out));
        signal.queue('page', 'viewer').push(...out);
        const seen = await win.session.execute('return window.__bridge.frames.filter(([s]) => s >= 0).length');
        return seen > 0 && native.frames.length > 0;
      },
      { timeoutMs: 60000, intervalMs: 100 },
    ).catch(async (error) => {
      const seen = await win.session
        .execute(
          `const v = window.__bridge; const t = v.pc.getTransceivers()[0];
           return { state: v.pc.connectionState, width: v.video && v.video.videoWidth, frames: v.frames.length,
                    counters: t && t.receiver.sink && t.receiver.sink.counters() }`,
        )
        .catch((e) => String(e));
      throw new Error(`${error.message}: page ${JSON.stringify(seen)}, native ${native.frames.length} frames`);
    });
    await sleep(warmUpMs);
    console.log(`  ${codec}: the page shows ${await win.session.execute('return window.__bridge.road')}`);

    const results = [];
    for (let r = 0; r < rounds; r++) {
      const pids = win.processes().map((p) => p.pid);
      const cpu0 = { program: win.cpu().all, native: cpuOf(native.child.pid) };
      const decoded0 = await win.session.execute('return window.__bridge.pc.getTransceivers()[0].receiver.sink.counters()');
      const from = Date.now();
      await sleep(seconds * 1000);
      const to = Date.now();
      const cpu1 = { program: win.cpu().all, native: cpuOf(native.child.pid) };
      const decoded1 = await win.session.execute('return window.__bridge.pc.getTransceivers()[0].receiver.sink.counters()');
      const pageFrames = await win.session.execute('const v = window.__bridge; const f = v.frames; v.frames = []; return f');
      const same = win.processes().map((p) => p.pid);
      const span = (to - from) / 1000;
      results.push({
        page: figures(pageFrames, from, to),
        native: figures(native.frames.splice(0), from, to),
        decodedFps: (decoded1.framesDecoded - decoded0.framesDecoded) / span,
        dropped: decoded1.framesDropped - decoded0.framesDropped,
        cpu: { program: (cpu1.program - cpu0.program) / span, native: (cpu1.native - cpu0.native) / span },
        stableProcesses: pids.length === same.length && pids.every((p) => same.includes(p)),
      });
    }
    return results;
  } finally {
    publisher.stop();
    native.stop();
    await win.session.execute('window.__bridge?.pc.close(); window.__bridge?.video?.remove(); window.__bridge = null;').catch(() => {});
  }
}

// ---- the run --------------------------------------------------------------------------
const signal = await startSignal();
const win = await openWindow({ binary: quillonBinary, browserName: 'quillon' });
let verdicts = [];
try {
  await win.session.cmd('POST', '/window/rect', { width: 1400, height: 900 }).catch(() => {});
  console.log(`Bridge: 1280x720 at 30 fps, ${rounds} rounds of ${seconds} s per codec; ${loadNote()}`);
  console.log('frames: distinct stamps a second (native: at the appsink after decoding; page: in requestVideoFrameCallback of the <video>)');
  console.log('latency: arrival less the stamp the publisher drew into the picture, on the same wall clock');
  for (const codec of codecs) {
    const results = await measure(win, signal, codec);
    const m = (pick) => median(results.map(pick));
    for (const [i, r] of results.entries()) {
      console.log(
        `  ${codec} round ${i + 1}: native ${fmt(r.native.fps)} fps, ${fmt(r.native.median)}/${fmt(r.native.p95)} ms; ` +
          `page ${fmt(r.page.fps)} fps (decoded ${fmt(r.decodedFps)}/s, ${r.dropped} dropped, presented ${fmt(r.page.presentedFps)}/s, ` +
          `${r.page.unread} unread, reading a stamp ${fmt(r.page.readback)} ms), ` +
          `${fmt(r.page.median)}/${fmt(r.page.p95)} ms; CPU program ${fmt(r.cpu.program, 2)} s/s, native ${fmt(r.cpu.native, 2)} s/s` +
          `${r.stableProcesses ? '' : ' (the program’s processes changed)'}`,
      );
    }
    const fpsRatio = m((r) => r.page.fps / r.native.fps);
    const added = m((r) => r.page.median - r.native.median);
    const addedP95 = m((r) => r.page.p95 - r.native.p95);
    const cpuRatio = m((r) => r.cpu.program / r.cpu.native);
    const v1 = Number.isFinite(fpsRatio) ? (fpsRatio >= 0.95 ? 'PASS' : 'FAIL') : 'n/a';
    const v2 = Number.isFinite(added) ? (added <= 40 ? 'PASS' : 'FAIL') : 'n/a';
    verdicts.push(v1, v2);
    console.log(
      `${codec}: frames a second, page against native`.padEnd(56) + `${fmt(m((r) => r.native.fps))} → ${fmt(m((r) => r.page.fps))}   ratio ${fmt(fpsRatio, 2)} (bound at least 0.95)  ${v1}`,
    );
    console.log(
      `${codec}: median latency added over native`.padEnd(56) + `${fmt(m((r) => r.native.median))} → ${fmt(m((r) => r.page.median))} ms   +${fmt(added)} ms (bound at most 40 ms)  ${v2}`,
    );
    console.log(`${codec}: 95th percentile latency added over native`.padEnd(56) + `+${fmt(addedP95)} ms`);
    console.log(
      `${codec}: CPU of all program processes against native`.padEnd(56) +
        `${fmt(
          m((r) => r.cpu.native),
          2,
        )} → ${fmt(
          m((r) => r.cpu.program),
          2,
        )} s/s   ratio ${fmt(cpuRatio, 1)} (reported)`,
    );
  }
  await win.session.execute(OPEN_CEILING);
  await sleep(warmUpMs);
  const ceiling = [];
  for (let r = 0; r < rounds; r++) {
    await win.session.execute('window.__ceiling.frames = []');
    const from = Date.now();
    await sleep(seconds * 1000);
    const to = Date.now();
    ceiling.push(figures(await win.session.execute('return window.__ceiling.frames'), from, to));
  }
  await win.session.execute('window.__ceiling.stop()');
  console.log(
    'engine ceiling: a trivial canvas, captured and shown'.padEnd(56) +
      `${fmt(median(ceiling.map((c) => c.fps)))} fps, draw to frame callback ${fmt(median(ceiling.map((c) => c.median)))} ms (reported)`,
  );
} finally {
  await win.stop();
  await signal.stop();
}
if (verdicts.includes('FAIL')) console.log('some bridge figures are out of bound');
