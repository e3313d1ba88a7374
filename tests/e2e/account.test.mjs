// The account as a user meets it: the sign-in screen of the real program,
// a browser sign-in played by a path-shim xdg-open against the fake
// coordinator, the account area once signed in, signing out, and a sign-in
// that finishes when a second launch brings back the quillon://auth link.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir, privateXdg, program, runEnv } from '../support/env.mjs';
import { browserVisits, callFromPage, DEFAULT_CODE, DEFAULT_EMAIL, makeBrowserShim, privateBusWithKeyring, scriptSignIn, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor, Driver } from '../support/webdriver.mjs';

function runToEnd(cmd, args, env) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code) => resolve({ code, stderr }));
  });
}

// What the page shows, read the way a user would: visible texts.
const view = () => ({
  welcome: [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Welcome back.'),
  providers: [...document.querySelectorAll('button')].map((b) => b.textContent.trim()).filter((t) => t.startsWith('Continue with') || t === 'Opening browser…'),
  unavailable: document.body.textContent.includes('Sign-in is temporarily unavailable.'),
  email: document.querySelector('[data-testid="account-email"]')?.textContent ?? null,
  alert: document.querySelector('[role="alert"]')?.textContent ?? null,
});

describe('the account in the real window', () => {
  let xdg, bus, driver, session, coordinator, shimDir, env;

  // The coordinator the program talks to, as the settings file names it.
  const pointAtCoordinator = () => {
    const dir = join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'coordinator.json'), JSON.stringify({ baseUrl: coordinator.base }, null, 2));
  };
  const read = () => session.execute(`return (${view})()`);
  const click = async (text) => {
    const el = await session.cmd('POST', '/element', {
      using: 'xpath',
      value: `//button[normalize-space(.)=${JSON.stringify(text)}]`,
    });
    // The W3C element reference is the record's only value.
    await session.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
  };
  const paint = () => session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  const shot = async (name) => {
    await paint();
    const png = await session.screenshot();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, name), png);
  };

  before(async () => {
    xdg = privateXdg('quillon-account-');
    shimDir = join(xdg.root, 'browser');
    makeBrowserShim(shimDir);
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator, { providers: { google: true, apple: false, email: true } });
    pointAtCoordinator();
    bus = await privateBusWithKeyring(runEnv(xdg));
    env = { ...runEnv(xdg, bus), PATH: `${shimDir}:${process.env.PATH}` };
    driver = await Driver.start(env);
    // The primary instance owns the bus name, so a later launch reaches it.
    session = await driver.session(program('quillon-test-primary'), ['--automation']);
    await session.cmd('POST', '/timeouts', { script: 60000 });
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    await coordinator?.stop();
    xdg?.cleanup();
  });

  it('shows the sign-in screen with the providers the coordinator offers', async () => {
    const shown = await waitFor('the sign-in screen', async () => {
      const v = await read();
      return v.welcome && v.providers.length ? v : null;
    });
    assert.deepEqual(shown.providers, ['Continue with Google', 'Continue with email']);
    assert.equal(shown.unavailable, false);
    await shot('account-sign-in.png');
  });

  it('signs in with Google in the browser and shows the e-mail in the account area', async () => {
    await click('Continue with Google');
    const signedIn = await waitFor(
      'the account area',
      async () => {
        const v = await read();
        if (v.alert) throw new Error(v.alert);
        return v.email ? v : null;
      },
      { timeoutMs: 60000 },
    );
    assert.equal(signedIn.email, DEFAULT_EMAIL);
    // The browser logs its visit once the callback has answered.
    const [visit] = await waitFor('the browser’s visit', () => (browserVisits(shimDir).length ? browserVisits(shimDir) : null));
    assert.equal(new URL(visit.url).pathname, '/auth/google/login');
    assert.match(visit.redirect, /^http:\/\/127\.0\.0\.1:\d+\/cb$/);
    assert.equal(visit.callback.status, 200);
    await shot('account-signed-in.png');
  });

  it('signs out back to the sign-in screen, leaving no chat context behind', async () => {
    await session.execute("localStorage.setItem('a2a.chat.ctx.v2:e2e|ada', 'ctx-1'); localStorage.setItem('corvane.e2e.keep', '1');");
    await click('Sign out');
    await waitFor('the sign-in screen again', async () => {
      const v = await read();
      return v.welcome && !v.email ? v : null;
    });
    const logout = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path === '/auth/logout');
    assert.equal(logout.length, 1);
    assert.equal(logout[0].headers.authorization, 'Bearer cvs1_e2e_session');
    const keys = await session.execute('return Object.keys(localStorage);');
    assert.ok(!keys.some((k) => k.startsWith('a2a.chat.ctx.v2:')), keys.join(' '));
    assert.ok(keys.includes('corvane.e2e.keep'));
  });

  it('finishes a sign-in when a second launch brings the quillon://auth link', async () => {
    // Sign-out forgot the coordinator; point at it again, and let the page
    // start a deep-link sign-in so a verifier is waiting.
    pointAtCoordinator();
    const started = await callFromPage(session, 'mobile_login_url', { provider: 'google' });
    assert.equal(started.status, 200, JSON.stringify(started.body));
    assert.equal(new URL(started.body).searchParams.get('redirect'), 'quillon://auth');

    const second = await runToEnd(program('quillon'), [`quillon://auth?code=${DEFAULT_CODE}`], env);
    assert.equal(second.code, 0, second.stderr);

    const signedIn = await waitFor('the account area after the link', async () => {
      const v = await read();
      if (v.alert) throw new Error(v.alert);
      return v.email ? v : null;
    });
    assert.equal(signedIn.email, DEFAULT_EMAIL);
    const exchanges = (await coordinator.requests()).filter((r) => r.path === '/auth/app/token');
    const last = JSON.parse(exchanges.at(-1).body);
    assert.equal(last.code, DEFAULT_CODE);
    assert.equal(last.redirect_uri, 'quillon://auth');
  });
});
