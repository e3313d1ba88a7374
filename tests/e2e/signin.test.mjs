// Signing in and out as the user does it: the page asks for a browser
// sign-in, a path-shim `xdg-open` plays the browser and comes back to the
// loopback listener, the program exchanges the code with the fake
// coordinator and keeps the session in the real keyring; signing out removes
// the session and the private files again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  DEFAULT_CODE,
  DEFAULT_EMAIL,
  DEFAULT_SESSION,
  browserVisits,
  callFromPage,
  coordinatorEnvironment,
  pkceChallenge,
  scriptSignIn,
  signInFromPage,
  startFakeCoordinator,
} from '../support/signin.mjs';
import { launchWithBrowser } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';

describe('browser sign-in from the page', () => {
  let launched, session, coordinator, shimDir, env, configDir;

  // The vault's session entry, looked up the way any keyring client would.
  const storedSession = (base) => {
    try {
      return execFileSync('secret-tool', ['lookup', 'service', 'ai.corvane.quillon', 'username', `coordinator-session:${base}`], {
        env,
        encoding: 'utf8',
      });
    } catch {
      return null;
    }
  };

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    launched = await launchWithBrowser();
    ({ session, env, shimDir } = launched);
    configDir = join(launched.xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('signs in through the browser and the loopback listener', async () => {
    const status = await signInFromPage(session, { provider: ' Google ', baseUrl: coordinator.base });
    assert.equal(status.baseUrl, coordinator.base);
    assert.equal(status.email, DEFAULT_EMAIL);
    assert.equal(status.signedIn, true);
    assert.deepEqual(status.providers, { google: true, apple: false, email: true });
    assert.equal(status.isMobile, false);
    assert.ok(status.cell, 'a Cell route was resolved');
    assert.equal(status.cell.cellId, 'cell_e2e');
    assert.deepEqual(Object.keys(status), ['baseUrl', 'email', 'signedIn', 'providers', 'cell', 'isMobile']);

    // The browser got the coordinator's page with a loopback redirect and an
    // S256 challenge, and its callback was the sign-in result.
    // The browser logs its visit once the callback has answered, which can
    // be just after the sign-in has returned.
    const visits = await waitFor('the browser’s visit', () => (browserVisits(shimDir).length ? browserVisits(shimDir) : null));
    assert.equal(visits.length, 1);
    const [visit] = visits;
    assert.equal(visit.argc, 1);
    assert.ok(visit.url.startsWith(`${coordinator.base}/auth/google/login?`), visit.url);
    assert.match(visit.redirect, /^http:\/\/127\.0\.0\.1:\d+\/cb$/);
    assert.equal(visit.code_challenge_method, 'S256');
    assert.equal(visit.callback.status, 200);

    // The exchange carried the code and the verifier that belongs to the
    // challenge the browser saw, and the identity used the new session.
    const requests = await coordinator.requests();
    const exchange = requests.find((r) => r.method === 'POST' && r.path === '/auth/app/token');
    assert.ok(exchange);
    const body = JSON.parse(exchange.body);
    assert.deepEqual(Object.keys(body), ['code', 'code_verifier', 'device_label', 'redirect_uri', 'surface']);
    assert.equal(body.code, DEFAULT_CODE);
    assert.equal(body.redirect_uri, visit.redirect);
    assert.equal(pkceChallenge(body.code_verifier), visit.code_challenge);
    assert.equal(exchange.headers.authorization, undefined);
    const me = requests.find((r) => r.method === 'GET' && r.path === '/me');
    assert.equal(me.headers.authorization, `Bearer ${DEFAULT_SESSION}`);

    assert.equal(storedSession(coordinator.base)?.includes(DEFAULT_SESSION), true);
    const settings = JSON.parse(readFileSync(join(configDir, 'coordinator.json'), 'utf8'));
    assert.equal(settings.baseUrl, coordinator.base);
    assert.equal(settings.email, DEFAULT_EMAIL);

    const { status: code, body: again } = await callFromPage(session, 'coordinator_status');
    assert.equal(code, 200);
    assert.equal(again.signedIn, true);
    assert.equal(again.email, DEFAULT_EMAIL);
  });

  it('shows the saved roster only while signed in to its coordinator', async () => {
    const roster = {
      globalBase: coordinator.base,
      savedAt: 1700000000,
      agents: [
        {
          name: 'scout',
          displayName: null,
          url: `${coordinator.base}/a/scout/`,
          online: true,
          lastSeen: null,
          version: null,
          lifecycle: null,
        },
      ],
    };
    writeFileSync(join(configDir, 'roster.json'), JSON.stringify(roster));
    const { status, body } = await callFromPage(session, 'cached_my_agents');
    assert.equal(status, 200);
    assert.deepEqual(body, roster);

    writeFileSync(join(configDir, 'roster.json'), JSON.stringify({ ...roster, globalBase: 'https://other.example' }));
    assert.equal((await callFromPage(session, 'cached_my_agents')).body, null);
    writeFileSync(join(configDir, 'roster.json'), JSON.stringify(roster));
  });

  it('signs out: session entry, coordinator.json and roster.json are gone', async () => {
    assert.ok(existsSync(join(configDir, 'roster.json')));
    const { status, body } = await callFromPage(session, 'coordinator_sign_out');
    assert.equal(status, 200);
    assert.equal(body, null);

    assert.equal(storedSession(coordinator.base), null);
    assert.equal(existsSync(join(configDir, 'coordinator.json')), false);
    assert.equal(existsSync(join(configDir, 'roster.json')), false);
    const requests = await coordinator.requests();
    const logout = requests.find((r) => r.method === 'POST' && r.path === '/auth/logout');
    assert.equal(logout?.headers.authorization, `Bearer ${DEFAULT_SESSION}`);

    const after = await callFromPage(session, 'coordinator_status');
    assert.equal(after.status, 200);
    assert.equal(after.body.signedIn, false);
    assert.equal(after.body.email, null);
    assert.equal((await callFromPage(session, 'cached_my_agents')).body, null);
  });
});

describe('browser sign-in under a signed development environment', () => {
  let launched, session, coordinator, scratch;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-env-'));
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator, { email: 'dev@example.com' });
    launched = await launchWithBrowser({
      env: coordinatorEnvironment(join(scratch, 'environment'), coordinator.base),
    });
    session = launched.session;
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it("signs in to the environment's coordinator whatever base the page names", async () => {
    const status = await signInFromPage(session, { provider: 'email', baseUrl: 'https://elsewhere.example' });
    assert.equal(status.baseUrl, coordinator.base);
    assert.equal(status.signedIn, true);
    assert.equal(status.email, 'dev@example.com');
    const [visit] = await waitFor('the browser’s visit', () => (browserVisits(launched.shimDir).length ? browserVisits(launched.shimDir) : null));
    assert.ok(visit.url.startsWith(`${coordinator.base}/auth/email?`), visit.url);
  });
});
