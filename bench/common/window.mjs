// What the real-window benchmarks share: a program (or the bare page) on an
// X server of its own under WebKitWebDriver, signed in to the fake
// coordinator when asked; the CPU time and PSS of its processes from /proc;
// a measuring kit injected into its page the same way for both sides; and
// the figures printed as medians and ratios against their bounds.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { buildDir, privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { makeBrowserShim, scriptSignIn, signInFromPage } from '../../tests/support/signin.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { clockTicks, descendants, pssKb } from './procs.mjs';

export { descendants };

export const rounds = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 3));
export const bareBinary = join(buildDir, 'bench', 'bench_bare_page');
export const quillonBinary = program('quillon');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- an X server of one's own -------------------------------------------------
// Each side gets its own screen, so neither window covers the other and each
// keeps the pointer, and with it the keyboard focus.
async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return {
    display,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// ---- a measured window ----------------------------------------------------------
// `coordinator`: the program is pointed at it with a keyring and the
// browser stand-in, ready to sign in.
export async function openWindow({ binary, browserName, coordinator = null }) {
  const xdg = privateXdg('quillon-bench-');
  const parts = { xdg };
  const stop = async () => {
    await parts.session?.close();
    await parts.driver?.stop();
    await parts.bus?.stop();
    await parts.x?.stop();
    xdg.cleanup();
  };
  try {
    parts.x = await startXvfb();
    const env = { ...runEnv(xdg, undefined, { debugLines: false }), DISPLAY: parts.x.display };
    if (coordinator) {
      const dir = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl: coordinator.base }));
      env.PATH = `${makeBrowserShim(join(xdg.root, 'bin'))}:${env.PATH}`;
    }
    parts.bus = await privateBus(env, { keyring: !!coordinator });
    env.DBUS_SESSION_BUS_ADDRESS = parts.bus.address;
    parts.driver = await Driver.start(env);
    parts.session = await parts.driver.session(binary, ['--automation'], browserName);
    const session = parts.session;
    await session.cmd('POST', '/timeouts', { script: 600000 });
    await waitFor('the page', () => session.execute('return document.readyState === "complete"'), { intervalMs: 50 });
    const root = parts.driver.child.pid;
    const win = {
      session,
      // Quits the program and starts it again in the same folders, bus and
      // keyring: ms from the new session's request until what makes `ready`
      // (a page script) true is drawn.
      async relaunch(ready) {
        await win.session.close();
        await waitFor('the program to quit', () => !descendants(root).some((p) => p.comm !== 'WebKitWebDriver'), { intervalMs: 20 });
        const t0 = performance.now();
        win.session = parts.session = await parts.driver.session(binary, ['--automation'], browserName);
        await waitFor('the relaunched page', () => win.session.execute(ready), { intervalMs: 10, timeoutMs: 60000 });
        // Drawn: the frame after the one that drew it has begun.
        await win.session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
        const ms = performance.now() - t0;
        await win.session.cmd('POST', '/timeouts', { script: 600000 });
        return ms;
      },
      name: browserName,
      // Runs `body` (an async function body; `args` in scope) in the page, with the kit.
      async run(body, args = []) {
        const out = await win.session.executeAsync(
          `const done = arguments[arguments.length - 1];
           const args = [...arguments].slice(0, -1);
           if (!window.__kit) { ${kit} }
           (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: String(e) + (e && e.stack ? ' at ' + e.stack : '') }));`,
          args,
        );
        if (out?.error) throw new Error(`${browserName}: ${out.error}`);
        return out?.value;
      },
      processes: () => descendants(root).filter((p) => p.comm !== 'WebKitWebDriver'),
      // CPU seconds so far: of every process of the window, and of its web processes.
      cpu() {
        const all = win.processes();
        const sum = (xs) => xs.reduce((n, p) => n + p.ticks, 0) / clockTicks;
        return { all: sum(all), web: sum(all.filter((p) => p.comm.startsWith('WebKitWebProces'))) };
      },
      pssMb: () => win.processes().reduce((n, p) => n + pssKb(p.pid), 0) / 1024,
      async element(css) {
        return Object.values(await win.session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
      },
      async click(css) {
        await win.session.cmd('POST', `/element/${await win.element(css)}/click`, {});
      },
      async type(css, text) {
        await win.session.cmd('POST', `/element/${await win.element(css)}/value`, { text });
      },
      stop,
    };
    return win;
  } catch (error) {
    await stop();
    throw error;
  }
}

