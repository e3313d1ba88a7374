// Agent-frame benchmark: how long one frame of an agent's reply stream takes
// from the agent writing it to the page's listener receiving its
// "a2a://stream" event, against the bare cost of an event in a bare
// WebKitGTK window (a script message answered by calling into the page, as
// bench/ipc measures it), both in the same run; and whether the page keeps
// up with 1,000 small frames a second.
//
// The agent is an event-stream server in this process. Each frame carries
// the wall-clock time it was written (performance.timeOrigin + now, sub-ms);
// the page reads the same clock at the listener, refined below its coarse
// tick the way bench/ipc does. Rounds alternate with the reference so drift
// of a shared machine falls on both. Prints medians, 95th percentiles and
// ratios, the frame median against its bound of twice the bare event's;
// asserts nothing.
import { join } from 'node:path';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { pageInvoke } from '../common/page-invoke.mjs';
import { frame, startStreamAgent } from '../common/stream-agent.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 8);
const perRound = Number(process.env.BENCH_SAMPLES ?? 40);
const gapMs = 15; // between latency frames: each is measured on a quiet page
const rate = 1000; // frames a second in the load run
const loadSeconds = Number(process.env.BENCH_LOAD_SECONDS ?? 3);

// ---- the agent ------------------------------------------------------------
const wallNow = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let taskSeq = 0;

const agent = await startStreamAgent({ name: 'Frame Bench', description: 'streams timed frames', skill: { id: 'frames', name: 'Frames' } }, async (call, res) => {
  const text = call.params?.message?.parts?.[0]?.text ?? '';
  const [mode, countText] = text.split(' ');
  const count = Number(countText);
  const taskId = `bench-${++taskSeq}`;
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  res.flushHeaders();
  const status = (state, final) => frame({ kind: 'status-update', taskId, contextId: 'bench', status: { state }, final });
  const piece = (seq) =>
    frame({
      kind: 'artifact-update',
      taskId,
      contextId: 'bench',
      append: seq > 0,
      artifact: { artifactId: 'a', parts: [{ kind: 'text', text: JSON.stringify({ seq, sent: wallNow() }) }] },
    });
  res.write(status('working', false));
  await sleep(50);
  if (mode === 'latency') {
    for (let i = 0; i < count; i++) {
      await sleep(gapMs);
      res.write(piece(i));
    }
  } else {
    // Load: frames written one by one on schedule, caught up every few ms.
    const start = performance.now();
    let written = 0;
    while (written < count) {
      const due = Math.min(count, Math.floor(((performance.now() - start) / 1000) * rate) + 1);
      while (written < due) res.write(piece(written++));
      await sleep(2);
    }
  }
  await sleep(50);
  res.end(status('completed', true));
});
const agentUrl = `http://127.0.0.1:${agent.address().port}`;

// ---- the pages --------------------------------------------------------------
// The page's clock ticks in whole milliseconds: spin to the next edge and
// through one whole tick to place the present within its tick.
const clock = `
  const preciseNow = () => {
    const r = performance.now();
    let n1 = 0, e1, n2 = 0, e2;
    while ((e1 = performance.now()) === r) n1++;
    while ((e2 = performance.now()) === e1) n2++;
    return e1 - (n2 > 0 ? (n1 * (e2 - e1)) / n2 : 0);
  };
  const tickEdge = () => { const a = performance.now(); let b; while ((b = performance.now()) === a); return b; };`;

const quillonSetup = `
  window.__bench = {};
  ${clock}
  ${pageInvoke()}
  let sink = null;
  // Chunks that waited for the same hand-over to the page arrive as one
  // text: each frame's record is split out again.
  const records = (text) => text.split(/(?<=\})(?=\{)/).map((t) => JSON.parse(t));
  const q = window.__QUILLON__;
  let previous = null;
  const hook = (name, payload) => {
    if (name === 'a2a://stream') {
      if (sink && payload.msg && payload.msg.type === 'chunk') sink(payload.msg.text);
      return;
    }
    if (previous) previous(name, payload);
  };
  const install = () => { if (q.event !== hook) { previous = q.event; q.event = hook; } };
  install();
  await invoke('plugin:event|listen', { event: 'a2a://stream', handler: 990002 });
  await invoke('connect', { url: ${JSON.stringify(agentUrl)}, creds: {}, remember: false });
  // Latency: each frame read with the refined clock; nothing else is running.
  window.__bench.latency = async (n) => {
    install();
    const xs = [];
    sink = (text) => {
      const now = performance.timeOrigin + preciseNow();
      for (const f of records(text)) xs.push(now - f.sent);
    };
    await invoke('send_message_stream', { agentId: ${JSON.stringify(agentUrl)}, text: 'latency ' + n, attachments: [] });
    sink = null;
    return xs;
  };
  // Load: the plain clock, so the listener costs what a page's would.
  window.__bench.load = async (n) => {
    install();
    const lags = [];
    let first = null, last = null, seen = 0, outOfOrder = 0, expect = 0;
    sink = (text) => {
      const now = performance.timeOrigin + performance.now();
      for (const f of records(text)) {
        if (f.seq !== expect) outOfOrder++;
        expect = f.seq + 1;
        lags.push(now - f.sent);
        if (first === null) first = now;
        last = now;
        seen++;
      }
    };
    await invoke('send_message_stream', { agentId: ${JSON.stringify(agentUrl)}, text: 'load ' + n, attachments: [] });
    sink = null;
    return { lags, seen, outOfOrder, spanMs: last - first };
  };`;

