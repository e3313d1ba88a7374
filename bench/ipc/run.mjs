// IPC benchmark: how much the program's page → native road costs against the
// cheapest road a bare WebKitGTK window has, both measured in the same run.
//
//   command: a trivial command's round trip from the program's page
//            (`app_build_info`, through the script-message bridge the way
//            the page's bridge calls it) against a script message answered
//            with a reply in the bare window;
//   event:   the program's `plugin:event|emit` echoed back to a listener of
//            the same page, timed from the call to the listener, against the
//            bare window answering a script message by calling into the page
//            with call_async_javascript_function.
//
// Both programs are launched by WebKitWebDriver and measured in alternating
// rounds, so drift of a shared machine falls on both alike. Prints medians,
// 95th percentiles and ratios; asserts nothing.
import { join } from 'node:path';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { pageInvoke } from '../common/page-invoke.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 12);
const perRound = Number(process.env.BENCH_SAMPLES ?? 50);
const warmup = 30;

// The page's clock ticks in whole milliseconds, coarser than one round trip.
// Each sample therefore starts on a tick edge and, once it ends, counts spins
// up to the next edge and through one whole tick: the share of the last tick
// still to go is subtracted, calibrated by the spin rate measured right then.
const clock = `
  const tickEdge = () => { const a = performance.now(); let b; while ((b = performance.now()) === a); return b; };
  const stopAt = (start) => {
    const r = performance.now();
    let n1 = 0, e1, n2 = 0, e2;
    while ((e1 = performance.now()) === r) n1++;
    while ((e2 = performance.now()) === e1) n2++;
    return e1 - start - (n2 > 0 ? (n1 * (e2 - e1)) / n2 : 0);
  };`;

// The program's page: the same request and reading as the bridge's invoke.
const quillonSetup = `
  window.__bench = {};
  ${clock}
  // The bridge's road: a call event its isolated-world script takes and
  // answers with an answer event, as web/src/bridge does.
  ${pageInvoke({ rawError: true })}
  // Events reach the page through the hook the bridge installs; ours goes in
  // front of it (again, should the page's bridge install itself later).
  const q = window.__QUILLON__;
  let previous = null;
  let pending = null;
  const hook = (name, payload) => {
    if (name === 'bench://echo' && pending && payload && payload.seq === pending.seq) {
      const ms = stopAt(pending.start);
      pending.resolve(ms);
      pending = null;
      return;
    }
    if (previous) previous(name, payload);
  };
  const install = () => {
    if (q.event === hook) return;
    previous = q.event;
    q.event = hook;
  };
  window.__bench.call = async () => {
    const start = tickEdge();
    const info = await invoke('app_build_info', {});
    const ms = stopAt(start);
    if (!info || typeof info !== 'object') throw new Error('unexpected answer ' + JSON.stringify(info));
    return ms;
  };
  let seq = 0;
  window.__bench.event = async () => {
    install();
    const heard = new Promise((resolve) => (pending = { seq: ++seq, resolve }));
    pending.start = tickEdge();
    const sent = invoke('plugin:event|emit', { event: 'bench://echo', payload: { seq } });
    const [ms] = await Promise.all([heard, sent]);
    return ms;
  };
  await invoke('plugin:event|listen', { event: 'bench://echo', handler: 990001 });`;

// The bare window's page: a script message with a reply, and an echo the
// native side delivers by calling into the page.
const bareSetup = `
  window.__bench = {};
  ${clock}
  const post = (message) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(message));
  let pending = null;
  window.__BARE__ = {
    event(name, payload) {
      if (name === 'bench://echo' && pending && payload && payload.seq === pending.seq) {
        const ms = stopAt(pending.start);
        pending.resolve(ms);
        pending = null;
      }
    },
  };
  window.__bench.call = async () => {
    const start = tickEdge();
    const info = JSON.parse(await post({ cmd: 'call' }));
    const ms = stopAt(start);
    if (!info || typeof info !== 'object') throw new Error('unexpected answer ' + JSON.stringify(info));
    return ms;
  };
  let seq = 0;
  window.__bench.event = async () => {
    const heard = new Promise((resolve) => (pending = { seq: ++seq, resolve }));
    pending.start = tickEdge();
    const sent = post({ cmd: 'event', event: 'bench://echo', payload: { seq } });
    const [ms] = await Promise.all([heard, sent]);
    return ms;
  };`;

async function open(key, binary, browserName, setup) {
  const xdg = privateXdg('quillon-bench-');
  const bus = await privateBus(runEnv(xdg));
  const driver = await Driver.start(runEnv(xdg, bus));
  const session = await driver.session(binary, ['--automation'], browserName);
  await session.cmd('POST', '/timeouts', { script: 600000 });
  await waitFor('the page', () => session.execute('return document.readyState === "complete"'), {
    intervalMs: 20,
  });
  const ready = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => { ${setup} })().then(() => done(true), (e) => done('setup failed: ' + String(e)));`,
  );
  if (ready !== true) throw new Error(`${browserName}: ${ready}`);
  return {
    key,
    async samples(kind, n) {
      const out = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         const [kind, n] = arguments;
         (async () => {
           const xs = [];
           for (let i = 0; i < n; i++) xs.push(await window.__bench[kind]());
           return xs;
         })()
           .then(done, (e) => done('failed: ' + String(e)));`,
        [kind, n],
      );
      if (!Array.isArray(out)) throw new Error(`${browserName} ${kind}: ${out}`);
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

const bare = await open('bare', join(buildDir, 'bench', 'bench_ipc_bare_window'), 'bare-ipc', bareSetup);
let quillon;
try {
  quillon = await open('quillon', program('quillon'), 'quillon', quillonSetup);
  const samples = { bare: { call: [], event: [] }, quillon: { call: [], event: [] } };
  for (const side of [bare, quillon]) {
    for (const kind of ['call', 'event']) await side.samples(kind, warmup);
  }
  for (let r = 0; r < rounds; r++) {
    for (const kind of ['call', 'event']) {
      // Alternate which one goes first, so neither always runs on a warmer machine.
      const order = r % 2 === 0 ? [bare, quillon] : [quillon, bare];
      for (const side of order) samples[side.key][kind].push(...(await side.samples(kind, perRound)));
    }
  }
  const ms = (x) => `${x.toFixed(3)} ms`;
  const line = (label, xs) => `${label.padEnd(34)} median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))} (${xs.length} calls)`;
  const ratio = (kind, q) => quantile(samples.quillon[kind], q) / quantile(samples.bare[kind], q);
  console.log(`IPC round trips, ${rounds} alternating rounds of ${perRound} calls each`);
  console.log(line('bare   script message + reply', samples.bare.call));
  console.log(line('quillon app_build_info (bridge)', samples.quillon.call));
  console.log(`ratio command median: ${ratio('call', 0.5).toFixed(2)}, p95: ${ratio('call', 0.95).toFixed(2)}`);
  console.log(line('bare   message → page call', samples.bare.event));
  console.log(line('quillon emit → listener', samples.quillon.event));
  console.log(`ratio event   median: ${ratio('event', 0.5).toFixed(2)}, p95: ${ratio('event', 0.95).toFixed(2)}`);
} finally {
  await quillon?.close();
  await bare.close();
}
