// Page benchmark: the program's page in the real window against a bare
// WebKitGTK page (bench_bare_page) doing the same appends and scrolls, in
// the same run, in alternating rounds (BENCH_ROUNDS, 3 by default); the
// figures are medians over the rounds. Each side has an X server of its own.
//
//   streaming    a 200 KB prose reply in 2,000 chunks over 14 s, the same in
//                one burst, and one 200 KB code block, each asked for by a
//                prompt typed into the page's text field: the time from the
//                last chunk reaching the page to the frame after it was
//                drawn, the 95th percentile of the frame times meanwhile, and
//                the CPU time of the web process from the first keystroke;
//   scrolling    100 steps of a frame each up the transcript (after the
//                replies) and up a room of 2,000 messages: median and 95th
//                percentile frame times, and the PSS the steps added;
//   rooms        opening a room whose messages come back 2,000 at once
//                against opening one of 50;
//   memory       PSS of all the program's processes after 20 conversations
//                were opened, answered and left, against before;
//   opening      the web process's CPU in the 10 s after a conversation
//                with a history of 12 short replies is opened from the
//                sidebar, against the bare page appending the same replies
//                (bound 1.5);
//   idle         CPU of all processes over BENCH_IDLE_SECONDS (30) with the
//                window focused: the sign-in screen, an open room, the
//                room with its composer focused and a conversation with its
//                composer focused (bound 1.15 for the composers) against the
//                bare page with its text field focused.
//
// BENCH_ONLY takes a comma list of idle, memory, opening, stream, transcript
// and rooms to measure just those (a transcript scroll follows whatever replies
// were streamed); what was not measured prints n/a.
//
// Prints each ratio with its bound and PASS or FAIL; asserts nothing and
// exits 0 when the figures were taken.
import { callThroughBridge } from '../../tests/support/bridge.mjs';
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { marker, startAgent } from '../common/agent.mjs';
import { bareBinary, loadNote, median, openSignedIn, openWindow, p95, ratioLine, rounds, sleep, until } from '../common/window.mjs';

const idleSeconds = Number(process.env.BENCH_IDLE_SECONDS ?? 30);
const only = new Set(
  (process.env.BENCH_ONLY ?? '')
    .split(',')
    .map((w) => w.trim())
    .filter(Boolean),
);
const measures = (part) => only.size === 0 || only.has(part);
const conversations = 20;
const scrollSteps = 100;
const scrollDy = -240;
const openingTurns = 12;
const openingSeconds = 10;
const P = '/v1/cells/proxy';
const NOW = Math.floor(Date.now() / 1000);

