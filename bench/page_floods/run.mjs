// Agent floods through the page's own conversation, in the real window: the
// reply is asked for in the composer as a user would, so the page's listeners,
// its chunk pacing, its records and the chat view all take the flood (the
// hostile benchmark hooks them out to measure the native road alone). The
// agent sends one-character chunks as fast as the connection takes them
// (BENCH_FLOOD_CHUNKS, 100,000 and 1,000,000 by default), then a Markdown
// table of 2,000 rows in 20-row chunks. Throughout each turn and for a
// second after it ended, the page asks the trivial command `app_build_info`
// again and again: its 95th percentile and the longest gap between two
// painted frames, both against the bound of 500 ms. Asserts nothing.
import { callThroughBridge } from '../../tests/support/bridge.mjs';
import { startFakeCoordinator } from '../../tests/support/signin.mjs';
import { pageInvoke } from '../common/page-invoke.mjs';
import { frame, startStreamAgent, writeFlood } from '../common/stream-agent.mjs';
import { boundLine, loadNote, openSignedIn, p95, until } from '../common/window.mjs';

const floods = (process.env.BENCH_FLOOD_CHUNKS ?? '100000,1000000').split(',').map(Number);
const tableRows = Number(process.env.BENCH_TABLE_ROWS ?? 2000);
const boundMs = 500;

let taskSeq = 0;
const agent = await startStreamAgent({ name: 'Flood Agent', description: 'floods its stream', skill: { id: 'flood', name: 'Flood' } }, async (call, res) => {
  const [mode, countText] = (call.params?.message?.parts?.[0]?.text ?? '').split(' ');
  const count = Number(countText);
  const taskId = `flood-${++taskSeq}`;
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  res.flushHeaders();
  const status = (state, final) => frame({ kind: 'status-update', taskId, contextId: 'flood', status: { state }, final });
  res.write(status('working', false));
  const piece = (i, text) => frame({ kind: 'artifact-update', taskId, contextId: 'flood', append: i > 0, artifact: { artifactId: 'a', parts: [{ kind: 'text', text }] } });
  const pieces = [];
  if (mode === 'chars') for (let i = 0; i < count; i++) pieces.push(String.fromCharCode(97 + (i % 26)));
  else {
    pieces.push('| Row | Name | Value |\n| --- | --- | --- |\n');
    for (let r = 0; r < count; r += 20) {
      let rows = '';
      for (let k = r; k < Math.min(count, r + 20); k++) rows += `| ${k} | item ${k} | ${(k * 7) % 1000} |\n`;
      pieces.push(rows);
    }
  }
  await writeFlood(res, pieces.length, (i) => piece(i, pieces[i]));
  res.end(status('completed', true));
});
const agentUrl = `http://127.0.0.1:${agent.address().port}`;

const P = '/v1/cells/proxy';
const composer = 'textarea[aria-label^="Message"]';
const turnOver = '!document.querySelector(\'button[title="Stop"], button[title="Stopping"], [data-testid="live-turn"]\')';
const coordinator = await startFakeCoordinator();
let win;
try {
  await coordinator.script([
    { method: 'GET', path: `${P}/me/agents`, body: { agents: [] } },
    { method: 'GET', path: `${P}/rooms`, body: { rooms: [] } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
  ]);
  win = await openSignedIn(coordinator);
  const answer = await callThroughBridge(win.session, 'connect', { url: agentUrl, creds: {}, remember: true });
  if (answer.status !== 200) throw new Error(`connect: ${answer.status} ${JSON.stringify(answer.value)}`);
  const saved = (await callThroughBridge(win.session, 'list_saved_agents', {})).value.find((a) => a.url.startsWith(agentUrl));
  if (!saved) throw new Error('the flood agent was not saved');
  await win.session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [saved.url]);
  await until(
    win,
    'the conversation',
    `return document.querySelector('[data-testid="conversation"] h1')?.textContent === 'Flood Agent' && !!document.querySelector(${JSON.stringify(composer)})`,
  );
  // The page's own listeners run first; the hook only counts the turn's events.
  await win.run(`${pageInvoke()}
    window.__flood = { invoke, events: 0 };
    const q = window.__QUILLON__;
    const previous = q.event;
    q.event = function (name) {
      const out = previous.apply(this, arguments);
      if (name === 'a2a://stream') window.__flood.events++;
      return out;
    };`);

  // One turn asked for in the composer, sampled until it ended and a second more.
  const turn = async (prompt) => {
    const sampled = win.run(`
      const f = window.__flood;
      let lastFrame = performance.now(), longestGap = 0, gapEnd = 0, painting = true, frames = 0;
      const paint = (t) => { if (t - lastFrame > longestGap) { longestGap = t - lastFrame; gapEnd = t; } lastFrame = t; frames++; if (painting) requestAnimationFrame(paint); };
      requestAnimationFrame(paint);
      const answers = [];
      const started = performance.now();
      f.events = 0;
      let overAt = null;
      while (overAt === null || performance.now() - overAt < 1000) {
        const t0 = performance.now();
        await f.invoke('app_build_info', {});
        answers.push(performance.now() - t0);
        if (overAt === null && f.events > 0 && ${turnOver}) overAt = performance.now();
        if (performance.now() - started > 600000) break;
        await new Promise((r) => setTimeout(r, 10));
      }
      painting = false;
      return { answers, longestGap, gapAfterEnd: gapEnd - overAt, frames, ms: performance.now() - started };`);
    await win.type(composer, `${prompt}\uE007`);
    return sampled;
  };

  console.log(`Agent floods through the page's conversation, ${loadNote()}`);
  const report = (label, out) => {
    console.log(`${label} (${(out.ms / 1000).toFixed(1)} s sampled, ${out.answers.length} calls, ${out.frames} frames)`);
    boundLine('  app_build_info p95', p95(out.answers), boundMs);
    boundLine('  longest gap between painted frames', out.longestGap, boundMs);
    console.log(`  that gap ended ${Math.abs(out.gapAfterEnd).toFixed(0)} ms ${out.gapAfterEnd < 0 ? 'before' : 'after'} the page saw the turn end`);
  };
  for (const n of floods) report(`${n} one-character chunks`, await turn(`chars ${n}`));
  report(`a Markdown table of ${tableRows} rows`, await turn(`table ${tableRows}`));
  console.log(`finished; ${loadNote()}`);
} finally {
  await win?.stop();
  await coordinator.stop();
  agent.close();
}
