// An Agent dragged out of the sidebar with a real pointer, on a screen of the
// test's own with plain xcompmgr: the ghost follows while the pointer is
// outside the main window and hides after the drop, the Agent's desktop
// window opens with its top edge centred just above the drop point, a second
// drag of the same Agent brings that window back instead of making another,
// the window holds its minimum size, and closing `main` closes it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { startCompositor, startXvfb, topWindows, windowInfo, x } from '../support/xserver.mjs';

const isGhost = (w) => w.width === 180 && w.height === 180;
const isDesktop = (w) => w.width === 1100 && w.height === 700;

describe('dragging an Agent out into a desktop window', () => {
  let screen, compositor, coordinator, launched, session;
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const xdo = (...args) => x(screen.display, 'xdotool', args.map(String));
  const desktopLabels = async () => (await call('plugin:window|get_all_windows')).value.filter((l) => l.startsWith('desktop-'));

  before(async () => {
    screen = await startXvfb();
    compositor = await startCompositor(screen.display);
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    await coordinator.script([
      {
        method: 'GET',
        path: '/v1/cells/proxy/me/agents',
        body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] },
      },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-desktop-windows-', env: { DISPLAY: screen.display } });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // The sign-in ran through the bridge, behind the page's back: load it again.
    await session.execute('location.reload()');
    await waitFor('the agent row', () => session.execute(`return !!document.querySelector('[data-testid="agent-row"]')`), {
      timeoutMs: 60000,
    });
    // Room beside the main window for the drops.
    const size = await session.execute('return { w: innerWidth, h: innerHeight }');
    const main = (await topWindows(screen.display)).find((w) => w.width === size.w && w.height === size.h);
    await xdo('windowmove', '--sync', main.id, 0, 0);
    await xdo('windowsize', '--sync', main.id, 900, 700);
    await waitFor('the main window at 900 × 700', () => session.execute('return innerWidth === 900 && innerHeight === 700')).catch(async (e) => {
      throw new Error(
        `${e.message}: ${JSON.stringify(await session.execute('return [innerWidth, innerHeight]'))} ${JSON.stringify(main)} ${JSON.stringify(await topWindows(screen.display))}`,
      );
    });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    await compositor?.stop();
    await screen?.stop();
  });

  // Where the row's avatar is on the screen: the main window's corner plus its place in the page.
  async function rowOnScreen() {
    const inPage = await session.execute(`
      const r = document.querySelector('[data-testid="agent-row"] [data-drag-avatar]').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: innerWidth, h: innerHeight };`);
    const main = (await topWindows(screen.display)).find((w) => w.width === inPage.w && w.height === inPage.h);
    assert.ok(main, 'the main window on the screen');
    const info = await windowInfo(screen.display, main.id);
    return { x: Math.round(info.x + inPage.x), y: Math.round(info.y + inPage.y), main: { ...info, width: inPage.w, height: inPage.h } };
  }

  // A press on the row, a walk out of the window in small steps, a look at the ghost, the release.
  async function dragOut(to) {
    const from = await rowOnScreen();
    await xdo('mousemove', from.x, from.y);
    await xdo('mousedown', 1);
    const steps = 12;
    for (let i = 1; i <= steps; i++) {
      await xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
      await new Promise((r) => setTimeout(r, 40));
    }
    const ghost = await waitFor('the ghost over the drop point', async () => {
      const g = (await topWindows(screen.display)).find(isGhost);
      if (!g) return null;
      const info = await windowInfo(screen.display, g.id);
      return info.viewable && info.x === to.x - 90 && info.y === to.y - 90 ? { ...g, ...info } : null;
    });
    assert.equal(ghost.depth, 32);
    await xdo('mouseup', 1);
    return { from, ghost };
  }

  it('opens the window at the drop point while the ghost follows, and hides the ghost after', async () => {
    const from = await rowOnScreen();
    const to = { x: from.main.x + from.main.width + 200, y: from.main.y + 150 };
    assert.ok(to.x < 1600 - 10, `the drop point ${to.x} lies on the screen beside the main window`);
    const { ghost } = await dragOut(to);

    const [label] = await waitFor('the desktop window', async () => {
      const labels = await desktopLabels();
      return labels.length ? labels : null;
    });
    assert.match(label, /^desktop-https?___127_0_0_1_\d+_v1_cells_proxy_a_scout_-[0-9a-f]{8}$/);
    const win = await waitFor('the desktop window on the screen', async () => {
      const w = (await topWindows(screen.display)).find(isDesktop);
      if (!w) return null;
      const info = await windowInfo(screen.display, w.id);
      return info.viewable ? { ...w, ...info } : null;
    });
    assert.deepEqual({ x: win.x, y: win.y }, { x: to.x - 550, y: to.y - 12 });
    assert.equal(win.name, 'Scout — Desktop');
    await waitFor('the ghost to hide after its burst', async () => !(await windowInfo(screen.display, ghost.id)).viewable);

    // The minimum size reached the window system, and no aspect is held before a screen is shown.
    const hints = await x(screen.display, 'xprop', ['-id', win.id, 'WM_NORMAL_HINTS']);
    assert.match(hints, /program specified minimum size: 200 by 120/);
    assert.doesNotMatch(hints, /aspect/);
  });

  it('brings back the open window on a second drag instead of making another', async () => {
    const before = (await topWindows(screen.display)).filter(isDesktop);
    assert.equal(before.length, 1);
    const [label] = await desktopLabels();
    const main = (await rowOnScreen()).main;
    // Focus goes to the main window first, so that bringing the desktop back is seen.
    const mainId = (await topWindows(screen.display)).find((w) => w.width === main.width && w.height === main.height).id;
    await xdo('windowfocus', '--sync', mainId);
    await waitFor('the desktop window to lose focus', async () => (await call('plugin:window|is_focused', { label })).value === false);

    await dragOut({ x: main.x + main.width + 120, y: main.y + 300 });
    await waitFor('the desktop window focused again', async () => (await call('plugin:window|is_focused', { label })).value === true);
    assert.deepEqual(await desktopLabels(), [label]);
    const after = (await topWindows(screen.display)).filter(isDesktop);
    assert.deepEqual(
      after.map((w) => w.id),
      before.map((w) => w.id),
    );
  });

  it('refuses restyling from the main window, and a bad aspect with a clear error', async () => {
    const fromMain = await call('desktop_window_style', { aspect: [1920, 1080] });
    assert.equal(fromMain.value, 'only a popped-out desktop window can restyle itself');
    const bad = await call('desktop_window_style', { aspect: [1920] });
    assert.match(String(bad.value), /^invalid args `aspect` for command `desktop_window_style`: expected null or an array of two numbers/);
    assert.deepEqual(await call('agent_connected', { agentId: 'https://nowhere.example/a/none' }), { status: 200, value: false });
  });

  it('closes the desktop windows when main closes', async () => {
    assert.equal((await topWindows(screen.display)).filter(isDesktop).length, 1);
    await session.execute(`document.dispatchEvent(new CustomEvent('quillon:call', { detail: 'close-main\\nplugin:window|close\\n{}', cancelable: true }));`).catch(() => undefined);
    await waitFor('the desktop window to close with main', async () => (await topWindows(screen.display)).filter(isDesktop).length === 0);
  });
});
