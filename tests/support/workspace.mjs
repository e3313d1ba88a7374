// The project's local workspace: the fake coordinator with a roster, rooms,
// Missions and needs-you items, the reference-SDK agents behind its agent
// gateway answering in streamed Markdown with files, and the surroundings a
// throwaway run of the program takes (private XDG folders naming that
// coordinator, a private session bus with an unlocked keyring, and the
// path-shim browser that completes any sign-in). `make run` starts it
// through scripts/local-workspace.mjs; the end-to-end suite drives it too.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { privateBus, privateXdg, runEnv } from './env.mjs';
import { startPeer } from './peers.mjs';
import { DEFAULT_EMAIL, makeBrowserShim, scriptSignIn, startFakeCoordinator } from './signin.mjs';
import { waitFor } from './webdriver.mjs';

// The sign-in's only route is the relay, whose tenant base is this path.
const P = '/v1/cells/proxy';

export const WORKSPACE_AGENTS = [
  { name: 'scout', display_name: 'Scout', online: true },
  { name: 'quill', display_name: 'Quill', online: true },
];

const member = (a) => ({ id: a.name, kind: 'agent', display: a.display_name });
const you = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };

// What the coordinator lists: rules of tests/peers/scripted-server.mjs.
export function workspaceRules(now = Math.floor(Date.now() / 1000)) {
  const [scout, quill] = WORKSPACE_AGENTS;
  const rooms = [
    { id: 'r-launch', title: 'Launch plan', members: [member(scout), member(quill), you], paused: false, archived: false },
    { id: 'r-research', title: 'Research notes', members: [member(quill), you], paused: false, archived: false },
  ];
  const messages = {
    'r-launch': [
      { id: 1, ts: now - 3600, text: 'Welcome to the **launch** room.', from_id: 'scout', from_agent: 'Scout' },
      { id: 2, ts: now - 1800, text: 'I drafted the timeline; see the Mission.', from_id: 'quill', from_agent: 'Quill' },
    ],
    'r-research': [{ id: 1, ts: now - 7200, text: 'Three papers to read this week.', from_id: 'quill', from_agent: 'Quill' }],
  };
  const agent = (id) => ({ principal_kind: 'agent', principal_id: id });
  const jobs = [
    {
      id: 'j-launch',
      title: 'Ship the launch',
      goal: 'Launch the beta to the waitlist by Friday.',
      state: 'running',
      room_id: 'r-launch',
      members: [agent('scout'), agent('quill'), { principal_kind: 'human', principal_id: you.id }],
      projection: { current_phase: 'Timeline', milestones: { completed: 2, total: 5 }, attention: { required: true } },
      mission: {
        id: 'm-launch',
        version: 1,
        state: 'active',
        pending_approval_count: 1,
        status_due: false,
        budgets: { cash_usd: { domain: 'cash_usd', remaining: 40 } },
      },
    },
    { id: 'j-reading', title: 'Weekly reading', goal: 'Summarise the week’s papers.', state: 'running', members: [agent('quill')] },
  ];
  const needsYou = [
    { id: 'n-budget', kind: 'teamwork_decision', can_decide: true, title: 'Approve $20 for ads', agent: 'scout', version: 1 },
    { id: 'n-name', kind: 'teamwork_decision', can_decide: true, title: 'Pick the beta’s name', agent: 'quill', version: 1 },
  ];
  const rules = [
    { method: 'GET', path: `${P}/me/agents`, body: { agents: WORKSPACE_AGENTS } },
    { method: 'POST', path: `${P}/me/agents/*`, body: { ok: true } },
    { method: 'GET', path: `${P}/rooms`, body: { rooms } },
    { method: 'GET', path: `${P}/jobs`, body: { jobs } },
    { method: 'GET', path: `${P}/me/needs-you`, body: { items: needsYou } },
    { method: 'POST', path: `${P}/me/needs-you/*`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/inbox*`, body: { ok: true } },
  ];
  for (const room of rooms) {
    const r = `${P}/rooms/${room.id}`;
    rules.push(
      { method: 'GET', path: r, body: { room, self_member_id: you.id } },
      { method: 'GET', path: `${r}/messages`, body: { messages: messages[room.id], has_more: false } },
      { method: 'GET', path: `${r}/sessions`, body: { sessions: [] } },
      { method: 'POST', path: `${r}/presence`, body: { ok: true } },
      { method: 'POST', path: `${r}/typing`, body: { ok: true } },
    );
  }
  return rules;
}

// Starts everything; `stop()` ends it and removes every folder it made.
// `env` is what the program runs with.
export async function startLocalWorkspace() {
  const started = [];
  let bus;
  const scratch = mkdtempSync(join(tmpdir(), 'quillon-workspace-'));
  const xdg = privateXdg('quillon-workspace-');
  const stop = async () => {
    await bus?.stop();
    for (const s of started.reverse()) await s.stop();
    // The web process may still be writing its caches for a moment.
    await waitFor(
      'the throwaway folders to go',
      () => {
        xdg.cleanup();
        rmSync(scratch, { recursive: true, force: true });
        return true;
      },
      { timeoutMs: 5000, intervalMs: 200 },
    );
  };
  try {
    const agents = [];
    for (const a of WORKSPACE_AGENTS) {
      const peer = await startPeer('tests/peers/a2a-peer/server.mjs', ['--name', a.display_name, '--reply', 'markdown']);
      started.push(peer);
      agents.push({ ...a, base: peer.base });
    }
    const coordinator = await startFakeCoordinator(agents.flatMap((a) => ['--agent', `${a.name}=${a.base}`]));
    started.push(coordinator);
    await scriptSignIn(coordinator);
    await coordinator.script(workspaceRules());

    const config = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, 'coordinator.json'), JSON.stringify({ baseUrl: coordinator.base }, null, 2));
    const env = runEnv(xdg);
    env.PATH = `${makeBrowserShim(join(scratch, 'browser'))}:${env.PATH}`;
    bus = await privateBus(env, { keyring: true });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    return { coordinator, agents, email: DEFAULT_EMAIL, folders: [xdg.root, scratch], env, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
