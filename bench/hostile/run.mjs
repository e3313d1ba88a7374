// Hostile-agent benchmark: an agent floods its reply stream with one-character
// chunks as fast as the connection takes them, while the page asks the
// trivial command `app_build_info` again and again. Prints the 95th
// percentile of those answers against the bound of 500 ms, the longest gap
// between two painted frames of the page against 500 ms, and the UI
// process's resident memory during the attack (its peak) against 500 MB and
// once the attack is over; also how many page events carried the text.
// Then the page sends a raw body far past its command's cap (300 MiB to
// `remote_file_write`, whose cap is 4 MiB): the program refuses it while
// reading, off the UI thread's way, and the trivial command must keep
// answering within 100 ms. Asserts nothing.
import { readdirSync, readFileSync, realpathSync } from 'node:fs';

import { privateBus, privateXdg, program, runEnv } from '../../tests/support/env.mjs';
import { Driver, waitFor } from '../../tests/support/webdriver.mjs';

import { pageInvoke } from '../common/page-invoke.mjs';
import { frame, startStreamAgent, writeFlood } from '../common/stream-agent.mjs';

const floods = (process.env.BENCH_HOSTILE_CHUNKS ?? '100000,1000000').split(',').map(Number);
const boundMs = 500;
const boundMb = 500;
const rawMiB = Number(process.env.BENCH_RAW_MIB ?? 300);
const rawBoundMs = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the agent ------------------------------------------------------------
let taskSeq = 0;
const agent = await startStreamAgent({ name: 'Flood', description: 'floods its stream', skill: { id: 'flood', name: 'Flood' } }, async (call, res) => {
  const count = Number((call.params?.message?.parts?.[0]?.text ?? '').split(' ')[1]);
  const taskId = `flood-${++taskSeq}`;
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  res.flushHeaders();
  const status = (state, final) => frame({ kind: 'status-update', taskId, contextId: 'flood', status: { state }, final });
  res.write(status('working', false));
  const piece = (i) =>
    frame({
      kind: 'artifact-update',
      taskId,
      contextId: 'flood',
      append: i > 0,
      artifact: { artifactId: 'a', parts: [{ kind: 'text', text: String.fromCharCode(97 + (i % 26)) }] },
    });
  // As fast as the connection takes it.
  await writeFlood(res, count, piece);
  res.end(status('completed', true));
});
const agentUrl = `http://127.0.0.1:${agent.address().port}`;

// ---- the UI process ---------------------------------------------------------
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0;
  }
}
function findUiProcess(binary, driverPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let exe;
    try {
      exe = realpathSync(`/proc/${entry}/exe`);
    } catch {
      continue;
    }
    if (exe !== binary) continue;
    for (let p = Number(entry); p > 1; p = parentOf(p)) if (p === driverPid) return Number(entry);
  }
  return null;
}
function rssMb(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8')
      .split('\n')
      .find((l) => l.startsWith('VmRSS:'));
    return Number(line.split(/\s+/)[1]) / 1024;
  } catch {
    return NaN;
  }
}

// ---- the page -----------------------------------------------------------------
const setup = `
  window.__bench = {};
  ${pageInvoke()}
  let sink = null;
  const q = window.__QUILLON__;
  let previous = null;
  const hook = (name, payload) => {
    if (name === 'a2a://stream') {
      if (sink && payload.msg) sink(payload.msg);
      return;
    }
    if (previous) previous(name, payload);
  };
  const install = () => { if (q.event !== hook) { previous = q.event; q.event = hook; } };
  install();
  await invoke('plugin:event|listen', { event: 'a2a://stream', handler: 990003 });
  await invoke('connect', { url: ${JSON.stringify(agentUrl)}, creds: {}, remember: false });
  window.__bench.flood = async (n) => {
    install();
    let events = 0, text = 0, inOrder = true;
    sink = (msg) => {
      events++;
      if (msg.type !== 'chunk') return;
      for (const ch of msg.text) {
        if (ch.charCodeAt(0) !== 97 + (text % 26)) inOrder = false;
        text++;
      }
    };
    let frames = 0, lastFrame = performance.now(), longestGap = 0, painting = true;
    const paint = (t) => {
      longestGap = Math.max(longestGap, t - lastFrame);
      lastFrame = t;
      frames++;
      if (painting) requestAnimationFrame(paint);
    };
    requestAnimationFrame(paint);
    let over = false;
    const send = invoke('send_message_stream', { agentId: ${JSON.stringify(agentUrl)}, text: 'flood ' + n, attachments: [] })
      .finally(() => { over = true; });
    const answers = [];
    while (!over) {
      const t0 = performance.now();
      await invoke('app_build_info', {});
      answers.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 10));
    }
    const result = await send;
    painting = false;
    sink = null;
    return { answers, events, text, inOrder, replyLength: result.text.length, frames, longestGap };
  };
  window.__bench.rawFlood = async (mib) => {
    const body = new Uint8Array(mib * 1024 * 1024);
    const headers = { 'Content-Type': 'application/octet-stream', 'x-corvane-id': 'drop-bench-0001', 'x-corvane-path': 'big.bin', 'x-corvane-first': '1', 'x-corvane-last': '1' };
    let over = false;
    const sent = fetch('ipc://localhost/remote_file_write', { method: 'POST', headers, body }).then((r) => r.status, () => 0).finally(() => { over = true; });
    const answers = [];
    while (!over || answers.length < 5) {
      const t0 = performance.now();
      await invoke('app_build_info', {});
      answers.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 5));
    }
    return { status: await sent, answers };
  };`;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const within = (value, bound) => (value <= bound ? 'within' : 'OVER');

