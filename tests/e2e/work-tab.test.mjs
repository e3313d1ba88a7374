// Durable work in the real window: the Work tool opened from the command
// menu lists the agent's jobs from the fake coordinator and pauses one with
// the exact request, and a room whose job belongs to a Mission shows the room
// work card at the top of its timeline, whose Pause goes to the Mission.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir } from '../support/env.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';

const P = '/v1/cells/proxy';
const NOW = Math.floor(Date.now() / 1000);
const agent = (id) => ({ principal_kind: 'agent', principal_id: id });
const scoutMember = { id: 'scout', kind: 'agent', display: 'Scout' };
const ada = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };
const room = { id: 'r1', title: 'Launch plan', members: [scoutMember, ada], paused: false, archived: false };

// The coordinator's jobs, in its order. Scout takes part in the first four
// (by membership, by an upper-case task assignment, by its team); the last
// two are another agent's and a human's who happens to share the name.
const JOBS = [
  {
    id: 'j-mission',
    title: 'Grow the waitlist',
    goal: 'Reach a thousand signups before the launch.',
    state: 'running',
    room_id: 'r1',
    members: [agent('scout'), { principal_kind: 'human', principal_id: 'u-ada' }],
    projection: { current_phase: 'Outreach', milestones: { completed: 2, total: 5 }, attention: { required: false } },
    mission: {
      id: 'm-7',
      version: 4,
      state: 'active',
      pending_approval_count: 1,
      status_due: false,
      budgets: { cash_usd: { domain: 'cash_usd', remaining: 12.5 } },
    },
  },
  { id: 'j-audit', title: 'Audit the launch files', goal: 'Check every file for stale links.', state: 'running', tasks: [{ assigned_agent: 'SCOUT' }] },
  { id: 'j-report', title: 'Weekly report', state: 'paused', projection: { team: [{ id: 'Scout' }] } },
  { id: 'j-old', title: 'Old migration', state: 'completed', members: [agent('scout')] },
  { id: 'j-quill', title: 'Quill’s research', state: 'running', members: [agent('quill')] },
  { id: 'j-human', title: 'A person named scout', state: 'running', members: [{ principal_kind: 'human', principal_id: 'scout' }] },
];

// The Work tool as a user reads it.
const workView = () => {
  const tool = document.querySelector('[data-testid="work-tool"]');
  if (!tool || tool.closest('[hidden]')) return null;
  const card = (el) => ({
    job: el.getAttribute('data-job'),
    text: el.innerText,
    buttons: [...el.querySelectorAll('button')].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled })),
    history: !!el.closest('details'),
  });
  return {
    heading: tool.querySelector('h2')?.textContent ?? null,
    text: tool.innerText,
    cards: [...tool.querySelectorAll('[data-testid="work-card"]')].map(card),
    summary: tool.querySelector('details > summary')?.textContent ?? null,
  };
};