// The program on its own screen, signed in to `coordinator` (whose rules
// the caller has scripted) and reloaded into the signed-in workspace.
// `beforeSignIn(win)` runs on the sign-in screen.
export async function openSignedIn(coordinator, { beforeSignIn = async () => {} } = {}) {
  await scriptSignIn(coordinator);
  const win = await openWindow({ binary: quillonBinary, browserName: 'quillon', coordinator });
  try {
    await beforeSignIn(win);
    await signInFromPage(win.session, { provider: 'google', baseUrl: coordinator.base });
    await win.session.cmd('POST', '/timeouts', { script: 600000 });
    return win;
  } catch (error) {
    await win.stop();
    throw error;
  }
}

// Waits for a script's truth in the page, reporting what the page shows on failure.
export async function until(win, what, script, args = [], timeoutMs = 60000) {
  return waitFor(what, () => win.session.execute(script, args), { timeoutMs, intervalMs: 50 }).catch(async (error) => {
    const shown = await win.session.execute('return document.body.innerText.slice(0, 1500)').catch(() => '');
    throw new Error(`${win.name}: ${error.message}\n--- page ---\n${shown}`);
  });
}

// ---- the kit injected into both pages -------------------------------------------
// Frames are requestAnimationFrame deltas; "painted" is the start of the
// frame after the one whose update drew a change (the first frame after a
// change only begins its drawing), watched with a mutation observer so the
// watching costs the same small amount in both pages.
const kit = `
window.__kit = {
  frames() {
    const xs = [];
    let prev = null, on = true;
    const tick = (t) => { if (!on) return; if (prev !== null) xs.push(t - prev); prev = t; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return () => { on = false; return xs; };
  },
  nextFrames(n) {
    return new Promise((resolve) => {
      const step = () => (--n <= 0 ? resolve(performance.now()) : requestAnimationFrame(step));
      requestAnimationFrame(step);
    });
  },
  // Resolves with the time the frame after the first drawing of \`text\`
  // under \`root\` began (or null after timeoutMs).
  paintedText(root, text, timeoutMs = 300000) {
    return new Promise((resolve) => {
      // A changed text is read at its end only (the words sought end a reply
      // or a room, and a streamed text node changes on every chunk); an added
      // element is read whole, which costs less than the page made it.
      const has = (node) =>
        node.nodeType === 3 ? node.data.slice(-4 * text.length).includes(text) : node.nodeType === 1 && node.textContent.includes(text);
      let done = false;
      const finish = async () => {
        if (done) return;
        done = true;
        observer.disconnect();
        clearTimeout(timer);
        resolve(await window.__kit.nextFrames(2));
      };
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          if (r.type === 'characterData' ? has(r.target) : [...r.addedNodes].some(has)) return void finish();
        }
      });
      observer.observe(root, { subtree: true, childList: true, characterData: true });
      const timer = setTimeout(() => { observer.disconnect(); done = true; resolve(null); }, timeoutMs);
      if (root.textContent.includes(text)) finish();
    });
  },
  // Resolves with the start of the frame after the first change under \`root\`
  // (any change; or the frame after timeoutMs when nothing changed).
  paintedChange(root, timeoutMs = 2000) {
    return new Promise((resolve) => {
      let done = false;
      const finish = async () => {
        if (done) return;
        done = true;
        observer.disconnect();
        clearTimeout(timer);
        resolve(await window.__kit.nextFrames(2));
      };
      const observer = new MutationObserver(finish);
      observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
      const timer = setTimeout(finish, timeoutMs);
    });
  },
  // Resolves with the start of the frame after the first one in which
  // \`check()\` holds, checked whenever the page under \`root\` changes.
  paintedWhen(root, check, timeoutMs = 60000) {
    return new Promise((resolve) => {
      let done = false;
      const finish = async () => {
        if (done) return;
        done = true;
        observer.disconnect();
        clearTimeout(timer);
        resolve(await window.__kit.nextFrames(2));
      };
      const observer = new MutationObserver(() => { if (check()) finish(); });
      observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
      const timer = setTimeout(() => { observer.disconnect(); done = true; resolve(null); }, timeoutMs);
      if (check()) finish();
    });
  },
  // Resolves with the start of the first frame after one in which nothing
  // under \`root\` changed: the page has drawn all it does for what happened.
  settled(root, timeoutMs = 10000) {
    return new Promise((resolve) => {
      let changes = 0, seen = -1;
      const observer = new MutationObserver((records) => (changes += records.length));
      observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
      const started = performance.now();
      const tick = (t) => {
        if (changes === seen || t - started > timeoutMs) {
          observer.disconnect();
          return resolve(t);
        }
        seen = changes;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  },
  // The element that scrolls \`el\` (itself or its nearest scrolling ancestor).
  scroller(el) {
    for (let e = el; e; e = e.parentElement) {
      const y = getComputedStyle(e).overflowY;
      if ((y === 'auto' || y === 'scroll') && e.scrollHeight > e.clientHeight) return e;
    }
    return el;
  },
  // One step a frame, \`dy\` pixels each (negative: up); gives the frame deltas.
  scroll(el, steps, dy) {
    return new Promise((resolve) => {
      const xs = [];
      let prev = null, left = steps;
      const tick = (t) => {
        if (prev !== null) xs.push(t - prev);
        prev = t;
        if (left-- <= 0) return resolve(xs);
        el.scrollTop += dy;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  },
};
`;

