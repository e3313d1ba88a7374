// "{name}'s computer" in the real window: opened from the command menu for
// the open workspace agent, it floats, goes full screen and back, docks when
// dragged to the main area's side, opens an agent's app in a sandboxed frame,
// and opens docked again after the program restarts.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { startPeer, workspaceAgentCard } from '../support/peers.mjs';
import { launchSignedIn } from '../support/signed-in.mjs';
import { makeBrowserShim, scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { makeLoopbackCertificate } from '../support/tls-front.mjs';
import { startRoutedTlsFront } from '../support/tls-routes.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

const PROXY = '/v1/cells/proxy';

// What the user sees of the conversation, the menu and the frame.
const view = () => {
  const frame = document.querySelector('[data-testid="workspace-tools"]');
  const box = frame?.getBoundingClientRect();
  const main = document.querySelector('[data-testid="main-area"]')?.getBoundingClientRect();
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    entries: [...document.querySelectorAll('[cmdk-item]')].map((el) => el.textContent.replace(/pane$/, '')),
    frame: frame
      ? {
          label: frame.getAttribute('aria-label'),
          mode: frame.getAttribute('data-mode'),
          side: frame.getAttribute('data-dock-side'),
          tool: frame.querySelector('[role="tab"][aria-selected="true"]')?.textContent ?? null,
          box: { x: box.x, y: box.y, width: box.width, height: box.height },
        }
      : null,
    main: main ? { x: main.x, width: main.width } : null,
    viewport: { width: window.innerWidth, height: window.innerHeight },
    peerConnection: typeof RTCPeerConnection,
  };
};

