// Roster benchmark: the program's page in the real window with a workspace
// roster of 300 and of 1,000 agents against the same page with 7, in the
// same run and the same window (the fake coordinator's roster is changed and
// the page reloaded), in rounds (BENCH_ROUNDS, 3 by default) whose order of
// sizes turns; figures are medians.
//
//   scrolling    100 steps of a frame each down the sidebar's agent list:
//                median and 95th percentile frame times (bounds 16 ms and
//                33 ms). The median is judged on frame times read to a tenth
//                of a millisecond (the mean of each run of 10 frames), against
//                one refresh at 60 Hz, 16.7 ms: frames are stamped in whole
//                milliseconds, so a list that never misses a refresh reads 16
//                or 17 ms by the display's timing alone;
//   switching    a click on an agent's row → the frame after the new
//                conversation's heading was drawn (bound 1.5× the 7-agent
//                time);
//   filtering    each keystroke typed into the command menu → the frame
//                after the one that drew the menu's first change, and → the
//                first frame after one in which the menu changed nothing more;
//                the first keystroke after the menu opened also on its own
//                (bound 1.5× the 7-agent time).
//
// For reference, the bare WebKitGTK window (bench_bare_page) scrolls a
// sidebar of the same number of plain rows, all in its document, the same
// steps in the same run: the floor of this machine's scrolling.
//
// BENCH_SIZES (a comma list, e.g. "7,300") runs only those roster sizes; the
// first one given is the reference of the ratios.
//
// Prints each figure with its bound and PASS or FAIL; asserts nothing.
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { bareBinary, boundLine, frameMeans, loadNote, median, openSignedIn, openWindow, p95, ratioLine, REFRESH_60HZ_MS, rounds, until } from '../common/window.mjs';

const P = '/v1/cells/proxy';
const sizes = (process.env.BENCH_SIZES ?? '7,300,1000')
  .split(',')
  .map(Number)
  .filter((n) => Number.isInteger(n) && n > 0);
if (sizes.length === 0) throw new Error('BENCH_SIZES names no roster size');
const switchTo = [1, 2, 3, 4, 5];
const query = '5 of';
const scrollSteps = 100;
const scrollDy = 120;

const agentName = (n, i) => `n${n}a${i}`;
const display = (n, i) => `Agent ${i} of ${n}`;
const roster = (n) => ({
  method: 'GET',
  path: `${P}/me/agents`,
  body: {
    agents: Array.from({ length: n }, (_, k) => ({ name: agentName(n, k + 1), display_name: display(n, k + 1), online: k % 4 !== 0 })),
  },
});
const rowOf = (n, i) => `[data-testid="agent-row"][data-agent-id$="/a/${agentName(n, i)}/"]`;

const coordinator = await startFakeCoordinator();
let win;
let bare;
const figures = Object.fromEntries(sizes.map((n) => [n, { frames: [], means: [], bareFrames: [], bareMeans: [], switch: [], keys: [], painted: [], firstKeys: [], firstPainted: [] }]));

async function scrollBare(n) {
  return bare.run(
    `const [n, steps, dy] = args;
     bare.side(n);
     const el = document.getElementById('side');
     await __kit.nextFrames(10);
     const xs = await __kit.scroll(el, steps, dy);
     el.scrollTop = 0;
     return xs;`,
    [n, scrollSteps, scrollDy],
  );
}

async function showRoster(n) {
  await coordinator.script(roster(n));
  await win.session.execute('location.reload()');
  await until(win, `the roster of ${n}`, `return !!document.querySelector(${JSON.stringify(rowOf(n, 1))})`);
  await win.run('await __kit.settled(document.body); await __kit.nextFrames(10);');
}

async function scrollList() {
  return win.run(
    `const [steps, dy] = args;
     const el = __kit.scroller(document.querySelector('[data-testid="agent-list"]'));
     el.scrollTop = 0;
     await __kit.nextFrames(10);
     const xs = await __kit.scroll(el, steps, dy);
     el.scrollTop = 0;
     await __kit.settled(document.body);
     return xs;`,
    [scrollSteps, scrollDy],
  );
}

// `pos`: the place of the agent's row among the rows drawn at the top of the
// list, so every roster size switches between rows the reader sees.
async function switchAgent(n, pos) {
  const id = await win.run(`return document.querySelectorAll('[data-testid="agent-row"]')[args[0]]?.getAttribute('data-agent-id') ?? null;`, [pos]);
  const i = Number(/a(\d+)\/$/.exec(id ?? '')?.[1]);
  if (!Number.isInteger(i)) throw new Error(`no agent row at place ${pos}: ${id}`);
  const armed = await win.run(
    `const [name] = args;
     const s = (window.__switch = { clicked: 0 });
     document.addEventListener('pointerdown', () => (s.clicked = performance.now()), { capture: true, once: true });
     const shown = () => document.querySelector('[data-testid="conversation"] h1')?.textContent === name;
     if (shown()) return false;
     s.watch = __kit.paintedWhen(document.body, shown, 20000);
     return true;`,
    [display(n, i)],
  );
  if (armed === false) return null;
  await win.click(rowOf(n, i));
  return win.run(
    `const s = window.__switch;
     const painted = await s.watch;
     if (painted === null) {
       const shown = document.querySelector('[data-testid="conversation"] h1')?.textContent;
       throw new Error('the conversation never showed; the heading reads ' + JSON.stringify(shown));
     }
     await __kit.settled(document.body);
     return painted - s.clicked;`,
  );
}

