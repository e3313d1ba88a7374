// Start-up benchmark: exec → page ready, and the summed PSS of the program's
// processes (UI, WebKit web and network processes), each as a ratio against
// a bare WebKitGTK window measured in the same run; and a signed-in relaunch,
// exec → the workspace's roster drawn, against the bare window's exec →
// ready (bounds: PSS 1.15×, relaunch 1.3×). Prints; asserts nothing.
//
// Both programs are launched by WebKitWebDriver, so the clock runs from the
// session request (which execs the binary) until the page has rendered, and
// both carry the same automation overhead.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { descendants, pssKb } from '../common/procs.mjs';
import { loadNote, openSignedIn, ratioLine, until } from '../common/window.mjs';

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

// The local workspace's roster, as the fake coordinator gives it.
const ROSTER = ['scout', 'quill', 'atlas', 'echo', 'nova', 'sage', 'orbit'].map((name, k) => ({ name, display_name: name[0].toUpperCase() + name.slice(1), online: k % 3 !== 2 }));
const rosterDrawn = `return document.querySelectorAll('[data-testid="agent-row"]').length >= ${ROSTER.length}`;

// Signs in once, then quits and starts the program again `runs` times:
// exec → the roster's rows drawn, read from the keyring's session each time.
async function relaunches() {
  const coordinator = await startFakeCoordinator();
  await coordinator.script([{ method: 'GET', path: '/v1/cells/proxy/me/agents', body: { agents: ROSTER } }]);
  const win = await openSignedIn(coordinator);
  try {
    await win.session.execute('location.reload()');
    await until(win, 'the roster after sign-in', rosterDrawn);
    const ms = [];
    for (let i = 0; i < runs; i++) ms.push(await win.relaunch(rosterDrawn));
    return ms;
  } finally {
    await win.stop();
    await coordinator.stop();
  }
}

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
ratioLine('PSS against the bare window', median(quillon.map((x) => x.pssMb)), median(bare.map((x) => x.pssMb)), 1.15, ' MB');
const relaunch = await relaunches();
ratioLine('signed-in relaunch → roster, against bare → ready', median(relaunch), median(bare.map((x) => x.readyMs)), 1.3);
console.log(loadNote());
