// Coordinator-stream floods in the real window: the signed-in page (a roster
// of 50 agents and 50 rooms) is sent a thousand frames of one kind at once on
// its coordinator stream (`room.updated`, an unknown `room.*` type,
// `job.event`), while it asks the trivial command `app_build_info` again and
// again. For each flood: the 95th percentile of those answers and the longest
// gap between two painted frames, both against the bound of 500 ms, taken
// from the push until a second after the page's listener has had the last
// frame; and how many room-list and job-list loads the flood made. The
// reference is the same page asked the same while no flood runs. Asserts
// nothing.
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { boundLine, loadNote, median, openSignedIn, p95, sleep, until } from '../common/window.mjs';
import { pageInvoke } from '../common/page-invoke.mjs';

const P = '/v1/cells/proxy';
const AGENTS = 50;
const ROOMS = 50;
const count = Number(process.env.BENCH_FLOOD_FRAMES ?? 1000);
const boundMs = 500;

const floods = {
  'room.updated': (i) => ({ type: 'room.updated', room_id: `r${i % ROOMS}`, room: { id: `r${i % ROOMS}`, title: `Renamed ${i}`, members: [] } }),
  'room.* of an unknown type': (i) => ({ type: 'room.bench_unknown', room_id: `r${i % ROOMS}`, seq: i }),
  'job.event': (i) => ({ type: 'job.event', job_id: `j${i % 10}`, seq: i }),
};
const END = 'bench.flood_end';

const coordinator = await startFakeCoordinator();
let win;
try {
  const agents = Array.from({ length: AGENTS }, (_, i) => ({ name: `fa${i}`, display_name: `Fleet agent ${i}`, online: true }));
  const rooms = Array.from({ length: ROOMS }, (_, i) => ({ id: `r${i}`, title: `Room ${i}`, members: [] }));
  await coordinator.script([
    { method: 'GET', path: `${P}/me/agents`, body: { agents } },
    { method: 'GET', path: `${P}/rooms`, body: { rooms } },
    { method: 'GET', path: `${P}/jobs`, body: { jobs: [] } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
  ]);
  win = await openSignedIn(coordinator);
  await win.session.execute('location.reload()');
  await until(win, 'the roster in the sidebar', 'return document.querySelectorAll(\'[data-testid="agent-row"]\').length > 0');
  await sleep(2000);
  // The page's own listener runs first; the hook only notes when the last
  // frame of a flood has reached it.
  await win.run(`
    ${pageInvoke()}
    window.__flood = { invoke, endSeen: null };
    const q = window.__QUILLON__;
    const previous = q.event;
    q.event = function (name, payload) {
      const out = previous.apply(this, arguments);
      if (name === 'coord://stream' && payload && payload.type === ${JSON.stringify(END)}) window.__flood.endSeen = performance.now();
      return out;
    };`);
  // Samples until `until()` is true and a second has passed since.
  const sample = (untilScript) =>
    win.run(`
      const f = window.__flood;
      const done = () => ${untilScript};
      let lastFrame = performance.now(), longestGap = 0, painting = true, frames = 0;
      const paint = (t) => { longestGap = Math.max(longestGap, t - lastFrame); lastFrame = t; frames++; if (painting) requestAnimationFrame(paint); };
      requestAnimationFrame(paint);
      const answers = [];
      const started = performance.now();
      let overAt = null;
      while (overAt === null || performance.now() - overAt < 1000) {
        const t0 = performance.now();
        await f.invoke('app_build_info', {});
        answers.push(performance.now() - t0);
        if (overAt === null && done()) overAt = performance.now();
        if (performance.now() - started > 300000) break;
        await new Promise((r) => setTimeout(r, 10));
      }
      painting = false;
      return { answers, longestGap, frames, ms: performance.now() - started };
    `);
  const loads = async () => {
    const rs = await coordinator.requests();
    return { rooms: rs.filter((r) => r.method === 'GET' && r.path === `${P}/rooms`).length, jobs: rs.filter((r) => r.method === 'GET' && r.path === `${P}/jobs`).length };
  };
  const push = async (raw) => {
    const r = await fetch(`${coordinator.base}/__stream/push`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ raw }) });
    if (r.status !== 200) throw new Error(`stream push answered ${r.status}`);
  };
  const frameText = (f) => `data: ${JSON.stringify(f)}\n\n`;

  console.log(`Coordinator-stream floods of ${count} frames, ${loadNote()}`);
  // The reference: the same asking with no flood, for a second and a half.
  await win.run('window.__flood.quietUntil = performance.now() + 500;');
  const quiet = await sample('performance.now() > window.__flood.quietUntil');
  console.log(`no flood: app_build_info median ${median(quiet.answers).toFixed(1)} ms, p95 ${p95(quiet.answers).toFixed(1)} ms; longest frame gap ${quiet.longestGap.toFixed(0)} ms`);
  for (const [kind, make] of Object.entries(floods)) {
    await win.run('window.__flood.endSeen = null;');
    const before = await loads();
    const sampled = sample('window.__flood.endSeen !== null');
    await sleep(300);
    await push(Array.from({ length: count }, (_, i) => frameText(make(i))).join('') + frameText({ type: END }));
    const out = await sampled;
    const after = await loads();
    console.log(`${count} ${kind} frames (${(out.ms / 1000).toFixed(1)} s sampled, ${out.answers.length} calls, ${out.frames} frames)`);
    boundLine('  app_build_info p95', p95(out.answers), boundMs);
    boundLine('  longest gap between painted frames', out.longestGap, boundMs);
    console.log(`  room-list loads ${after.rooms - before.rooms}, job-list loads ${after.jobs - before.jobs}`);
  }
  console.log(`finished; ${loadNote()}`);
} finally {
  await win?.stop();
  await coordinator.stop();
}
