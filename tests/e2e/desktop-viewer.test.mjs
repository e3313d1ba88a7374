// The agent's live screen in the real window of the plain program: this
// system's web engine has no WebRTC of its own, so the page's peer
// connections are the program's, and the Screen tool of the agent's computer
// goes on to ask the agent for its room token instead of giving up.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';
import { makeBrowserShim, scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

const NO_WEBRTC = 'The desktop can’t be shown in this version of the system’s web engine: it has no WebRTC.';

const PROXY = '/v1/cells/proxy';

// What the user sees of the conversation, the menu and the frame.
const view = () => {
  const status = document.querySelector('[data-desktop-status="no-webrtc"]');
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
    screenStatus: status?.textContent ?? null,
    peerConnection: typeof RTCPeerConnection,
  };
};

describe('the desktop viewer without WebRTC', () => {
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
  const openMenu = () =>
    keys({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'k' }, { type: 'keyUp', value: 'k' }, { type: 'keyUp', value: '\uE009' });
  const openFromMenu = async (tool) => {
    await openMenu();
    const label = `Open Scout’s computer: ${tool}`;
    await until('the computer entries', (v) => (v.entries.includes(label) ? v : null));
    await session.execute(
      `[...document.querySelectorAll('[cmdk-item]')].find((el) => el.textContent.startsWith(arguments[0])).click();`,
      [label],
    );
    return until('the open frame', (v) => (v.frame && v.entries.length === 0 ? v : null));
  };

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-desktop-viewer-'));
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    agentId = `${coordinator.base}${PROXY}/a/scout/`;
    const card = workspaceAgentCard(agentId);
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: card },
    ]);
    xdg = privateXdg('quillon-desktop-viewer-');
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
    await waitFor('the private folders to go', () => {
      xdg?.cleanup();
      return true;
    }, { timeoutMs: 5000, intervalMs: 200 });
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('the Screen tool has the program’s peer connection and asks the agent for a room token', async () => {
    const open = await openFromMenu('Screen');
    assert.equal(open.frame.tool, 'Screen');
    const asked = await waitFor('a room token asked of the agent', async () => {
      const paths = (await coordinator.requests()).map((r) => r.path);
      return paths.find((p) => p.startsWith(`${PROXY}/a/scout/`) && /livekit-token/.test(p)) ?? null;
    }, { timeoutMs: 30000, intervalMs: 200 });
    assert.ok(asked);
    const shown = await until('the Screen tool', (v) => (v.frame?.tool === 'Screen' ? v : null));
    assert.equal(shown.peerConnection, 'function');
    assert.notEqual(shown.screenStatus, NO_WEBRTC);
  });
});
