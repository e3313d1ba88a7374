// Start-up benchmark: exec → page ready, and the summed PSS of the program's
// processes (UI, WebKit web and network processes), each as a ratio against
// a bare WebKitGTK window measured in the same run. Prints; asserts nothing.
//
// Both programs are launched by WebKitWebDriver, so the clock runs from the
// session request (which execs the binary) until the page has rendered, and
// both carry the same automation overhead.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { descendants, pssKb } from '../common/procs.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);

function command(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
}

async function measure(binary, browserName) {
  const xdg = privateXdg('quillon-bench-');
  const bus = await privateBus(runEnv(xdg, undefined, { debugLines: false }));
  const driver = await Driver.start(runEnv(xdg, bus, { debugLines: false }));
  try {
    const t0 = performance.now();
    const session = await driver.session(binary, ['--automation'], browserName);
    await waitFor(
      'the page',
      () =>
        session.executeAsync(`const done = arguments[arguments.length - 1];
          if (document.readyState !== 'complete' || !document.querySelector('#root > *')) return done(false);
          requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`),
      { intervalMs: 10 },
    );
    const readyMs = performance.now() - t0;
    // Let the processes settle before weighing them.
    await new Promise((r) => setTimeout(r, 1000));
    const ui = descendants(driver.child.pid).find((p) => p.ppid === driver.child.pid && command(p.pid) === binary);
    const pids = ui ? [ui.pid, ...descendants(ui.pid).map((p) => p.pid)] : [];
    const pss = pids.reduce((sum, p) => sum + pssKb(p), 0);
    await session.close();
    return { readyMs, pssMb: pss / 1024, processes: pids.length };
  } finally {
    await driver.stop();
    await bus.stop();
    xdg.cleanup();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bare = [];
const quillon = [];
for (let i = 0; i < runs; i++) {
  bare.push(await measure(join(buildDir, 'bench', 'bench_bare_window'), 'bare'));
  quillon.push(await measure(program('quillon'), 'quillon'));
}

const summary = (name, xs) =>
  `${name.padEnd(8)} ready ${median(xs.map((x) => x.readyMs)).toFixed(0)} ms, PSS ${median(xs.map((x) => x.pssMb)).toFixed(0)} MB over ${median(xs.map((x) => x.processes))} processes`;
console.log(`start-up, median of ${runs} runs`);
console.log(summary('bare', bare));
console.log(summary('quillon', quillon));
const ratio = (key) => median(quillon.map((x) => x[key])) / median(bare.map((x) => x[key]));
console.log(`ratio exec→ready: ${ratio('readyMs').toFixed(2)}`);
console.log(`ratio PSS:        ${ratio('pssMb').toFixed(2)}`);