const bareSetup = `
  window.__bench = {};
  ${clock}
  const post = (message) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(message));
  let pending = null;
  window.__BARE__ = {
    event(name, payload) {
      if (name === 'bench://echo' && pending && payload && payload.seq === pending.seq) {
        const ms = preciseNow() - pending.start;
        pending.resolve(ms);
        pending = null;
      }
    },
  };
  let seq = 0;
  window.__bench.event = async (n) => {
    const xs = [];
    for (let i = 0; i < n; i++) {
      const heard = new Promise((resolve) => (pending = { seq: ++seq, resolve }));
      pending.start = tickEdge();
      const sent = post({ cmd: 'event', event: 'bench://echo', payload: { seq } });
      const [ms] = await Promise.all([heard, sent]);
      xs.push(ms);
    }
    return xs;
  };`;

async function open(binary, browserName, setup) {
  const xdg = privateXdg('quillon-bench-');
  const bus = await privateBus(runEnv(xdg, undefined, { debugLines: false }));
  const driver = await Driver.start(runEnv(xdg, bus, { debugLines: false }));
  const session = await driver.session(binary, ['--automation'], browserName);
  await session.cmd('POST', '/timeouts', { script: 600000 });
  await waitFor('the page', () => session.execute('return document.readyState === "complete"'), { intervalMs: 20 });
  const ready = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => { ${setup} })().then(() => done(true), (e) => done('setup failed: ' + String(e)));`,
  );
  if (ready !== true) throw new Error(`${browserName}: ${ready}`);
  return {
    async run(kind, n) {
      const out = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__bench[arguments[0]](arguments[1]).then(done, (e) => done('failed: ' + String(e)));`,
        [kind, n],
      );
      if (typeof out === 'string') throw new Error(`${browserName} ${kind}: ${out}`);
      return out;
    },
    async close() {
      await session.close();
      await driver.stop();
      await bus.stop();
      xdg.cleanup();
    },
  };
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(3)} ms`;
const line = (label, xs) => `${label.padEnd(34)} median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))} (${xs.length})`;

const bare = await open(join(buildDir, 'bench', 'bench_ipc_bare_window'), 'bare-ipc', bareSetup);
let quillon;
try {
  quillon = await open(program('quillon'), 'quillon', quillonSetup);
  await bare.run('event', 30);
  await quillon.run('latency', 10);
  const frames = [];
  const reference = [];
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 === 0 ? ['bare', 'quillon'] : ['quillon', 'bare'];
    for (const side of order) {
      if (side === 'bare') reference.push(...(await bare.run('event', perRound)));
      else frames.push(...(await quillon.run('latency', perRound)));
    }
  }
  const count = rate * loadSeconds;
  const load = await quillon.run('load', count);
  const tail = load.lags.slice(Math.floor(load.lags.length * 0.9));
  const head = load.lags.slice(0, Math.ceil(load.lags.length * 0.1));

  console.log(`Agent frames, ${rounds} alternating rounds of ${perRound} frames each`);
  console.log(line('bare   message → page call', reference));
  console.log(line('quillon agent frame → listener', frames));
  const ratio = (q) => quantile(frames, q) / quantile(reference, q);
  console.log(`ratio frame  median: ${ratio(0.5).toFixed(2)}, p95: ${ratio(0.95).toFixed(2)}`);
  // A frame on a quiet stream is handed to the page at once, not held for a
  // frame interval: its median stays within twice the bare event's.
  console.log(`frame median within 2× the bare event's: ${ratio(0.5) <= 2 ? 'PASS' : 'FAIL'}`);
  console.log(
    `load: ${count} frames at ${rate}/s → ${load.seen} received in order` +
      `${load.outOfOrder ? ` (${load.outOfOrder} out of order)` : ''}, ` +
      `delivered at ${((load.seen - 1) / (load.spanMs / 1000)).toFixed(0)}/s`,
  );
  console.log(line('load lag, first 10%', head));
  console.log(line('load lag, last 10%', tail));
  const keptUp = load.seen === count && quantile(tail, 0.95) < quantile(head, 0.95) + 50;
  console.log(`keeps up with ${rate} frames/s: ${keptUp ? 'yes' : 'no'} (the lag does not grow over the run)`);
} finally {
  await quillon?.close();
  await bare.close();
  agent.close();
}