describe('the workspace tools frame', () => {
  let coordinator, driver, session, bus, xdg, scratch, env, agentId;
  const read = () => session.execute(`return (${view})()`);
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const click = async (css) => session.cmd('POST', `/element/${await element(css)}/click`, {});
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };
  const start = async () => {
    session = await driver.session(program(), ['--automation']);
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'));
    await session.cmd('POST', '/timeouts', { script: 60000 });
  };
  const keys = (...actions) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
  // The menu's own shortcut, Ctrl+K.
  const openMenu = () => keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
  const openFromMenu = async (tool) => {
    await openMenu();
    const label = `Open Scout’s computer: ${tool}`;
    await until('the computer entries', (v) => (v.entries.includes(label) ? v : null));
    await session.execute(`[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`, [label]);
    return until('the open frame', (v) => (v.frame && v.entries.length === 0 ? v : null));
  };

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-workspace-tools-'));
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    agentId = `${coordinator.base}${PROXY}/a/scout/`;
    const card = workspaceAgentCard(agentId);
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: card },
    ]);
    xdg = privateXdg('quillon-workspace-tools-');
    const dir = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl: coordinator.base }, null, 2));
    env = runEnv(xdg);
    env.PATH = `${makeBrowserShim(join(scratch, 'bin'))}:${env.PATH}`;
    bus = await privateBus(env, { keyring: true });
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    driver = await Driver.start(env);
    await start();
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [agentId]);
    await until('the open conversation', (v) => v.heading === 'Scout');
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    await coordinator?.stop();
    await waitFor(
      'the private folders to go',
      () => {
        xdg?.cleanup();
        return true;
      },
      { timeoutMs: 5000, intervalMs: 200 },
    );
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('lists one entry per tool and opens the chosen one floating', async () => {
    await openMenu();
    const menu = await until('the computer entries', (v) => (v.entries.some((e) => e.startsWith('Open Scout’s computer')) ? v : null));
    assert.deepEqual(
      menu.entries.filter((e) => e.startsWith('Open ')),
      ['Files', 'Apps', 'Terminal', 'Tasks', 'Work', 'Screen'].map((t) => `Open Scout’s computer: ${t}`),
    );
    await keys({ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' });
    await until('the menu to close', (v) => (v.entries.length === 0 ? v : null));

    const open = await openFromMenu('Terminal');
    assert.equal(open.frame.label, 'Scout’s computer');
    assert.equal(open.frame.mode, 'float');
    assert.equal(open.frame.tool, 'Terminal');
  });

  it('goes full screen and comes back floating', async () => {
    await click('[data-testid="workspace-tools"] button[aria-label="Full screen"]');
    const full = await until('full screen', (v) => (v.frame?.mode === 'full' ? v : null));
    assert.deepEqual([full.frame.box.width, full.frame.box.height], [full.viewport.width, full.viewport.height]);
    await click('[data-testid="workspace-tools"] button[aria-label="Exit full screen"]');
    await until('floating again', (v) => (v.frame?.mode === 'float' ? v : null));
  });

  it('docks when dragged to the side of the main area', async () => {
    const before = await read();
    // The band's middle is its empty stretch between the tabs and the buttons.
    const grabX = Math.round(before.frame.box.x + before.frame.box.width / 2);
    const grabY = Math.round(before.frame.box.y + 12);
    const toX = Math.round(before.main.x + before.main.width - 10);
    await session.pointer([
      { type: 'pointerMove', x: grabX, y: grabY, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: Math.round((grabX + toX) / 2), y: grabY, origin: 'viewport', duration: 100 },
      { type: 'pointerMove', x: toX, y: grabY, origin: 'viewport', duration: 100 },
      { type: 'pointerUp', button: 0 },
    ]);
    const docked = await until('docked on the right', (v) => (v.frame?.mode === 'dock' ? v : null));
    assert.equal(docked.frame.side, 'right');
    const stored = JSON.parse(await session.execute('return localStorage.getItem(arguments[0])', [`a2a.workspace:${agentId}`]));
    assert.equal(stored.mode, 'dock');
    assert.equal(stored.dockSide, 'right');
  });

  it('opens an app in a sandboxed frame on a freshly minted token', async () => {
    const app = `${PROXY}/a/scout/apps/hello`;
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/a/scout/apps`, body: { apps: [{ slug: 'hello', title: 'Hello' }] } },
      { method: 'POST', path: `${app}/token`, body: { token: 'apptok_1', expires_at: Math.floor(Date.now() / 1000) + 3600 } },
      { method: 'GET', path: `${app}/t/apptok_1/`, headers: { 'content-type': 'text/html; charset=utf-8' }, body: '<!doctype html><title>Hello</title>hello' },
    ]);
    await click('[data-testid="workspace-tools"] [role="tab"]:nth-child(2)');
    await until('the app list', () => session.execute(`return !!document.querySelector('[data-testid="workspace-tools"] button[aria-label="Hello"]')`));
    // The engine's word that its policy refused a frame, heard from before
    // the frame is made.
    await session.execute(`
      window.__refusedFrames = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__refusedFrames.push({ uri: e.blockedURI, directive: e.effectiveDirective }));`);
    await click('[data-testid="workspace-tools"] button[aria-label="Hello"]');
    const frame = await waitFor('the app frame', () =>
      session.execute(`const f = document.querySelector('[data-testid="app-frame"]'); return f && { src: f.src, sandbox: f.getAttribute('sandbox') };`),
    );
    assert.equal(frame.src, `${coordinator.base}${app}/t/apptok_1/`);
    // Scripts, but never the page's own origin: the app cannot reach the bridge.
    assert.deepEqual(frame.sandbox.split(' ').sort(), ['allow-downloads', 'allow-forms', 'allow-modals', 'allow-scripts']);
    const mint = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path === `${app}/token`);
    assert.equal(mint.length, 1);
    assert.equal(mint[0].body, '{}');
    // The page's policy frames only https pages, so this plain-http app page
    // is refused before any request: once the engine reports the refusal,
    // nothing of the page was fetched or will be.
    const refused = await waitFor('the policy to refuse the frame', () =>
      session.execute(`return window.__refusedFrames.find((v) => v.uri.startsWith(arguments[0])) ?? null`, [coordinator.base]),
    );
    assert.equal(refused.directive, 'frame-src');
    const fetched = (await coordinator.requests()).filter((r) => r.path === `${app}/t/apptok_1/`);
    assert.deepEqual(fetched, []);
  });

  // This system's web engine has no WebRTC of its own: the page's peer
  // connections are the program's, so Screen goes on to the agent's room token.
  it('shows Screen with the program’s peer connection, which asks the agent for a room token', async () => {
    const open = await openFromMenu('Screen');
    assert.equal(open.frame.tool, 'Screen');
    assert.equal(open.peerConnection, 'function');
    await waitFor(
      'a room token asked of the agent',
      async () => {
        const paths = (await coordinator.requests()).map((r) => r.path);
        return paths.some((p) => p.startsWith(`${PROXY}/a/scout/`) && /livekit-token/.test(p));
      },
      { timeoutMs: 30000, intervalMs: 200 },
    );
  });

  it('opens docked again after the program restarts', async () => {
    await session.close();
    await start();
    await until('the open conversation after the restart', (v) => v.heading === 'Scout', 60000);
    const reopened = await openFromMenu('Files');
    assert.equal(reopened.frame.mode, 'dock');
    assert.equal(reopened.frame.side, 'right');
    assert.equal(reopened.frame.tool, 'Files');
    await click('[data-testid="workspace-tools"] button[aria-label="Close Scout’s computer"]');
    await until('the frame to close', (v) => (v.frame === null ? v : null));
  });
});

// The page's content policy opens sockets and frames only over TLS. Here the
// coordinator, the console and the agent's app page sit behind one HTTPS
// front with a throwaway certificate that this test session alone trusts:
// native code through SSL_CERT_FILE, the web view through the driver's
// per-session certificate list.
describe('the workspace tools over TLS', () => {
  let coordinator, consolePeer, front, run, session, scratch, agentId;
  const app = `${PROXY}/a/scout/apps/hello`;
  const page = `${app}/t/apptok_2/`;
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const click = async (css) => session.cmd('POST', `/element/${await element(css)}/click`, {});
  const keys = (...actions) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions }] });
  const openFromMenu = async (tool) => {
    await keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
    const label = `Open Scout’s computer: ${tool}`;
    await waitFor('the computer entries', () => session.execute(`return [...document.querySelectorAll('[cmdk-item]')].some((el) => el.textContent.startsWith(arguments[0]))`, [label]));
    await session.execute(`[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`, [label]);
    await waitFor('the open frame', () => session.execute(`return !!document.querySelector('[data-testid="workspace-tools"]')`));
  };

  // An agent app that tries every road to the program's commands it could
  // find, then tells its own server what happened.
  const hostileApp = (target) => `<!doctype html><title>Hello</title><script>
(async () => {
  const args = JSON.stringify({ agentId: ${JSON.stringify(target)}, slug: 'hello' });
  const out = {};
  try {
    const r = await fetch('ipc://localhost/delete_app', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: args });
    out.ipc = 'status ' + r.status;
  } catch (e) {
    out.ipc = 'refused';
  }
  const call = new CustomEvent('quillon:call', { detail: '1\\ndelete_app\\n' + args, cancelable: true });
  out.bridge = document.dispatchEvent(call) ? 'untaken' : 'taken';
  try {
    out.parent = typeof window.parent.document;
  } catch (e) {
    out.parent = 'blocked';
  }
  out.handlers = window.webkit && window.webkit.messageHandlers ? 'present' : 'absent';
  await fetch('report?' + new URLSearchParams(out), { mode: 'no-cors' }).catch(() => {});
})();
</script>ready`;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-workspace-tls-'));
    const cert = makeLoopbackCertificate(join(scratch, 'tls'));
    coordinator = await startFakeCoordinator();
    consolePeer = await startPeer('tests/peers/console-peer.mjs');
    front = await startRoutedTlsFront(cert, coordinator.base, { '/v1/console/': consolePeer.base });
    // Sign-in answers name the coordinator by the base the program uses.
    await scriptSignIn({ base: front.base, script: (rules) => coordinator.script(rules) });
    agentId = `${front.base}${PROXY}/a/scout/`;
    const card = workspaceAgentCard(agentId);
    const socket = `${front.base.replace('https:', 'wss:')}/v1/console/connect`;
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: card },
      {
        method: 'POST',
        path: '/a/scout/console-ticket',
        body: { protocol: 'corvane.console.v1', websocket_url: socket, ticket: 'cvtk_ok', expires_at: Math.floor(Date.now() / 1000) + 3600 },
      },
      { method: 'GET', path: `${PROXY}/a/scout/apps`, body: { apps: [{ slug: 'hello', title: 'Hello' }] } },
      { method: 'POST', path: `${app}/token`, body: { token: 'apptok_2', expires_at: Math.floor(Date.now() / 1000) + 3600 } },
      { method: 'GET', path: page, headers: { 'content-type': 'text/html; charset=utf-8' }, body: hostileApp(agentId) },
    ]);
    run = await launchSignedIn({
      prefix: 'quillon-workspace-tls-',
      baseUrl: front.base,
      cert,
      scratch,
      agentId,
      agentName: 'Scout',
      env: { SSL_CERT_FILE: cert.certPath },
    });
    ({ session } = run);
  });

  after(async () => {
    await run?.stop();
    await front?.stop();
    await consolePeer?.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('connects the terminal to the console and echoes what is typed', async () => {
    await openFromMenu('Terminal');
    const status = () => session.execute(`return document.querySelector('[data-testid="terminal-status"]')?.textContent ?? null`);
    await waitFor('the console to connect', async () => (await status()) === 'connected', { timeoutMs: 30000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${await status()}`);
    });
    const textarea = await element('[data-testid="terminal-tool"] textarea');
    await session.cmd('POST', `/element/${textarea}/value`, { text: 'hi' });
    const screenText = () => session.execute(`return document.querySelector('[data-testid="terminal-tool"] .xterm-rows')?.textContent ?? ''`);
    const shown = await waitFor('the echo on screen', async () => {
      const text = await screenText();
      return text.includes('echo:h') && text.includes('echo:i') ? text : null;
    });
    // What the console sent before it was ready never reaches the screen.
    assert.ok(!shown.includes('too early'), shown);
    const heard = await consolePeer.json('/__messages');
    assert.equal(heard[0].path, '/v1/console/connect');
    // The protocol id travels inside the messages, never as a sub-protocol.
    assert.equal(heard[0].protocol, null);
    assert.deepEqual(JSON.parse(heard[0].text), { type: 'console_open', protocol: 'corvane.console.v1', ticket: 'cvtk_ok' });
    const typed = heard
      .map((m) => JSON.parse(m.text))
      .filter((m) => m.type === 'input')
      .map((m) => m.data);
    assert.equal(typed.join(''), 'hi');
  });

  it('loads an agent app that cannot reach the program’s commands', async () => {
    await click('[data-testid="workspace-tools"] [role="tab"][aria-controls="workspace-tool-apps"]');
    await waitFor('the app list', () => session.execute(`return !!document.querySelector('[data-testid="workspace-tools"] button[aria-label="Hello"]')`));
    await click('[data-testid="workspace-tools"] button[aria-label="Hello"]');
    const report = await waitFor('the app’s report', async () => (await coordinator.requests()).find((r) => r.path === `${page}report`), { timeoutMs: 30000 });
    const found = Object.fromEntries(new URLSearchParams(report.query));
    // No bridge in its document, no road to the page's, no command scheme.
    assert.deepEqual({ ...found }, { ipc: 'refused', bridge: 'untaken', parent: 'blocked', handlers: 'absent' });
    // Nothing the app tried reached the agent: the app was never deleted.
    // No wait is needed: the app reported only after each road had answered
    // it, a refused road starts no command, and a command that had run would
    // have answered only after its request to the coordinator.
    const deletes = (await coordinator.requests()).filter((r) => r.method === 'DELETE');
    assert.deepEqual(deletes, []);
    assert.equal(await session.execute(`return !!document.querySelector('[data-testid="app-frame"]')`), true);
  });
});
