// The project's local workspace: the fake coordinator with a roster, rooms
// that remember what is said in them (an agent answers every post live),
// Missions, needs-you items, a field view, meetings and scheduled tasks; the
// reference-SDK agents behind its agent gateway answering in streamed
// Markdown with files, with an app, a file list, a console and a desktop
// each; the fake Cell's voice, dictation, recording and transcript services;
// the fake LiveKit room whose publisher shows a moving picture and takes
// clicks and keys; an update endpoint with no newer release; and the
// surroundings a throwaway run of the program takes (private XDG folders
// naming that coordinator, a private session bus with an unlocked keyring,
// and the path-shim browser that completes any sign-in). All of it is on one
// HTTPS origin with a throwaway certificate, because the page opens sockets
// and frames only over TLS: native code trusts it through SSL_CERT_FILE, the
// web views of the program's trusting build (WORKSPACE_PROGRAM) through
// QUILLON_TEST_TLS_CERT. `make run` starts it through
// scripts/local-workspace.mjs; the end-to-end suite drives it too.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { closeLeftoverSockets, startRoomServer } from '../peers/livekit-room/server.mjs';
import { startCellFront } from './cell-front.mjs';
import { privateBus, privateXdg, runEnv } from './env.mjs';
import { startPeer, workspaceAgentCard } from './peers.mjs';
import { DEFAULT_EMAIL, makeBrowserShim, scriptSignIn, startFakeCoordinator } from './signin.mjs';
import { makeLoopbackCertificate } from './tls-front.mjs';
import { waitFor } from './webdriver.mjs';

// The sign-in's only route is the relay, whose tenant base is this path.
const P = '/v1/cells/proxy';

// The build `make run` starts: the shipping start-up whose web views also
// trust the workspace's throwaway certificate.
export const WORKSPACE_PROGRAM = 'quillon-test-trusted-cell';

export const WORKSPACE_AGENTS = [
  { name: 'scout', display_name: 'Scout', online: true },
  { name: 'quill', display_name: 'Quill', online: true },
];

// What an agent that can talk now reports: the recorder is offered only to
// an Agent that is available (or working).
const READY_LIFECYCLE = {
  version: 1,
  phase: 'ready',
  readiness: { online: true, auth_ready: true, transport_ready: true, turn_admitted: true },
  evidence: { runtime_boot_id: 'boot-1' },
};

// The viewer token the desktop room takes.
const DESKTOP_TOKEN = 'lk-workspace-viewer';

const member = (a) => ({ id: a.name, kind: 'agent', display: a.display_name });
const you = { id: 'u-ada', kind: 'human', display: 'Ada Lovelace' };

// The rooms and what was said in them, as coordinator/room-store.mjs is seeded.
function workspaceRooms(now = Math.floor(Date.now() / 1000)) {
  const [scout, quill] = WORKSPACE_AGENTS;
  return {
    rooms: [
      { id: 'r-launch', title: 'Launch plan', members: [member(scout), member(quill), you], paused: false, archived: false },
      { id: 'r-research', title: 'Research notes', members: [member(quill), you], paused: false, archived: false },
    ],
    messages: {
      'r-launch': [
        { id: 1, ts: now - 3600, text: 'Welcome to the **launch** room.', from_id: 'scout', from_agent: 'Scout' },
        { id: 2, ts: now - 1800, text: 'I drafted the timeline; see the Mission.', from_id: 'quill', from_agent: 'Quill' },
      ],
      'r-research': [{ id: 1, ts: now - 7200, text: 'Three papers to read this week.', from_id: 'quill', from_agent: 'Quill' }],
    },
    self: you.id,
    agents: WORKSPACE_AGENTS.map(member),
  };
}

// Each agent's scheduled tasks, as coordinator/scheduled-tasks.mjs is seeded.
function workspaceTasks(now = Math.floor(Date.now() / 1000)) {
  const task = (id, title, more) => ({
    id,
    title,
    prompt: title,
    status: 'active',
    enabled: true,
    recurring: true,
    cron: '0 9 * * 1-5',
    tz: 'UTC',
    next_fire_at: now + 3600 * id,
    posture: 'reflective',
    delivery: 'notify_owner',
    runs_count: 3,
    max_runs: null,
    last_status: 'ok',
    consec_errors: 0,
    ...more,
  });
  return {
    agents: {
      scout: [task(1, 'Morning briefing'), task(2, 'Check the waitlist', { recurring: false, cron: null, max_runs: 1, runs_count: 0, last_status: null })],
      quill: [task(1, 'Weekly reading digest', { cron: '0 8 * * 1' })],
    },
  };
}

// The sample app each agent serves: a page of its own with a counter.
const SAMPLE_APP = `<!doctype html><html><head><meta charset="utf-8"><title>Launch counter</title>
<style>body{font:16px system-ui,sans-serif;margin:2rem}button{font-size:1rem;padding:.4rem 1rem}</style></head>
<body><h1>Launch counter</h1><p>Days until the beta: <output id="n">5</output></p>
<button id="less" type="button">One day less</button>
<script>document.getElementById('less').onclick=()=>{const n=document.getElementById('n');n.value=Math.max(0,Number(n.value)-1)}</script>
</body></html>`;

