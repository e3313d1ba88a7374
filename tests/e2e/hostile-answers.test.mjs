// The running program against a coordinator that answers badly on purpose
// and a configuration folder a killed write left behind: an answer nested
// 100,000 levels deep is an error for the command that asked and nothing
// more; a temporary of coordinator.json holding the email is gone after
// start-up and after sign-out, and a temporary of a foreign name stays.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { callFromPage, scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const APP_ID = 'ai.corvane.quillon';
const P = '/v1/cells/proxy';
const DEPTH = 100000;
const deep = `{"rooms":${'['.repeat(DEPTH)}${']'.repeat(DEPTH)}}`;
const email = JSON.stringify({ baseUrl: 'http://127.0.0.1:9', email: 'ada@example.com', cellRoute: null });
// Far older than the minute a write of this very moment may take.
const anHourAgo = new Date(Date.now() - 3600 * 1000);

describe('hostile answers and leftovers', () => {
  let coordinator, launched, session, configDir;
  const leftover = () => join(configDir, 'coordinator.json.tmp.00112233aabbccdd');
  const foreign = () => join(configDir, 'notes.json.tmp.00112233aabbccdd');

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    launched = await launchAgainst(coordinator, {
      xdgPrefix: 'quillon-hostile-',
      prepare: (xdg) => {
        configDir = join(xdg.env.XDG_CONFIG_HOME, APP_ID);
        mkdirSync(configDir, { recursive: true });
        for (const path of [leftover(), foreign()]) {
          writeFileSync(path, email);
          utimesSync(path, anHourAgo, anHourAgo);
        }
      },
    });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('sweeps the stale temporary of its own file at start-up, not a foreign one', async () => {
    await waitFor('the leftover to go', () => !existsSync(leftover()));
    assert.equal(existsSync(foreign()), true);
  });

  it('answers a deep coordinator answer with an error and stays alive', async () => {
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    const cases = [
      ['list_rooms', '/rooms', {}],
      ['get_room_messages', '/rooms/r1/messages', { roomId: 'r1' }],
      ['chat_live_turns', '/me/chat/live', {}],
      ['get_focus_scene', '/me/chat/scene', { agent: 'Ada' }],
      ['room_catchup', '/rooms/r1/catchup', { roomId: 'r1', since: 5 }],
    ];
    await coordinator.script(cases.map(([, path]) => ({ method: 'GET', path: `${P}${path}`, body: deep })));
    for (const [command, path, args] of cases) {
      const out = await callFromPage(session, command, args);
      assert.notEqual(out.status, 200, command);
      assert.match(JSON.stringify(out.body), /error decoding response body/, command);
      const asked = (await coordinator.requests()).filter((r) => r.path === `${P}${path}`);
      assert.ok(asked.length >= 1, `${command} never asked`);
      const info = await callFromPage(session, 'app_build_info');
      assert.equal(info.status, 200, `the program after ${command}`);
    }
  });

  it('removes every temporary of coordinator.json at sign-out, however fresh', async () => {
    writeFileSync(leftover(), email); // a write of this very moment, killed
    const out = await callFromPage(session, 'coordinator_sign_out');
    assert.equal(out.status, 200, JSON.stringify(out.body));
    assert.equal(existsSync(leftover()), false);
    assert.equal(existsSync(foreign()), true);
  });
});