describe('durable work in the window', () => {
  let coordinator, launched, session, agentId;
  const requests = () => coordinator.requests();
  const sent = async (method, path) => (await requests()).filter((r) => r.method === method && r.path === path);
  const find = async (using, value) => Object.values(await session.cmd('POST', '/element', { using, value }))[0];
  const click = async (id) => session.cmd('POST', `/element/${id}/click`, {});
  const text = (selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);
  const keys = (...actions) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
  const dump = async (error, last) => {
    const shown = await session.execute('return document.body.innerText').catch(() => '(no page)');
    const paths = (await requests()).map((r) => `${r.method} ${r.path}`);
    return new Error(`${error.message}\n--- last view ---\n${JSON.stringify(last)}\n--- page ---\n${shown}\n--- requests ---\n${paths.join('\n')}`);
  };
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await session.execute(`return (${workView})()`))), { timeoutMs }).catch(async (error) => {
      throw await dump(error, last);
    });
  };
  const bounded = (what, probe, timeoutMs = 30000) =>
    waitFor(what, probe, { timeoutMs }).catch(async (error) => {
      throw await dump(error);
    });
  // Confirmation and failure dialogs answer at once: yes, and the alert text is kept.
  const answerDialogs = () => session.execute('window.__alerts = []; window.confirm = () => true; window.alert = (text) => window.__alerts.push(String(text));');

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    agentId = `${coordinator.base}${P}/a/scout/`;
    const card = workspaceAgentCard(agentId);
    await coordinator.script([
      { method: 'GET', path: `${P}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${P}/a/scout/.well-known/agent-card.json`, body: card },
      { method: 'GET', path: `${P}/jobs`, body: { jobs: JOBS } },
      { method: 'POST', path: `${P}/jobs/j-audit/pause`, body: { ok: true } },
      { method: 'POST', path: `${P}/missions/m-7/state`, body: { ok: true } },
      { method: 'GET', path: `${P}/rooms`, body: { rooms: [room] } },
      { method: 'GET', path: `${P}/rooms/r1`, body: { room, self_member_id: 'u-ada' } },
      {
        method: 'GET',
        path: `${P}/rooms/r1/messages`,
        body: { messages: [{ id: 1, ts: NOW - 60, text: 'Outreach starts today', from_id: 'scout', from_agent: 'Scout' }], has_more: false },
      },
      { method: 'GET', path: `${P}/rooms/r1/sessions`, body: { sessions: [] } },
      { method: 'POST', path: `${P}/rooms/r1/presence`, body: { ok: true } },
      { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-work-tab-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [agentId]);
    await bounded('the open conversation', async () => (await text('[data-testid="conversation"] h1')) === 'Scout');
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('opens the Work tool from the command menu with the agent’s jobs', async () => {
    const loadsBefore = (await sent('GET', `${P}/jobs`)).length;
    // The menu's own shortcut, Ctrl+K.
    await keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
    const label = 'Open Scout’s computer: Work';
    await bounded('the Work entry', () => session.execute(`return [...document.querySelectorAll('[cmdk-item]')].some((el) => el.textContent.startsWith(arguments[0]))`, [label]));
    await session.execute(`[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`, [label]);

    const shown = await until('the listed jobs', (v) => (v && v.cards.length === 4 ? v : null));
    // Showing the tool loads the list again.
    assert.ok((await sent('GET', `${P}/jobs`)).length > loadsBefore);
    assert.equal(shown.heading, 'Work with Scout');
    assert.match(shown.text, /Ask in Chat to start, change, pause, or stop durable work\./);
    assert.deepEqual(
      shown.cards.map((c) => [c.job, c.history]),
      [
        ['j-mission', false],
        ['j-audit', false],
        ['j-report', false],
        ['j-old', true],
      ],
    );
    assert.equal(shown.summary, 'History (1)');
    const [mission, audit, report, old] = shown.cards;
    for (const line of ['Grow the waitlist', 'Working', 'Mission · Active', 'Now: Outreach', 'Milestones: 2 of 5', 'Budget: $12.50 remaining', '1 sponsor decision pending'])
      assert.ok(mission.text.includes(line), `${line} in ${mission.text}`);
    assert.deepEqual(
      mission.buttons.map((b) => b.text),
      ['Open Room', 'Pause', 'Stop'],
    );
    assert.match(audit.text, /Check every file for stale links\./);
    assert.deepEqual(
      audit.buttons.map((b) => b.text),
      ['Pause', 'Stop'],
    );
    assert.deepEqual(
      report.buttons.map((b) => b.text),
      ['Resume', 'Stop'],
    );
    assert.deepEqual(old.buttons, []);
    assert.ok(!shown.text.includes('Quill’s research') && !shown.text.includes('A person named scout'));
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'work-tab.png'), await session.screenshot());
  });

  it('pauses a plain job with the exact request and reloads the list', async () => {
    await answerDialogs();
    const loadsBefore = (await sent('GET', `${P}/jobs`)).length;
    await click(await find('xpath', '//*[@data-testid="work-tool"]//article[@data-job="j-audit"]//button[normalize-space(.)="Pause"]'));
    const [pause] = await bounded('the pause request', async () => {
      const list = await sent('POST', `${P}/jobs/j-audit/pause`);
      return list.length ? list : null;
    });
    assert.equal(pause.body, '{"paused":true}');
    assert.match(pause.headers.authorization, /^Bearer \S/);
    await bounded('the reload after the pause', async () => (await sent('GET', `${P}/jobs`)).length > loadsBefore);
    assert.deepEqual(await session.execute('return window.__alerts'), []);
    // Nothing else was steered.
    const steered = (await requests()).filter((r) => r.method === 'POST' && (r.path.startsWith(`${P}/jobs/`) || r.path.startsWith(`${P}/missions/`)));
    assert.deepEqual(
      steered.map((r) => r.path),
      [`${P}/jobs/j-audit/pause`],
    );
    await click(await find('css selector', '[data-testid="workspace-tools"] button[aria-label="Close Scout’s computer"]'));
    await bounded('the frame to close', async () => !(await session.execute('return !!document.querySelector(\'[data-testid="workspace-tools"]\')')));
  });

  it('shows the room’s work at the top of its timeline and pauses its Mission', async () => {
    await bounded('the room in the sidebar', async () => (await text('[data-agent-drop="room:r1"]'))?.includes('Launch plan'));
    await click(await find('css selector', '[data-agent-drop="room:r1"]'));
    await bounded('the room view', async () => (await text('[data-testid="room-timeline"]'))?.includes('Outreach starts today'));
    const strip = await bounded('the room work card', () =>
      session.execute(`
        const timeline = document.querySelector('[data-testid="room-timeline"]');
        const card = timeline?.querySelector('[data-testid="room-work-card"]');
        if (!card) return null;
        const message = [...timeline.querySelectorAll('*')].find((el) => el.children.length === 0 && el.textContent.includes('Outreach starts today'));
        return {
          label: card.getAttribute('aria-label'),
          text: card.innerText,
          buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()),
          // The card comes before every message of the timeline.
          first: !!message && !!(card.compareDocumentPosition(message) & Node.DOCUMENT_POSITION_FOLLOWING),
        };`),
    );
    assert.equal(strip.label, 'Room work');
    assert.ok(strip.first, 'the card sits above the messages');
    for (const line of ['Grow the waitlist', 'Working', 'Mission · Active', 'Now: Outreach · 2 of 5 milestones · Scout · $12.50 budget remaining · 1 decision pending'])
      assert.ok(strip.text.includes(line), `${line} in ${strip.text}`);
    assert.deepEqual(strip.buttons, ['Pause', 'Stop']);
    writeFileSync(join(artifactsDir, 'room-work-card.png'), await session.screenshot());

    await answerDialogs();
    const loadsBefore = (await sent('GET', `${P}/jobs`)).length;
    await click(await find('xpath', '//*[@data-testid="room-work-card"]//button[normalize-space(.)="Pause"]'));
    const [state] = await bounded('the Mission state request', async () => {
      const list = await sent('POST', `${P}/missions/m-7/state`);
      return list.length ? list : null;
    });
    assert.equal(state.body, '{"acceptance_evidence":{},"blocker":{},"conclusion":{},"expected_version":4,"state":"paused"}');
    await bounded('the reload after the change', async () => (await sent('GET', `${P}/jobs`)).length > loadsBefore);
    assert.deepEqual(await session.execute('return window.__alerts'), []);
    // A job of a Mission is steered only through its Mission.
    assert.deepEqual(await sent('POST', `${P}/jobs/j-mission/pause`), []);
  });
});