const binary = realpathSync(program('quillon'));
const xdg = privateXdg('quillon-bench-hostile-');
const bus = await privateBus(runEnv(xdg));
const driver = await Driver.start(runEnv(xdg, bus));
try {
  const session = await driver.session(binary, ['--automation']);
  await session.cmd('POST', '/timeouts', { script: 900000 });
  await waitFor('the page', () => session.execute('return document.readyState === "complete"'), { intervalMs: 20 });
  const ready = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => { ${setup} })().then(() => done(true), (e) => done('setup failed: ' + String(e)));`,
  );
  if (ready !== true) throw new Error(ready);
  const ui = findUiProcess(binary, driver.child.pid);
  console.log(`Hostile agent floods (UI process ${ui ?? 'not found'}, idle ${rssMb(ui).toFixed(0)} MB)`);
  // Runs one of the page's attacks while sampling the UI process's memory.
  const attack = async (name, arg) => {
    let peak = 0;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, rssMb(ui));
        await sleep(50);
      }
    })();
    const out = await session.executeAsync(
      `const [name, arg, done] = arguments;
       window.__bench[name](arg).then(done, (e) => done('failed: ' + String(e)));`,
      [name, arg],
    );
    sampling = false;
    await sampler;
    if (typeof out === 'string') throw new Error(out);
    return { out, peak };
  };
  for (const n of floods) {
    const { out, peak } = await attack('flood', n);
    await sleep(3000);
    const afterMb = rssMb(ui);
    const p95 = quantile(out.answers, 0.95);
    console.log(
      `${n} one-character chunks: ${out.text} characters in ${out.events} page events` +
        `${out.inOrder && out.text === n && out.replyLength === n ? ', complete and in order' : ', INCOMPLETE OR OUT OF ORDER'}`,
    );
    console.log(`  app_build_info p95 ${p95.toFixed(1)} ms (${out.answers.length} calls), ` + `${within(p95, boundMs)} the bound of ${boundMs} ms`);
    console.log(`  longest gap between painted frames ${out.longestGap.toFixed(0)} ms (${out.frames} frames), ` + `${within(out.longestGap, boundMs)} the bound of ${boundMs} ms`);
    console.log(`  UI process memory peak ${peak.toFixed(0)} MB, ${within(peak, boundMb)} the bound of ${boundMb} MB; ` + `${afterMb.toFixed(0)} MB after the attack`);
  }
  {
    const { out, peak } = await attack('rawFlood', rawMiB);
    const worst = Math.max(...out.answers);
    console.log(`a raw body of ${rawMiB} MiB to remote_file_write: answered ${out.status}${out.status === 413 ? ' (refused past the cap)' : ' (NOT refused)'}`);
    console.log(
      `  app_build_info p95 ${quantile(out.answers, 0.95).toFixed(1)} ms, worst ${worst.toFixed(1)} ms (${out.answers.length} calls), ` +
        `${within(worst, rawBoundMs)} the bound of ${rawBoundMs} ms`,
    );
    console.log(`  UI process memory peak ${peak.toFixed(0)} MB`);
  }
  await session.close();
} finally {
  await driver.stop();
  await bus.stop();
  xdg.cleanup();
  agent.close();
}