// ---- figures --------------------------------------------------------------------
export function quantile(xs, q) {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}
export const median = (xs) => quantile(xs, 0.5);

// The engine stamps frames in whole milliseconds, so a page drawn on every
// refresh of a 60 Hz display (16.7 ms) reads as a mix of 16s and 17s whose
// median tips between the two from run to run. The mean of each run of `k`
// consecutive frames reads that cadence to a tenth of a millisecond, and a
// frame missed among them still shows (a whole refresh over `k`).
export function frameMeans(xs, k = 10) {
  const out = [];
  let sum = 0;
  for (let i = 0; i < xs.length; i++) {
    sum += xs[i];
    if (i >= k) sum -= xs[i - k];
    if (i >= k - 1) out.push(sum / k);
  }
  return out;
}
// One refresh of a 60 Hz display (1000/60 ms, to the tenth frames are read
// to): the frame a "16 ms" bound names.
export const REFRESH_60HZ_MS = 16.7;
export const p95 = (xs) => quantile(xs, 0.95);

const fmt = (x, unit) => (Number.isFinite(x) ? `${x >= 100 ? x.toFixed(0) : x.toFixed(1)}${unit}` : 'n/a');

// One figure of both sides: the program's value, the reference's, the ratio
// and whether it is within `bound` (a ratio no greater than the bound; null:
// none is set).
export function ratioLine(label, quillon, reference, bound, unit = ' ms') {
  const ratio = quillon / reference;
  const shown = Number.isFinite(ratio) ? ratio.toFixed(2) : 'n/a';
  const verdict = bound === null ? '' : Number.isFinite(ratio) ? (ratio <= bound ? 'PASS' : 'FAIL') : 'n/a';
  console.log(`${label.padEnd(48)} ${fmt(reference, unit).padStart(10)} → ${fmt(quillon, unit).padStart(10)}   ratio ${shown}${bound === null ? '' : ` (bound ${bound})  ${verdict}`}`);
  return verdict;
}

// One figure against an absolute bound.
export function boundLine(label, value, bound, unit = ' ms') {
  const verdict = Number.isFinite(value) ? (value <= bound ? 'PASS' : 'FAIL') : 'n/a';
  console.log(`${label.padEnd(48)} ${fmt(value, unit).padStart(10)}   (bound ${bound}${unit})  ${verdict}`);
  return verdict;
}

// The load the run shared the machine with, for the reader of the figures.
export function loadNote() {
  const [one, five] = readFileSync('/proc/loadavg', 'utf8').split(' ');
  return `load average ${one} (1 min), ${five} (5 min)`;
}
