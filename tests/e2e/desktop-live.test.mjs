// An agent's desktop live in the real window, through the program's own peer
// connection: the Screen tool's viewer gets a room token from the agent (the
// fake coordinator's proxy answers it) that names the fake LiveKit room
// server, joins it over wss:// with a throwaway certificate this session
// alone trusts, and shows the publisher's test colour frame after frame.
// What the viewer sends (its requests, and a click and a key once the user
// takes over) reaches the publisher on the data channel, and so does a file
// the user drops on the picture, as a byte stream. A room that drops
// shows "reconnecting…", comes back live after the client's full rejoin, and
// shows "disconnected" once it ends. A room server that accepts the
// WebSocket and stays silent runs into the viewer's own time-out, and one
// that answers garbage fails the join at once.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { closeLeftoverSockets, startRoomServer } from '../peers/livekit-room/server.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';
import { buildDir } from '../support/env.mjs';
import { launchSignedIn } from '../support/signed-in.mjs';
import { scriptSignIn, startFakeCoordinator } from '../support/signin.mjs';
import { makeLoopbackCertificate } from '../support/tls-front.mjs';
import { waitFor } from '../support/webdriver.mjs';

const execFileP = promisify(execFile);
const PROXY = '/v1/cells/proxy';
const TOKEN = 'lk-viewer-e2e';

// What the user sees of the viewer, and what its picture holds: frames are
// counted by the video's own frame callback from the moment it is first seen.
const view = () => {
  const status = document.querySelector('[data-desktop-status]');
  const video = document.querySelector('[data-desktop-stage] video');
  const counted = (window.__frames ??= { video: null, n: 0 });
  if (video && counted.video !== video) {
    counted.video = video;
    counted.n = 0;
    const tick = () =>
      video.requestVideoFrameCallback(() => {
        if (counted.video !== video) return;
        counted.n++;
        tick();
      });
    tick();
  }
  let pixel = null;
  if (video && video.videoWidth > 0) {
    const c = document.createElement('canvas');
    c.width = video.videoWidth;
    c.height = video.videoHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(video, 0, 0);
    pixel = [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data.slice(0, 3)];
  }
  const panel = document.querySelector('[data-desktop-stage] section[aria-label="Desktop connection"] h3');
  return {
    status: status?.textContent ?? null,
    panel: panel?.textContent ?? null,
    width: video?.videoWidth ?? 0,
    frames: counted.n,
    pixel,
  };
};

const near = (pixel, rgb) => Array.isArray(pixel) && pixel.every((c, i) => Math.abs(c - rgb[i]) <= 40);

