// A dark theme opens dark: the page tells native code its theme's background,
// native code keeps it in the configuration directory and paints every new
// window and web view in it before anything has loaded.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir, privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { decodePng } from '../support/png.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

const DARK = '#191c1a';
const LIGHT = '#f8f5ee';

// One run of the program on the given private folders, which outlive it so a
// second run finds what the first one stored.
async function start(xdg) {
  const env = runEnv(xdg);
  const bus = await privateBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  let driver, session;
  const stop = async () => {
    await session?.close();
    await driver?.stop();
    await bus.stop();
  };
  try {
    driver = await Driver.start(env);
    session = await driver.session(program(), ['--automation']);
    return { session, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

const signInShown = 'const h = document.querySelector("h1"); return !!h && h.textContent === "Welcome back.";';
const setPreference = (session, value) => session.execute('window.__corvaneAppearance.setPreference(arguments[0]); return true;', [value]);

// The background a new window's web view has before any page paints it: a
// window WebDriver opens shows a blank, transparent document.
async function newWindowBackground(session) {
  const main = (await session.windowHandles())[0];
  const { handle } = await session.cmd('POST', '/window/new', { type: 'window' });
  await session.cmd('POST', '/window', { handle });
  const shot = decodePng(await session.screenshot());
  await session.cmd('DELETE', '/window');
  await session.cmd('POST', '/window', { handle: main });
  return shot.colour(Math.floor(shot.width / 2), Math.floor(shot.height / 2));
}

describe('the window background of the theme', () => {
  const xdg = privateXdg('quillon-background-');
  const file = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon', 'window-background');
  const stored = () => (existsSync(file) ? readFileSync(file, 'utf8') : null);

  after(async () => {
    // The web process may still be writing its caches for a moment.
    await waitFor('the private folders to go', () => (xdg.cleanup(), true), { timeoutMs: 5000, intervalMs: 200 });
  });

  describe('a first run', () => {
    let run;
    before(async () => {
      run = await start(xdg);
      await waitFor('the sign-in screen', () => run.session.execute(signInShown));
    });
    after(() => run?.stop());

    it("keeps the chosen theme's background for new windows, and nothing while it follows the system", async () => {
      const { session } = run;
      assert.equal(stored(), null, 'a fresh profile follows the system');
      // Xvfb's GTK has no dark preference: the system's colours are light.
      assert.equal(await newWindowBackground(session), LIGHT);

      await setPreference(session, 'dark');
      await waitFor('the dark background to be stored', () => stored() === `${DARK}\n`);
      assert.equal(await newWindowBackground(session), DARK);

      await setPreference(session, 'light');
      await waitFor('the light background to be stored', () => stored() === `${LIGHT}\n`);
      assert.equal(await newWindowBackground(session), LIGHT);

      await setPreference(session, 'system');
      await waitFor('the stored background to go', () => stored() === null);
      assert.equal(await newWindowBackground(session), LIGHT);

      await setPreference(session, 'dark');
      await waitFor('the dark background to be stored again', () => stored() === `${DARK}\n`);
    });
  });

  describe('the next run', () => {
    let run;
    after(() => run?.stop());

    it('opens dark from its first screenshot', async () => {
      run = await start(xdg);
      // As early as WebDriver allows: before waiting for the page at all.
      const first = await run.session.screenshot();
      mkdirSync(artifactsDir, { recursive: true });
      writeFileSync(join(artifactsDir, 'dark-first-frame.png'), first);
      const shot = decodePng(first);
      for (const [x, y] of [
        [2, 2],
        [shot.width - 3, shot.height - 3],
      ])
        assert.equal(shot.colour(x, y), DARK, `pixel ${x},${y} of the first screenshot`);
      assert.equal(stored(), `${DARK}\n`);
      assert.equal(await newWindowBackground(run.session), DARK);
    });
  });
});
