// Signals as the running program delivers them: a report from the page and a
// panic left by the previous run reach the Cell's `/v1/signals` through the
// tenant session of a real sign-in, with the Cell's own bearer and nowhere
// the global session token. Runs the test build whose upload task ticks every
// second (quillon-test-signals), so the first attempt comes within seconds.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { DEFAULT_SESSION, callFromPage, scriptSignIn, signInFromPage, signedDiscovery, startFakeCoordinator } from '../support/signin.mjs';
import { launchWithBrowser } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';

const CELL_TOKEN = 'cvcel_e2e_signals';
const CELL_ID = 'cell_e2e';
const GENERATION = 1;

const UI_SIGNAL = {
  code: 'client.ui.unhandled_error',
  severity: 'error',
  frames: [{ file: 'assets/index.js', line: 120 }],
};
// The page may report failures of its own under the same code; ours is the
// group with our frame.
const isOurs = (signal) => signal.code === UI_SIGNAL.code && JSON.stringify(signal.frames) === JSON.stringify(UI_SIGNAL.frames);
// What the previous run's panic hook left behind.
const PANIC_RECORD = { file: 'src/app/startup.cpp', line: 42, count: 3, first_ts: 1765000000.5, last_ts: 1765000100.25 };

// The recorded uploads of a peer, and every signal they carried.
async function uploads(peer) {
  return (await peer.requests()).filter((r) => r.method === 'POST' && r.path === '/v1/signals');
}
function signalsOf(requests) {
  return requests.flatMap((r) => JSON.parse(r.body).signals);
}

describe('signal upload from the running program', () => {
  let launched, session, coordinator, cell, dataDir;

  before(async () => {
    coordinator = await startFakeCoordinator();
    cell = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    // Newest rules win: a direct route to the Cell instead of the relay, so
    // uploads need the Cell-local session the sign-in exchanges for.
    await coordinator.script([
      {
        method: 'GET',
        path: '/v1/cells/discovery',
        body: signedDiscovery({
          routes: [{ kind: 'direct', url: cell.base, priority: 0 }],
          cellId: CELL_ID,
          generation: GENERATION,
        }),
      },
      { method: 'POST', path: '/v1/cells/session-assertion', body: { assertion: 'asr_e2e' } },
    ]);
    await cell.script([
      { method: 'POST', path: '/v1/cell/sessions/exchange', body: { session_token: CELL_TOKEN } },
      {
        method: 'GET',
        path: '/v1/cell/me',
        body: { user_id: 7, customer_id: 42, cell_id: CELL_ID, generation: GENERATION },
      },
    ]);

    launched = await launchWithBrowser({
      name: 'quillon-test-signals',
      xdgPrefix: 'quillon-e2e-signals-',
      // A crash of the previous run, left where the program keeps its panic record.
      prepare: (xdg) => {
        dataDir = join(xdg.env.XDG_DATA_HOME, 'ai.corvane.quillon');
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(join(dataDir, 'signals_panic.json'), JSON.stringify(PANIC_RECORD));
      },
    });
    session = launched.session;
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    await cell?.stop();
  });

  it('sends nothing before sign-in, then delivers page and panic signals to the Cell', async () => {
    // The upload task has ticked several times by the time the page has
    // loaded; with no session it must not have sent anything anywhere.
    await waitFor('the previous panic to be taken', () => !existsSync(join(dataDir, 'signals_panic.json')));
    assert.deepEqual(await uploads(coordinator), []);
    assert.deepEqual(await uploads(cell), []);

    const status = await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    assert.equal(status.signedIn, true, JSON.stringify(status));

    // A code outside the page's families is answered like any other and dropped.
    const foreign = await callFromPage(session, 'report_ui_signal', { code: 'client.update.check_failed', severity: 'error' });
    assert.deepEqual(foreign, { status: 200, body: null });
    const reported = await callFromPage(session, 'report_ui_signal', UI_SIGNAL);
    assert.deepEqual(reported, { status: 200, body: null });

    const delivered = await waitFor('the page signal at the Cell', async () => {
      const all = signalsOf(await uploads(cell));
      return all.some(isOurs) ? all : null;
    });

    const ui = delivered.filter(isOurs);
    assert.equal(ui.length, 1);
    assert.equal(ui[0].severity, 'error');
    assert.equal(ui[0].count, 1);
    assert.equal(ui[0].component, 'client_desktop');
    assert.deepEqual(ui[0].frames, UI_SIGNAL.frames);

    const panics = delivered.filter((signal) => signal.code === 'client.process.panic');
    assert.equal(panics.length, 1);
    assert.equal(panics[0].severity, 'fatal');
    assert.equal(panics[0].count, PANIC_RECORD.count);
    assert.deepEqual(panics[0].frames, [{ file: PANIC_RECORD.file, line: PANIC_RECORD.line }]);
    assert.equal(panics[0].first_ts, PANIC_RECORD.first_ts);
    assert.equal(panics[0].last_ts, PANIC_RECORD.last_ts);

    assert.ok(!delivered.some((signal) => signal.code === 'client.update.check_failed'), 'the foreign code was dropped');

    for (const r of await uploads(cell)) {
      assert.equal(r.headers.authorization, `Bearer ${CELL_TOKEN}`);
      assert.equal(r.headers['content-type'], 'application/json');
      assert.ok(r.headers['x-corvane-client-version'], "the coordinator client's default headers");
      assert.equal(r.query, '');
      assert.ok(!r.body.includes(CELL_TOKEN) && !r.body.includes(DEFAULT_SESSION), 'no token in the body');
    }
    // The global session token belongs to the coordinator alone: the Cell
    // never sees it, and the coordinator receives no signals.
    for (const r of await cell.requests()) assert.ok(!JSON.stringify(r).includes(DEFAULT_SESSION), `${r.method} ${r.path} carries the global token`);
    assert.deepEqual(await uploads(coordinator), []);
  });
});