describe('an agent’s desktop live in the real window', () => {
  let coordinator, run, session, scratch, agentId, cert;
  const rooms = [];
  const read = () => session.execute(`return (${view})()`);
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs, intervalMs: 200 }).catch(async (error) => {
      const r = rooms.at(-1);
      const asked = (await coordinator.requests()).filter((q) => /livekit/.test(q.path)).map((q) => `${q.method} ${q.path} ${q.body ?? ''}`);
      throw new Error(`${error.message}: ${JSON.stringify({ last, joins: r?.joins, events: r?.events, asked })}`);
    });
  };
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const click = async (css) => session.cmd('POST', `/element/${await element(css)}/click`, {});
  const keys = (...actions) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
  const frameOpen = () => session.execute('return !!document.querySelector(\'[data-testid="workspace-tools"]\')');

  // A room server for this case, whose address the agent's next token names.
  const room = async (options) => {
    const r = await startRoomServer({ token: TOKEN, tls: cert, ...options });
    rooms.push(r);
    await coordinator.script([
      {
        method: 'POST',
        path: `${PROXY}/a/scout/livekit-token`,
        body: { url: r.url, token: TOKEN, diagnostic_id: 'diag-live', input_enabled: true, codec: 'h264', publisher_count: 1 },
      },
    ]);
    return r;
  };

  // Opens Screen afresh, so its viewer asks for a new token.
  const openScreen = async () => {
    if (await frameOpen()) {
      await click('[data-testid="workspace-tools"] button[aria-label="Close Scout’s computer"]');
      await waitFor('the frame to close', async () => !(await frameOpen()));
    }
    await keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
    const label = 'Open Scout’s computer: Screen';
    await waitFor('the Screen entry', () => session.execute(`return [...document.querySelectorAll('[cmdk-item]')].some((el) => el.textContent.startsWith(arguments[0]))`, [label]));
    await session.execute(`[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`, [label]);
    await waitFor('the open frame', frameOpen);
  };

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-desktop-live-'));
    cert = makeLoopbackCertificate(join(scratch, 'tls'));
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    agentId = `${coordinator.base}${PROXY}/a/scout/`;
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: workspaceAgentCard(agentId) },
    ]);
    run = await launchSignedIn({ prefix: 'quillon-desktop-live-', baseUrl: coordinator.base, cert, scratch, agentId, agentName: 'Scout' });
    ({ session } = run);
  });

  after(async () => {
    await run?.stop();
    for (const r of rooms) await r.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
    closeLeftoverSockets();
  });

  it('goes live with the publisher’s picture, frame after frame, through the program’s peer connection', async () => {
    const r = await room({ codec: 'h264', colour: 'c04020' });
    await openScreen();
    const live = await until('the live picture', (v) => (v.status?.includes('live') && v.frames >= 10 && near(v.pixel, [0xc0, 0x40, 0x20]) ? v : null), 45000);
    assert.match(live.status, /live · H264/);
    assert.equal(live.width, 640);
    assert.deepEqual(
      r.joins.map((j) => j.sdk),
      ['js'],
    );
  });

  it('carries the viewer’s messages, a click and a key among them, to the publisher', async () => {
    const r = await room({ codec: 'h264', colour: 'c04020' });
    await openScreen();
    await until('the live picture', (v) => (v.status?.includes('live') && v.frames >= 10 ? v : null), 45000);
    // On joining the viewer asks the publisher to describe itself.
    await waitFor('the viewer’s list and keyframe requests', () => ['list', 'keyframe'].every((k) => r.received.some((m) => m.json?.kind === k))).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(r.events)}`);
    });

    // Only a user who takes over drives the computer.
    await session.execute(`[...document.querySelectorAll('[data-driving-bar] button')].find((b) => b.textContent === 'Take over').click();`);
    await waitFor('the user driving', () => session.execute(`return document.querySelector('[data-driving-status]')?.textContent.startsWith('You’re driving')`));
    // The middle of the picture, as the user sees it.
    const [x, y] = await session.execute(
      "const r = document.querySelector('[data-desktop-stage] video').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
    );
    await session.clickAt(x, y);
    await keys({ type: 'keyDown', value: 'q' }, { type: 'keyUp', value: 'q' });
    const input = await waitFor('the click and the key at the publisher', () => {
      const got = r.received.map((m) => m.json).filter((m) => m && (m.kind === 'mouse' || m.kind === 'key') && m.action !== 'move');
      return got.some((m) => m.kind === 'key' && m.action === 'up') ? got : null;
    });
    assert.deepEqual(
      input.map((m) => `${m.kind} ${m.action}`),
      ['mouse down', 'mouse up', 'key down', 'key up'],
    );
    const down = input[0];
    assert.ok(Math.abs(down.nx - 0.5) < 0.05 && Math.abs(down.ny - 0.5) < 0.05, JSON.stringify(down));
    assert.equal(input[2].key, 'q');
    for (const m of r.received.filter((x) => x.json?.kind === 'mouse' || x.json?.kind === 'key')) assert.deepEqual(m.to, ['agent-desktop']);
  });

  it('shows reconnecting when the room drops, comes back live, and shows disconnected when the room ends', async () => {
    const r = await room({ codec: 'vp8', colour: '3080c0' });
    await openScreen();
    await until('the live picture', (v) => (v.status?.includes('live') && near(v.pixel, [0x30, 0x80, 0xc0]) ? v : null), 45000);
    r.drop();
    await until('reconnecting', (v) => (v.status?.includes('reconnecting…') ? v : null));
    const back = await until('live again', (v) => (v.status?.includes('live') ? v : null), 45000);
    await until('frames after the reconnect', (v) => (v.frames >= back.frames + 10 && near(v.pixel, [0x30, 0x80, 0xc0]) ? v : null));
    assert.ok(r.joins.length >= 2, JSON.stringify(r.joins));
    r.end();
    const gone = await until('disconnected', (v) => (v.status?.includes('disconnected') ? v : null));
    assert.equal(gone.panel, 'The screen hasn’t connected');
  });

  it('sends a file dropped on the picture to the publisher as a byte stream', async () => {
    const r = await room({ codec: 'h264', colour: 'c04020', files: true, greeting: { type: 'publisher_status', files: { protocol: 'v1', drop: true } } });
    const dropped = join(scratch, 'notes.txt');
    writeFileSync(dropped, 'dropped on the agent’s desktop\n');
    await openScreen();
    await until('the live picture', (v) => (v.status?.includes('live') && v.frames >= 5 ? v : null), 45000);
    // Only a user who drives may drop files on the computer.
    await session.execute(`[...document.querySelectorAll('[data-driving-bar] button')].find((b) => b.textContent === 'Take over').click();`);
    await waitFor('the user driving', () => session.execute(`return document.querySelector('[data-driving-status]')?.textContent.startsWith('You’re driving')`));
    await waitFor('the stage to take drops', () => session.execute(`return !!document.querySelector('[data-desktop-drop-zone="active"]')`));
    // Where the middle of the picture is on the screen.
    const rect = await session.cmd('GET', '/window/rect');
    const [x, y] = await session.execute(
      "const r = document.querySelector('[data-desktop-stage] video').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
    );
    const [sx, sy] = [rect.x + x, rect.y + y];
    // A drag source over the window's lower right corner, clear of the picture.
    const [ox, oy] = [1290, 650];
    const source = spawn(join(buildDir, 'quillon-test-drop-target'), [String(ox), String(oy), dropped], { env: process.env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    source.stdout.on('data', (d) => (out += d));
    try {
      await waitFor('the drag source', () => out.includes('"ready"'), { timeoutMs: 10000 });
      const path = [];
      for (let i = 0; i <= 5; i++) path.push('mousemove', String(Math.round(ox + 150 + ((sx - ox - 150) * i) / 5)), String(Math.round(oy + 150 + ((sy - oy - 150) * i) / 5)), 'sleep', '0.2');
      await execFileP('xdotool', [
        'mousemove',
        String(ox + 150),
        String(oy + 150),
        'mousedown',
        '1',
        'sleep',
        '0.2',
        'mousemove',
        String(ox + 140),
        String(oy + 140),
        'sleep',
        '0.2',
        ...path,
        'sleep',
        '0.3',
        'mouseup',
        '1',
      ]);
      const arrived = await waitFor('the file at the publisher', () => r.streams.find((f) => f.name === 'notes.txt'), { timeoutMs: 20000 }).catch(async (error) => {
        const notice = await session.execute(`return document.querySelector('[data-file-notice]')?.textContent ?? null`);
        throw new Error(`${error.message}: ${JSON.stringify({ notice, received: r.received.map((m) => m.json?.kind ?? m.text), events: r.events })}`);
      });
      assert.equal(arrived.topic, 'corvane.files.v1');
      assert.equal(arrived.bytes.toString(), 'dropped on the agent’s desktop\n');
      assert.deepEqual(arrived.to, ['agent-desktop']);
      const begin = r.received.find((m) => m.json?.kind === 'file_drop_begin').json;
      assert.equal(arrived.attributes.id, begin.id);
      assert.deepEqual(begin.items, [{ path: 'notes.txt', size: Buffer.byteLength('dropped on the agent’s desktop\n'), dir: false }]);
      await waitFor('the delivered notice', () => session.execute(`return document.body.textContent.includes('Dropped notes.txt in Desktop on Scout’s computer.')`));
    } finally {
      source.kill();
    }
  });

  it('stops waiting for a room server that accepts the WebSocket and stays silent', async () => {
    const r = await room({ mode: 'silent' });
    await openScreen();
    await waitFor('the viewer at the silent server', () => r.joins.length >= 1);
    const stalled = await until('the viewer’s own time-out', (v) => (v.panel === 'The screen hasn’t connected' ? v : null), 40000);
    assert.doesNotMatch(stalled.status, /live/);
  });

  it('fails the join at once against a room server that answers garbage', async () => {
    const r = await room({ mode: 'garbage' });
    await openScreen();
    const failed = await until('the failed join', (v) => (v.status?.includes('desktop unavailable') ? v : null), 10000);
    assert.equal(failed.panel, 'The screen hasn’t connected');
    assert.equal(r.joins.length, 1);
  });
});