// ---- the coordinator's rooms ------------------------------------------------------
const ada = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };
const scout = { id: 'scout', kind: 'agent', display: 'Scout' };
const roomOf = (id, title) => ({ id, title, members: [scout, ada], paused: false, archived: false });
const lastWords = (id) => `lastmark${id}x`;
function messages(id, n) {
  const out = [];
  for (let i = 1; i <= n; i++) {
    const human = i % 3 === 0;
    out.push({
      id: i,
      ts: NOW - (n - i) * 30,
      text: `Message ${i}: the launch plan needs a timeline, an owner for each step and a date we can keep.${i === n ? ` ${lastWords(id)}` : ''}`,
      from_id: human ? 'u-ada' : 'scout',
      from_agent: human ? 'Ada Lovelace' : 'Scout',
      ...(human ? { role: 'user' } : {}),
    });
  }
  return out;
}
const rooms = [
  { id: 'r50', title: 'Fifty messages', n: 50 },
  { id: 'r2000', title: 'Two thousand messages', n: 2000 },
];
function roomRules() {
  const rules = [
    { method: 'GET', path: `${P}/me/agents`, body: { agents: [] } },
    { method: 'GET', path: `${P}/rooms`, body: { rooms: rooms.map((r) => roomOf(r.id, r.title)) } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/inbox*`, body: { ok: true } },
  ];
  for (const r of rooms) {
    rules.push(
      { method: 'GET', path: `${P}/rooms/${r.id}`, body: { room: roomOf(r.id, r.title), self_member_id: 'u-ada' } },
      { method: 'GET', path: `${P}/rooms/${r.id}/messages`, body: { messages: messages(r.id, r.n), has_more: false } },
      { method: 'GET', path: `${P}/rooms/${r.id}/sessions`, body: { sessions: [] } },
      { method: 'GET', path: `${P}/rooms/${r.id}/session-capabilities`, body: { meeting_sessions: { enabled: false } } },
      { method: 'GET', path: `${P}/rooms/${r.id}/scene`, body: { scene: null } },
      { method: 'POST', path: `${P}/rooms/${r.id}/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/rooms/${r.id}/typing`, body: { ok: true } },
    );
  }
  return rules;
}

// ---- the two sides ----------------------------------------------------------------
const coordinator = await startFakeCoordinator();
const agent = await startAgent();
let bare, quillon;
const figures = {
  idleSignIn: { bare: [], quillon: [] },
  idleRoom: { bare: [], quillon: [] },
  idleRoomComposer: { bare: [], quillon: [] },
  idleChatComposer: { bare: [], quillon: [] },
  composerFocused: [],
  stream: {},
  scroll: { transcript: { bare: [], quillon: [] }, room: { bare: [], quillon: [] } },
  scrollPss: { bare: [], quillon: [] },
  roomOpen: { r50: [], r2000: [], bare: [] },
  memory: { start: NaN, end: NaN },
  opening: { bare: [], quillon: [] },
  focus: {},
};
for (const kind of ['paced', 'burst', 'code']) {
  figures.stream[kind] = { bare: { paint: [], p95: [], cpu: [] }, quillon: { paint: [], p95: [], cpu: [] } };
}
let nextId = 1;

// CPU seconds of all processes of `win` over the idle time, and whether its page had the focus.
async function idle(win) {
  await win.run('await __kit.nextFrames(5);');
  const before = win.cpu().all;
  await sleep(idleSeconds * 1000);
  const used = win.cpu().all - before;
  figures.focus[win.name] = await win.session.execute('return document.hasFocus()');
  return (100 * used) / idleSeconds;
}

// Idle with the view's shown text field focused, as a user who stopped typing
// leaves it; whether it still had the focus at the end is noted.
async function composerIdle(win, selector) {
  const focused = `const t = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.offsetParent !== null);
    if (t) t.focus();
    return !!t && document.activeElement === t;`;
  if (!(await win.session.execute(focused))) throw new Error(`no shown ${selector} took the focus`);
  const cpu = await idle(win);
  figures.composerFocused.push(await win.session.execute(`return document.activeElement?.matches(${JSON.stringify(selector)}) === true`));
  return cpu;
}

const bareIdle = async () => {
  await bare.run('bare.focusField();');
  return idle(bare);
};

// The bare page's reply of `kind`: last chunk → painted, frames, web CPU.
// Its user types the same prompt into its field first, as the program's does,
// and the frames are counted from then on, as the program's are.
async function bareReply(kind) {
  const id = nextId++;
  await bare.run(
    `const [mark] = args;
     window.__reply = { stop: __kit.frames(), watch: __kit.paintedText(document.body, mark) };`,
    [marker(id)],
  );
  const cpu = bare.cpu().web;
  await bare.type('#field', prompt(kind, id));
  const out = await bare.run(
    `const [url, code] = args;
     const s = window.__reply;
     bare.send();
     const last = await bare.reply(url, code);
     const painted = await s.watch;
     return { paint: painted - last, frames: s.stop() };`,
    [agent.bareUrl(kind, id), kind === 'code'],
  );
  return { paint: out.paint, p95: p95(out.frames), cpu: bare.cpu().web - cpu };
}

const prompt = (kind, id) => `bench ${kind} ${id}`;
const composer = 'textarea[aria-label^="Message"]';
const turnOver = 'return !document.querySelector(\'button[title="Stop"], button[title="Stopping"], [data-testid="live-turn"]\')';

// The program's reply of `kind`, asked for in the composer as a user would.
async function quillonReply(kind) {
  const id = nextId++;
  await until(quillon, 'the previous turn to end', turnOver);
  await quillon.run(
    `const [mark] = args;
     const q = window.__QUILLON__;
     const s = (window.__stream = { last: 0, chunks: 0 });
     if (!q.event || !q.event.__bench) {
       const previous = q.event;
       const hook = function (name, payload) {
         if (name === 'a2a://stream' && payload && payload.msg && payload.msg.type === 'chunk') {
           window.__stream.last = performance.now();
           window.__stream.chunks++;
         }
         return previous.apply(this, arguments);
       };
       hook.__bench = true;
       q.event = hook;
     }
     const box = document.querySelector('[data-testid="transcript"]');
     if (box) box.scrollTop = box.scrollHeight;
     await __kit.nextFrames(2);
     s.stop = __kit.frames();
     s.watch = __kit.paintedText(document.body, mark);`,
    [marker(id)],
  );
  const cpu = quillon.cpu().web;
  await quillon.type(composer, `${prompt(kind, id)}\uE007`);
  const out = await quillon.run(
    `const s = window.__stream;
     const painted = await s.watch;
     if (painted === null) throw new Error('the reply never showed its last words');
     return { paint: painted - s.last, chunks: s.chunks, frames: s.stop() };`,
  );
  if (out.chunks === 0) throw new Error('no reply chunk reached the page');
  return { paint: out.paint, p95: p95(out.frames), cpu: quillon.cpu().web - cpu };
}

// A short turn for the memory figure, as a user takes it: the prompt typed,
// the turn waited out and its last words looked for once. The measuring kit
// stays out of it: its frame recorder, its watch over every change and the
// scripts that carry it add garbage of their own each turn, and the engine's
// heap grew with them by about 4 MB a turn, even for a reply of one line.
async function plainTurn() {
  const id = nextId++;
  await until(quillon, 'the previous turn to end', turnOver);
  await quillon.type(composer, `${prompt('short', id)}\uE007`);
  await until(quillon, 'the turn to start', `return !!document.querySelector('[data-testid="live-turn"]') || document.body.textContent.includes(${JSON.stringify(marker(id))})`);
  await until(quillon, 'the turn to end', turnOver);
  const shown = await quillon.session.execute('return document.body.textContent.includes(arguments[0])', [marker(id)]);
  if (!shown) throw new Error('the short reply never showed its last words');
  return id;
}

// 100 steps up `selector`'s scroller from its end: frame times and PSS added.
async function scrollUp(win, selector) {
  const pss = win.pssMb();
  const frames = await win.run(
    `const [selector, steps, dy] = args;
     const el = __kit.scroller(document.querySelector(selector));
     el.scrollTop = el.scrollHeight;
     await __kit.nextFrames(10);
     return __kit.scroll(el, steps, dy);`,
    [selector, scrollSteps, scrollDy],
  );
  await win.run('await __kit.nextFrames(30);');
  const added = win.pssMb() - pss;
  await win.run(
    `const el = __kit.scroller(document.querySelector(args[0]));
     el.scrollTop = el.scrollHeight;
     await __kit.nextFrames(5);`,
    [selector],
  );
  return { frames, added };
}

// The sidebar draws only the rows near its view: scroll it down from the top,
// as a reader does, until the row is drawn, then bring it into view.
async function reveal(selector) {
  await quillon.run(
    `const [selector] = args;
     const s = document.querySelector('[data-agent-drag-scroll]');
     s.scrollTop = 0;
     for (;;) {
       await __kit.nextFrames(2);
       const el = document.querySelector(selector);
       if (el) {
         el.scrollIntoView({ block: 'nearest' });
         await __kit.nextFrames(2);
         return;
       }
       if (s.scrollTop + s.clientHeight >= s.scrollHeight - 1) throw new Error('never drawn: ' + selector);
       s.scrollTop += 200;
     }`,
    [selector],
  );
}

// Opens a room from the sidebar: the click → the frame after its last message was drawn.
async function openRoom(room) {
  await reveal(`[data-agent-drop="room:${room.id}"]`);
  await quillon.run(
    `const [mark] = args;
     const s = (window.__room = { clicked: 0 });
     document.addEventListener('pointerdown', () => (s.clicked = performance.now()), { capture: true, once: true });
     s.watch = __kit.paintedText(document.body, mark, 120000);`,
    [lastWords(room.id)],
  );
  await quillon.click(`[data-agent-drop="room:${room.id}"]`);
  return quillon.run(
    `const s = window.__room;
     const painted = await s.watch;
     if (painted === null) throw new Error('the room never showed its last message');
     return painted - s.clicked;`,
  );
}

const rowOf = (url) => `[data-testid="agent-row"][data-agent-id="${url}"]`;
const heading = (name) =>
  `return document.querySelector('[data-testid="conversation"] h1')?.textContent === ${JSON.stringify(name)} && !!document.querySelector(${JSON.stringify(composer)})`;

async function openAgent(url, k) {
  await reveal(rowOf(url));
  await quillon.click(rowOf(url));
  await until(quillon, `the conversation with agent ${k}`, heading(`Bench Agent ${k}`));
}

try {
  console.log(`Page benchmark, ${rounds} round(s); ${loadNote()}`);
  await coordinator.script(roomRules());
  bare = await openWindow({ binary: bareBinary, browserName: 'bare-page' });

  // ---- idle on the sign-in screen --------------------------------------------------
  quillon = await openSignedIn(coordinator, {
    beforeSignIn: async (win) => {
      quillon = win;
      await until(win, 'the sign-in screen', 'return /Sign in/.test(document.body.innerText)');
      for (let r = 0; r < (measures('idle') ? rounds : 0); r++) {
        if (r % 2 === 0) {
          figures.idleSignIn.bare.push(await bareIdle());
          figures.idleSignIn.quillon.push(await idle(win));
        } else {
          figures.idleSignIn.quillon.push(await idle(win));
          figures.idleSignIn.bare.push(await bareIdle());
        }
      }
    },
  });

  // ---- agents: one to stream from, and twenty conversations more ----------------------
  const saved = [];
  for (let k = 1; k <= conversations + 1; k++) {
    const answer = await callThroughBridge(quillon.session, 'connect', { url: agent.url(k), creds: {}, remember: true });
    if (answer.status !== 200) throw new Error(`connect ${k}: ${answer.status} ${JSON.stringify(answer.value)}`);
  }
  const list = (await callThroughBridge(quillon.session, 'list_saved_agents', {})).value;
  for (let k = 1; k <= conversations + 1; k++) {
    const entry = list.find((a) => a.url.startsWith(`${agent.url(k)}/`) || a.url === agent.url(k));
    if (!entry) throw new Error(`agent ${k} was not saved: ${JSON.stringify(list)}`);
    saved[k] = entry.url;
  }
  await quillon.session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [saved[1]]);
  await until(quillon, 'the first conversation', heading('Bench Agent 1'));
  // The room list arrives after the roster.
  for (let tries = 1; ; tries++) {
    try {
      await reveal('[data-agent-drop="room:r2000"]');
      break;
    } catch (error) {
      if (tries >= 40) throw error;
      await sleep(500);
    }
  }

  // ---- memory: twenty conversations opened, answered and left --------------------------
  if (measures('memory')) {
    await plainTurn();
    await sleep(2000);
    const pssStart = quillon.pssMb();
    for (let k = 2; k <= conversations + 1; k++) {
      await openAgent(saved[k], k);
      await plainTurn();
    }
    await openAgent(saved[1], 1);
    await sleep(5000);
    figures.memory = { start: pssStart, end: quillon.pssMb() };
  }

  // ---- the first seconds of a conversation with a history ------------------------------
  // The program opens it from the sidebar, coming from another conversation;
  // the bare page appends the same replies to its emptied transcript.
  if (measures('opening')) {
    await openAgent(saved[2], 2);
    const ids = [];
    for (let i = 0; i < openingTurns; i++) ids.push(await plainTurn());
    for (let r = 0; r < rounds; r++) {
      await openAgent(saved[3], 3);
      await sleep(3000);
      const before = quillon.cpu().web;
      await openAgent(saved[2], 2);
      await sleep(openingSeconds * 1000);
      figures.opening.quillon.push(quillon.cpu().web - before);
      await bare.run('bare.clear();');
      await sleep(3000);
      const bareBefore = bare.cpu().web;
      for (const id of ids) await bare.run('await bare.reply(args[0], false);', [agent.bareUrl('short', id)]);
      await sleep(openingSeconds * 1000);
      figures.opening.bare.push(bare.cpu().web - bareBefore);
    }
    await bare.run('bare.clear();');
  }

  // ---- rounds ----------------------------------------------------------------------
  if (measures('rooms')) for (const room of rooms) await openRoom(room); // first opens, not counted
  await openAgent(saved[1], 1);
  for (let r = 0; r < rounds; r++) {
    const sides = r % 2 === 0 ? ['bare', 'quillon'] : ['quillon', 'bare'];
    for (const kind of measures('stream') ? ['paced', 'burst', 'code'] : []) {
      for (const side of sides) {
        const x = side === 'bare' ? await bareReply(kind) : await quillonReply(kind);
        const f = figures.stream[kind][side];
        f.paint.push(x.paint);
        f.p95.push(x.p95);
        f.cpu.push(x.cpu);
      }
    }
    await until(quillon, 'the last turn to end', turnOver);
    for (const side of measures('transcript') ? sides : []) {
      const win = side === 'bare' ? bare : quillon;
      const s = await scrollUp(win, side === 'bare' ? '#transcript' : '[data-testid="transcript"]');
      figures.scroll.transcript[side].push(...s.frames);
      figures.scrollPss[side].push(s.added);
    }
    if (!measures('rooms')) continue;
    // Rooms: the small one and the large one, in turn.
    for (const room of r % 2 === 0 ? rooms : [...rooms].reverse()) figures.roomOpen[room.id].push(await openRoom(room));
    if (r % 2 === 1) await openRoom(rooms[1]); // the large one stays open
    const big = await bare.run(
      `const t0 = performance.now();
       const watch = __kit.paintedText(document.body, args[0]);
       bare.room(2000, args[0]);
       return (await watch) - t0;`,
      [lastWords('bare')],
    );
    figures.roomOpen.bare.push(big);
    for (const side of sides) {
      const win = side === 'bare' ? bare : quillon;
      const s = await scrollUp(win, side === 'bare' ? '#room' : '[data-testid="room-timeline"]');
      figures.scroll.room[side].push(...s.frames);
    }
    // Idle with the large room open.
    for (const side of measures('idle') ? sides : []) {
      if (side === 'bare') figures.idleRoom.bare.push(await bareIdle());
      else figures.idleRoom.quillon.push(await idle(quillon));
    }
    // And with its composer focused.
    for (const side of measures('idle') ? sides : []) {
      if (side === 'bare') figures.idleRoomComposer.bare.push(await bareIdle());
      else figures.idleRoomComposer.quillon.push(await composerIdle(quillon, 'textarea'));
    }
    await bare.run('bare.clear();');
    await openAgent(saved[1], 1);
    // A conversation with its composer focused.
    for (const side of measures('idle') ? sides : []) {
      if (side === 'bare') figures.idleChatComposer.bare.push(await bareIdle());
      else figures.idleChatComposer.quillon.push(await composerIdle(quillon, composer));
    }
  }

  // ---- the figures -------------------------------------------------------------------
  console.log('\n                                                      bare page →    quillon');
  const names = { paced: 'paced prose (2,000 chunks over 14 s)', burst: 'prose in one burst', code: 'one 200 KB code block' };
  for (const kind of ['paced', 'burst', 'code']) {
    const f = figures.stream[kind];
    console.log(`streaming: ${names[kind]}`);
    ratioLine('  last chunk → painted', median(f.quillon.paint), median(f.bare.paint), 1.25);
    ratioLine('  frame time p95', median(f.quillon.p95), median(f.bare.p95), 1.25);
    ratioLine('  web-process CPU', median(f.quillon.cpu), median(f.bare.cpu), 1.5, ' s');
  }
  for (const [what, label] of [
    ['transcript', 'transcript'],
    ['room', 'room of 2,000 messages'],
  ]) {
    const f = figures.scroll[what];
    console.log(`scrolling: ${label}, ${scrollSteps} steps of ${-scrollDy} px`);
    ratioLine('  frame median', median(f.quillon), median(f.bare), 1.25);
    ratioLine('  frame p95', p95(f.quillon), p95(f.bare), 1.25);
  }
  console.log('rooms: opening, click → last message painted');
  ratioLine('  2,000 messages against 50', median(figures.roomOpen.r2000), median(figures.roomOpen.r50), 1.5);
  console.log(`  (bare page drawing 2,000 message blocks: ${median(figures.roomOpen.bare).toFixed(0)} ms)`);
  console.log(`opening a conversation of ${openingTurns} replies: web-process CPU in the next ${openingSeconds} s`);
  ratioLine('  against the bare page appending them', median(figures.opening.quillon), median(figures.opening.bare), 1.5, ' s');
  console.log('memory: PSS of all processes');
  ratioLine(`  after ${conversations} conversations against before`, figures.memory.end, figures.memory.start, 1.15, ' MB');
  // A bare page may give memory back while it scrolls: its growth counts as at least 1 MB.
  ratioLine(`  added by ${scrollSteps} transcript scroll steps (bare ≥ 1 MB)`, median(figures.scrollPss.quillon), Math.max(median(figures.scrollPss.bare), 1), 2, ' MB');
  console.log(`idle ${idleSeconds} s, all processes, CPU % (page focused: bare ${figures.focus['bare-page']}, quillon ${figures.focus.quillon})`);
  ratioLine('  sign-in screen', median(figures.idleSignIn.quillon), median(figures.idleSignIn.bare), 2, ' %');
  ratioLine('  open room of 2,000 messages', median(figures.idleRoom.quillon), median(figures.idleRoom.bare), 2, ' %');
  console.log(`  composers still focused at the end of their idle time: ${figures.composerFocused.every(Boolean) ? 'yes' : 'NO'} (${figures.composerFocused.length})`);
  ratioLine('  open room, its composer focused', median(figures.idleRoomComposer.quillon), median(figures.idleRoomComposer.bare), 1.15, ' %');
  ratioLine('  conversation, its composer focused', median(figures.idleChatComposer.quillon), median(figures.idleChatComposer.bare), 1.15, ' %');
  console.log(`finished; ${loadNote()}`);
} finally {
  await quillon?.stop();
  await bare?.stop();
  await agent.stop();
  await coordinator.stop();
}