// The meeting room's scene, as the field view draws it.
function scene(now) {
  return {
    scene: {
      conversation_kind: 'room',
      presentation: { mode: 'explore' },
      objective: { title: 'Ship the launch plan', progress: 0.4, next_action: 'Draft the timeline' },
      participants: [
        { id: 'scout', kind: 'agent', display: 'Scout', state: 'speaking', status_label: 'Drafting', present: true },
        { id: 'quill', kind: 'agent', display: 'Quill', state: 'idle', status_label: 'Reviewing', present: true },
        { id: you.id, kind: 'human', display: you.display, state: 'idle', status_label: 'Here', present: true },
      ],
      active_turns: [{ speaker_id: 'scout', status: 'outlining the plan' }],
      conversation: {
        recent_messages: [{ message_id: 2, speaker_id: 'quill', speaker_display: 'Quill', speaker_kind: 'agent', text: 'I drafted the timeline; see the Mission.', created_at: now - 1800 }],
      },
      workstreams: [
        { id: 'w-timeline', label: 'Timeline', state: 'active', participants: ['scout'] },
        { id: 'w-copy', label: 'Launch copy', state: 'active', participants: ['quill'] },
      ],
    },
  };
}

// What the coordinator answers beside the room and task stores: rules of
// tests/peers/scripted-server.mjs. `base` is the origin the program signs in
// to (agents' cards, apps and the console name it); `desktop` the room
// server's address, when there is one.
function workspaceRules(now = Math.floor(Date.now() / 1000), { base = null, desktop = null } = {}) {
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
    { method: 'GET', path: `${P}/me/agents`, body: { agents: WORKSPACE_AGENTS.map((a) => ({ ...a, lifecycle: READY_LIFECYCLE })) } },
    { method: 'POST', path: `${P}/me/agents/*`, body: { ok: true } },
    { method: 'GET', path: `${P}/jobs`, body: { jobs } },
    { method: 'GET', path: `${P}/me/needs-you`, body: { items: needsYou } },
    { method: 'POST', path: `${P}/me/needs-you/*`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/presence`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/typing`, body: { ok: true } },
    { method: 'POST', path: `${P}/me/inbox*`, body: { ok: true } },
    // This workspace has no newer release: the check answers "up to date".
    { method: 'GET', path: '/app-updates/quillon/manifest', status: 204 },
  ];
  for (const id of ['r-launch', 'r-research']) {
    const r = `${P}/rooms/${id}`;
    rules.push(
      { method: 'POST', path: `${r}/presence`, body: { ok: true } },
      { method: 'POST', path: `${r}/typing`, body: { ok: true } },
      { method: 'GET', path: `${r}/scene`, body: scene(now) },
      {
        method: 'GET',
        path: `${r}/session-capabilities`,
        body: {
          meeting_sessions: {
            enabled: true,
            providers: { zoom: { enabled: true, send_capable: true }, google_meet: { enabled: true, send_capable: false } },
            modes: { scribe: true, copilot: true, participant: true, delegate: true },
          },
        },
      },
    );
  }
  if (base === null) return rules;
  for (const a of WORKSPACE_AGENTS) {
    const gateway = `${P}/a/${a.name}`;
    const app = `${gateway}/apps/launch-counter`;
    rules.push(
      // The card names the gateway, so the agent's apps, files and desktop
      // are asked of the coordinator on the workspace's one origin.
      { method: 'GET', path: `${gateway}/.well-known/agent-card.json`, body: { ...workspaceAgentCard(`${base}${gateway}/`, a.name), name: a.display_name } },
      {
        method: 'GET',
        path: `${gateway}/apps`,
        body: {
          apps: [
            {
              slug: 'launch-counter',
              title: 'Launch counter',
              description: 'Counts the days to the beta.',
              private: false,
              accepts_files: false,
              updated_at: now - 600,
              created_at: now - 86400,
            },
          ],
          disabled: false,
        },
      },
      { method: 'POST', path: `${app}/token`, body: { token: `apptok_${a.name}`, expires_at: now + 86400 } },
      { method: 'GET', path: `${app}/t/apptok_${a.name}/`, headers: { 'content-type': 'text/html; charset=utf-8' }, body: SAMPLE_APP },
      {
        method: 'GET',
        path: `${gateway}/files`,
        body: {
          files: [
            { name: 'launch-plan.md', uri: `${base}${gateway}/shared/launch-plan.md`, mime: 'text/markdown' },
            { name: 'waitlist.csv', uri: `${base}${gateway}/shared/waitlist.csv`, mime: 'text/csv' },
          ],
        },
      },
      { method: 'GET', path: `${gateway}/shared/launch-plan.md`, headers: { 'content-type': 'text/markdown' }, body: '# Launch plan\n\n1. Timeline\n2. Copy\n3. Beta invites\n' },
      { method: 'GET', path: `${gateway}/shared/waitlist.csv`, headers: { 'content-type': 'text/csv' }, body: 'name,email\nAda,ada@example.com\nGrace,grace@example.com\n' },
      {
        method: 'POST',
        path: `/a/${a.name}/console-ticket`,
        body: { protocol: 'corvane.console.v1', websocket_url: `${base.replace('https:', 'wss:')}/v1/console/connect`, ticket: 'cvtk_ok', expires_at: now + 86400 },
      },
    );
    if (desktop)
      rules.push({
        method: 'POST',
        path: `${gateway}/livekit-token`,
        body: { url: desktop, token: DESKTOP_TOKEN, diagnostic_id: `diag-${a.name}`, input_enabled: true, codec: 'vp8', publisher_count: 1 },
      });
  }
  return rules;
}

