// The page's popup menu in the real window, on a screen of the test's own:
// it opens at the point the page names, answers the item chosen with the
// keyboard or the pointer, answers null when dismissed, and refuses items
// no menu should hold before anything is shown.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { startXvfb, topWindows, windowInfo, x } from '../support/xserver.mjs';

const ITEMS = [
  { id: 'w:0', text: 'Desktop', checked: true },
  { separator: true },
  {
    text: 'Safari (2)',
    items: [
      { id: 'w:4', text: 'Docs' },
      { id: 'w:7', text: 'Mail' },
    ],
  },
  { id: 't:files', text: 'Files' },
];

describe('the popup menu', () => {
  let screen, launched, session, main;
  const xdo = (...args) => x(screen.display, 'xdotool', args.map(String));

  before(async () => {
    screen = await startXvfb();
    launched = await launchProgram({ xdgPrefix: 'quillon-popup-menu-', env: { DISPLAY: screen.display } });
    ({ session } = launched);
    const size = await session.execute('return { w: innerWidth, h: innerHeight }');
    main = (await topWindows(screen.display)).find((w) => w.width === size.w && w.height === size.h);
    assert.ok(main, 'the main window on the screen');
  });

  after(async () => {
    await launched?.stop();
    await screen?.stop();
  });

  // Pops the menu at (x, y) of the page and waits until it is on screen.
  async function popup(at) {
    const before = new Set((await topWindows(screen.display)).map((w) => w.id));
    const answer = callThroughBridge(session, 'plugin:menu|popup', { items: ITEMS, ...at });
    const menu = await waitFor('the menu on screen', async () => {
      for (const w of await topWindows(screen.display)) {
        if (before.has(w.id) || w.width < 20 || w.height < 20) continue;
        if ((await windowInfo(screen.display, w.id)).viewable) return w;
      }
      return null;
    });
    return { answer, menu };
  }

  it('opens at the point the page names and answers the item chosen with the keyboard', async () => {
    const { answer, menu } = await popup({ x: 120, y: 80 });
    const origin = await windowInfo(screen.display, main.id);
    const placed = await windowInfo(screen.display, menu.id);
    assert.ok(Math.abs(placed.x - (origin.x + 120)) <= 2 && Math.abs(placed.y - (origin.y + 80)) <= 2, JSON.stringify({ origin, placed }));
    await xdo('key', 'Down', 'Return');
    assert.deepEqual(await answer, { status: 200, value: 'w:0' });
  });

  it('answers an item of a submenu chosen with the keyboard', async () => {
    const { answer } = await popup({ x: 40, y: 40 });
    // Desktop, (the separator is skipped) the Safari group, into it, its second window.
    await xdo('key', 'Down', 'Down', 'Right', 'Down', 'Return');
    assert.deepEqual(await answer, { status: 200, value: 'w:7' });
  });

  it('answers the item under a pointer click', async () => {
    const { answer, menu } = await popup({ x: 200, y: 150 });
    const placed = await windowInfo(screen.display, menu.id);
    await xdo('mousemove', placed.x + 30, placed.y + menu.height - 12, 'click', 1);
    assert.deepEqual(await answer, { status: 200, value: 't:files' });
  });

  it('answers null when dismissed with Escape or by a click elsewhere', async () => {
    let { answer } = await popup({ x: 60, y: 60 });
    await xdo('key', 'Escape');
    assert.deepEqual(await answer, { status: 200, value: null });
    ({ answer } = await popup({ x: 60, y: 60 }));
    await xdo('mousemove', 5, main.height - 5, 'click', 1);
    assert.deepEqual(await answer, { status: 200, value: null });
  });

  it('refuses items no menu should hold, and a position that is no number', async () => {
    const cases = [
      [{ items: [{ text: 'No id' }], x: 1, y: 1 }, /invalid menu: .*missing field `id`/],
      [{ items: Array.from({ length: 513 }, () => ({ id: 'a', text: 'a' })), x: 1, y: 1 }, /more than 512 menu items/],
      [{ items: 'Desktop', x: 1, y: 1 }, /invalid menu/],
      [{ items: ITEMS, x: 'left', y: 1 }, /x/],
    ];
    for (const [args, want] of cases) {
      const { status, value } = await callThroughBridge(session, 'plugin:menu|popup', args);
      assert.notEqual(status, 200, JSON.stringify(args).slice(0, 60));
      assert.match(JSON.stringify(value), want);
    }
  });
});
