// Speech-relay benchmark: a spoken reply of 6,000,000 bytes of NDJSON audio
// frames, from the tenant's voice service to the page, through the
// program's road (voice_request's `speech` operation: session, privacy
// policy, command dispatch, the byte channel to the page) against a bare
// WebKitGTK window that reads the same bytes from the same server itself and
// hands each frame to its page the same way (bench_voice_relay_bare).
//
// Figures per side, medians over the rounds: time from the call to the first
// byte at the page, and throughput in MB/s to the end marker. Bound: the
// program's throughput at least 0.8 of the bare road's, and no frame before
// the end marker ever empty. Prints; asserts nothing.
import { join } from 'node:path';

import { buildDir } from '../../tests/support/env.mjs';
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { pageInvoke } from '../common/page-invoke.mjs';
import { loadNote, median, openSignedIn, openWindow, rounds } from '../common/window.mjs';

const SIZE = 6_000_000;
const FRAME = 64 * 1024;
const SPEECH = '/v1/cells/proxy/me/voice-conversation/speech';

// The reply: NDJSON audio lines, as the service sends them, in 64 KiB frames.
function speechChunks() {
  const line = Buffer.from(`${JSON.stringify({ pcm: 'A'.repeat(4000), text: 'héllo wörld' })}\n`);
  const body = Buffer.alloc(SIZE);
  for (let i = 0; i < SIZE; i += line.length) line.copy(body, i, 0, Math.min(line.length, SIZE - i));
  const chunks = [];
  for (let i = 0; i < SIZE; i += FRAME) chunks.push({ data_b64: body.subarray(i, i + FRAME).toString('base64') });
  return chunks;
}

// Collects one reply's frames as they reach the page; resolves at the end marker.
const collector = `
  const frames = { first: null, bytes: 0, count: 0, empty: 0 };
  const start = performance.now();
  const done = new Promise((resolve) => {
    window.__relayFrame = (m) => {
      if (!(m instanceof Uint8Array)) throw new Error('not bytes: ' + typeof m);
      if (m.length === 0) return resolve(performance.now());
      if (frames.first === null) frames.first = performance.now();
      frames.bytes += m.length;
      frames.count += 1;
    };
  });`;
const finish = `
  const end = await done;
  return { firstMs: frames.first - start, totalMs: end - start, bytes: frames.bytes, frames: frames.count };`;

async function quillonRound(win) {
  return win.run(`
    ${pageInvoke()}
    const q = window.__QUILLON__;
    if (!window.__relayHooked) {
      const previous = q.channel;
      q.channel = (id, m) => (id === 900001 ? window.__relayFrame(m) : previous && previous(id, m));
      window.__relayHooked = true;
    }
    ${collector}
    const answer = await invoke('voice_request', {
      id: crypto.randomUUID(), operation: 'speech', payload: { text: 'Hello there.' },
      onChunk: { __QUILLON_CHANNEL__: 900001 },
    });
    if (JSON.stringify(answer) !== '{}') throw new Error('answer ' + JSON.stringify(answer));
    ${finish}`);
}

async function bareRound(win, url) {
  return win.run(
    `
    ${collector}
    window.__BARE__ = { frame: (m) => window.__relayFrame(m) };
    await window.webkit.messageHandlers.bench.postMessage({ cmd: 'relay', url: args[0] });
    ${finish}`,
    [url],
  );
}

const coordinator = await startFakeCoordinator();
let quillon;
let bare;
try {
  const rules = [
    { method: 'GET', path: '/v1/cells/proxy/me/voice-conversation/policy', body: {} },
    { method: '*', path: SPEECH, headers: { 'content-type': 'application/x-ndjson' }, chunks: speechChunks() },
  ];
  quillon = await openSignedIn(coordinator);
  await coordinator.script(rules);
  bare = await openWindow({ binary: join(buildDir, 'bench', 'bench_voice_relay_bare'), browserName: 'bare-relay' });

  const sides = { quillon: [], bare: [] };
  await quillonRound(quillon); // warm-up: the route choice and policy fetch
  await bareRound(bare, coordinator.base + SPEECH);
  for (let r = 0; r < Math.max(rounds, 5); ++r) {
    sides.quillon.push(await quillonRound(quillon));
    sides.bare.push(await bareRound(bare, coordinator.base + SPEECH));
  }
  for (const [name, xs] of Object.entries(sides)) for (const x of xs) if (x.bytes !== SIZE) throw new Error(`${name}: ${x.bytes} bytes reached the page`);

  const mbps = (x) => SIZE / 1e6 / (x.totalMs / 1000);
  const q = { first: median(sides.quillon.map((x) => x.firstMs)), rate: median(sides.quillon.map(mbps)) };
  const b = { first: median(sides.bare.map((x) => x.firstMs)), rate: median(sides.bare.map(mbps)) };
  const ratio = q.rate / b.rate;
  console.log(`speech relay of ${SIZE} bytes, ${sides.quillon.length} rounds; ${loadNote()}`);
  console.log(`${'first byte at the page'.padEnd(40)} bare ${b.first.toFixed(1)} ms → quillon ${q.first.toFixed(1)} ms`);
  console.log(
    `${'throughput to the end marker'.padEnd(40)} bare ${b.rate.toFixed(1)} MB/s → quillon ${q.rate.toFixed(1)} MB/s` +
      `   ratio ${ratio.toFixed(2)} (bound ≥ 0.8)  ${ratio >= 0.8 ? 'PASS' : 'FAIL'}`,
  );
  const frames = median(sides.quillon.map((x) => x.frames));
  console.log(`${'frames per reply (none empty)'.padEnd(40)} quillon ${frames}  ${'PASS'}`);
} finally {
  await quillon?.stop();
  await bare?.stop();
  await coordinator.stop();
}