const post = (base, path, value) =>
  fetch(base + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(value) }).then((r) => {
    if (!r.ok) throw new Error(`${path}: ${r.status}`);
    return r.json();
  });

// The coordinator's rooms and scheduled tasks, seeded afresh.
async function seedWorkspace(coordinator, now = Math.floor(Date.now() / 1000)) {
  await post(coordinator.base, '/__rooms', workspaceRooms(now));
  await post(coordinator.base, '/__scheduled-tasks', workspaceTasks(now));
}

// The workspace's services on one HTTPS origin (`front.base`, which the
// program signs in to): the agents, the fake Cell, the fake coordinator with
// its script and seeds, the console, and the desktop room. `hears` is the
// sentence the Cell recognises in speech (none: its canned answers); `speech`
// how it speaks ("espeak": real words, else tones); `reply` how the agents
// answer ("markdown" or "echo"); `tools` false leaves out the agents' tools
// (cards naming the gateway, apps, files, console, desktop). `stop()` ends
// them all.
export async function startWorkspaceServices(scratch, { hears = null, speech = 'espeak', reply = 'markdown', tools = true } = {}) {
  const started = [];
  const stop = async () => {
    for (const s of started.reverse()) await s.stop();
    closeLeftoverSockets();
  };
  try {
    const cert = makeLoopbackCertificate(join(scratch, 'tls'));
    const agents = [];
    for (const a of WORKSPACE_AGENTS) {
      const peer = await startPeer('tests/peers/a2a-peer/server.mjs', ['--name', a.display_name, '--reply', reply]);
      started.push(peer);
      agents.push({ ...a, base: peer.base, peer });
    }
    const cell = await startPeer('tests/peers/fake-cell.mjs');
    started.push(cell);
    await cell.json('/__cell', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ hears, speech }) });
    const coordinator = await startFakeCoordinator(agents.flatMap((a) => ['--agent', `${a.name}=${a.base}`]));
    started.push(coordinator);
    const consolePeer = tools ? await startPeer('tests/peers/console-peer.mjs') : null;
    if (consolePeer) started.push(consolePeer);
    const front = await startCellFront(cert, coordinator.base, cell.base, {
      cellPaths: [/^\/rooms\/[^/]+\/(transcript|files)\//],
      routes: consolePeer ? { '/v1/console/': consolePeer.base } : {},
    });
    started.push(front);
    const room = tools ? await startRoomServer({ token: DESKTOP_TOKEN, tls: cert, codec: 'vp8', pattern: 'ball' }) : null;
    if (room) started.push(room);
    // Sign-in answers name the coordinator by the origin the program uses.
    await scriptSignIn({ base: front.base, script: (rules) => coordinator.script(rules) });
    await coordinator.script(workspaceRules(undefined, tools ? { base: front.base, desktop: room.url } : {}));
    await seedWorkspace(coordinator);
    // Native code, the trusting build's web views and Node clients all
    // trust the throwaway certificate.
    const trust = { SSL_CERT_FILE: cert.certPath, QUILLON_TEST_TLS_CERT: cert.certPath, QUILLON_TEST_TLS_HOST: '127.0.0.1', NODE_EXTRA_CA_CERTS: cert.certPath };
    return { base: front.base, cert, agents, cell, coordinator, console: consolePeer, front, room, trust, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Starts everything; `stop()` ends it and removes every folder it made.
// `env` is what the program runs with.
export async function startLocalWorkspace(options = {}) {
  let services;
  let bus;
  const scratch = mkdtempSync(join(tmpdir(), 'quillon-workspace-'));
  const xdg = privateXdg('quillon-workspace-');
  const stop = async () => {
    await bus?.stop();
    await services?.stop();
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
    services = await startWorkspaceServices(scratch, options);
    const config = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
    mkdirSync(config, { recursive: true });
    writeFileSync(join(config, 'coordinator.json'), JSON.stringify({ baseUrl: services.base }, null, 2));
    const env = { ...runEnv(xdg), ...services.trust };
    env.PATH = `${makeBrowserShim(join(scratch, 'browser'))}:${env.PATH}`;
    bus = await privateBus(env, { keyring: true });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    return {
      ...services,
      coordinator: { ...services.coordinator, base: services.base, direct: services.coordinator.base },
      email: DEFAULT_EMAIL,
      folders: [xdg.root, scratch],
      env,
      program: WORKSPACE_PROGRAM,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