// The command menu opened with Ctrl+K and the query typed a key at a time.
async function filterKeys() {
  await win.session.cmd('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: '\uE009' },
          { type: 'keyDown', value: 'k' },
          { type: 'keyUp', value: 'k' },
          { type: 'keyUp', value: '\uE009' },
        ],
      },
    ],
  });
  await win.session.cmd('DELETE', '/actions');
  const input = 'input[placeholder="Find anything"]';
  await until(win, 'the command menu', `return document.activeElement?.matches(${JSON.stringify(input)})`);
  await win.run('await __kit.settled(document.body);');
  const out = [];
  for (const key of query) {
    await win.run(
      `const s = (window.__key = {});
       const root = document.querySelector('[role="dialog"]') || document.body;
       document.addEventListener('keydown', () => {
         s.down = performance.now();
         s.painted = __kit.paintedChange(root);
       }, { capture: true, once: true });
       s.watch = new Promise((resolve) =>
         document.addEventListener('keyup', () => setTimeout(() => __kit.settled(root).then(resolve), 0), { capture: true, once: true }));`,
    );
    await win.type(input, key);
    out.push(await win.run('const s = window.__key; const settled = await s.watch; return { settled: settled - s.down, painted: (await s.painted) - s.down };'));
  }
  await win.session.cmd('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: '\uE00C' },
          { type: 'keyUp', value: '\uE00C' },
        ],
      },
    ],
  });
  await win.session.cmd('DELETE', '/actions');
  await until(win, 'the command menu to close', `return !document.querySelector(${JSON.stringify(input)})`);
  return out;
}

try {
  console.log(`Roster benchmark, ${rounds} round(s); ${loadNote()}`);
  await coordinator.script([
    roster(sizes[0]),
    { method: 'GET', path: `${P}/rooms`, body: { rooms: [] } },
    { method: 'POST', path: `${P}/me/agents/*`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    // One card for every fleet agent, so a click opens its conversation.
    {
      method: 'GET',
      path: `${P}/a/*`,
      body: {
        name: 'Fleet Agent',
        description: 'a roster agent',
        version: '1.0.0',
        protocolVersion: '0.3.0',
        url: `${coordinator.base}${P}/a/any/rpc`,
        capabilities: { streaming: true },
        defaultInputModes: ['text/plain'],
        defaultOutputModes: ['text/plain'],
        skills: [],
      },
    },
  ]);
  win = await openSignedIn(coordinator);
  bare = await openWindow({ binary: bareBinary, browserName: 'bare-page' });
  for (let r = 0; r < rounds; r++) {
    const order = sizes.map((_, k) => sizes[(k + r) % sizes.length]);
    for (const n of order) {
      await showRoster(n);
      const f = figures[n];
      const frames = await scrollList();
      const bareFrames = await scrollBare(n);
      f.frames.push(...frames);
      f.means.push(...frameMeans(frames));
      f.bareFrames.push(...bareFrames);
      f.bareMeans.push(...frameMeans(bareFrames));
      // The first open of the round goes from no conversation; the rest switch.
      await switchAgent(n, 0);
      for (const i of switchTo) f.switch.push(await switchAgent(n, i));
      const keys = await filterKeys();
      for (const k of keys) {
        f.keys.push(k.settled);
        f.painted.push(k.painted);
      }
      // The first keystroke after the menu opened, on its own: it is the one
      // that first narrows the whole list.
      f.firstKeys.push(keys[0].settled);
      f.firstPainted.push(keys[0].painted);
    }
  }
  const base = figures[sizes[0]];
  for (const n of sizes) {
    const f = figures[n];
    console.log(`${n} agents`);
    boundLine('  sidebar scroll frame median (10-frame means)', median(f.means), REFRESH_60HZ_MS);
    console.log(`  sidebar scroll frame median, whole ms            ${median(f.frames).toFixed(1)} ms`);
    boundLine('  sidebar scroll frame p95', p95(f.frames), 33);
    console.log(
      `  bare window's sidebar scroll frame median        ${median(f.bareMeans).toFixed(1)} ms (whole ms ${median(f.bareFrames).toFixed(1)}), p95 ${p95(f.bareFrames).toFixed(1)} ms`,
    );
    if (n === sizes[0]) {
      console.log(`  click → new conversation painted (median)       ${median(f.switch).toFixed(1)} ms`);
      console.log(`  command-menu keystroke → first change painted    ${median(f.painted).toFixed(1)} ms, p95 ${p95(f.painted).toFixed(1)} ms`);
      console.log(`  command-menu keystroke → settled (median)       ${median(f.keys).toFixed(1)} ms, p95 ${p95(f.keys).toFixed(1)} ms`);
      console.log(`  command-menu first keystroke → painted (median)  ${median(f.firstPainted).toFixed(1)} ms; → settled ${median(f.firstKeys).toFixed(1)} ms`);
    } else {
      ratioLine(`  click → new conversation painted, vs ${sizes[0]}`, median(f.switch), median(base.switch), 1.5);
      ratioLine(`  command-menu keystroke → first change painted, vs ${sizes[0]}`, median(f.painted), median(base.painted), null);
      ratioLine(`  command-menu keystroke → settled, vs ${sizes[0]}`, median(f.keys), median(base.keys), null);
      ratioLine(`  command-menu first keystroke → painted, vs ${sizes[0]}`, median(f.firstPainted), median(base.firstPainted), 1.5);
      ratioLine(`  command-menu first keystroke → settled, vs ${sizes[0]}`, median(f.firstKeys), median(base.firstKeys), 1.5);
    }
  }
  console.log(`finished; ${loadNote()}`);
} finally {
  await win?.stop();
  await bare?.stop();
  await coordinator.stop();
}
