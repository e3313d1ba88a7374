// The program as its users meet it: started by WebKitWebDriver with
// --automation, its window `main` showing the embedded page, a command round
// trip from the page, a second launch reaching the running instance, and a
// start-up that stops before any window exists.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir, privateXdg, program, programVersion, runEnv } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';

function runToEnd(cmd, args, env, out = 'pipe') {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', out, 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout?.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

const pageReady = () => document.readyState === 'complete' && !!document.querySelector('#root > *');

describe('the program under WebDriver', () => {
  let launched, session;

  before(async () => {
    launched = await launchProgram({ ready: `return (${pageReady})()` });
    session = launched.session;
  });

  after(() => launched?.stop());

  it('opens the window main with the title Corvane and the page content', async () => {
    assert.equal(await session.title(), 'Corvane');
    const page = await session.execute('return { label: window.__QUILLON__ && window.__QUILLON__.label, origin: location.origin };');
    assert.equal(page.label, 'main');
    assert.equal(page.origin, 'app://localhost');
    // A fresh profile is signed out: the page settles on its sign-in screen.
    const heading = await waitFor('the sign-in screen', () => session.execute('const h = document.querySelector("h1"); return h && h.textContent;'));
    assert.equal(heading, 'Welcome back.');
    // Two animation frames: the page has been painted, not just laid out.
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    const shot = await session.screenshot();
    assert.equal(shot.subarray(1, 4).toString(), 'PNG');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'main-window.png'), shot);
  });

  it('answers platform_capabilities from the page', async () => {
    const answer = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      fetch('ipc://localhost/platform_capabilities', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
      }).then(async (r) => done({ status: r.status, type: r.headers.get('content-type'), text: await r.text() }),
              (e) => done({ error: String(e) }));`);
    assert.equal(answer.error, undefined);
    assert.equal(answer.status, 200);
    assert.match(answer.type, /^application\/json/);
    assert.equal(
      answer.text,
      '{"os":"linux","arch":"x86_64","mobile":false,"primaryModifier":"control","windowChrome":"native","credentialStore":"secret-service","accessibilityApi":"at-spi2","externalOpener":"xdg-open","selfUpdate":false,"singleInstance":true,"xdgPortals":true,"sameDeviceDesktop":false}',
    );
  });

  it('rejects an unknown command and a mistyped built-in argument', async () => {
    const answers = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const call = (cmd, args) => fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
      }).then(async (r) => ({ status: r.status, body: await r.json() }));
      Promise.all([call('Platform_capabilities', {}), call('plugin:event|listen', { event: 'a b', handler: 1 })])
        .then(done, (e) => done(String(e)));`);
    assert.equal(answers[0].status, 404);
    assert.match(answers[0].body, /Platform_capabilities/);
    assert.equal(answers[1].status, 400);
    assert.equal(typeof answers[1].body, 'string');
  });

  it('delivers events emitted from the page only to listeners', async () => {
    const seen = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const q = window.__QUILLON__;
      const seen = [];
      const previous = q.event;
      // Each event wakes the one wait below; the page script's own time-out
      // bounds it.
      let wake = () => {};
      const until = (test) => new Promise((resolve) => {
        wake = () => { if (test()) { wake = () => {}; resolve(); } };
        wake();
      });
      q.event = (name, payload) => { seen.push([name, payload]); wake(); if (previous) previous(name, payload); };
      const call = (cmd, args) => fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
      }).then((r) => r.json());
      (async () => {
        const id = await call('plugin:event|listen', { event: 'test://ping', handler: 4242 });
        await call('plugin:event|emit', { event: 'test://other', payload: 1 });
        await call('plugin:event|emit', { event: 'test://ping', payload: { n: 1 } });
        await call('plugin:event|emit_to', { target: 'main', event: 'test://ping', payload: { n: 2 } });
        await call('plugin:event|emit_to', { target: 'nobody', event: 'test://ping', payload: { n: 3 } });
        await until(() => seen.length >= 2);
        await call('plugin:event|unlisten', { event: 'test://ping', handler: id });
        // Events arrive in the order emitted: once the fence is seen, a ping
        // emitted before it would have arrived too.
        await call('plugin:event|listen', { event: 'test://fence', handler: 1 });
        await call('plugin:event|emit', { event: 'test://ping', payload: { n: 4 } });
        await call('plugin:event|emit', { event: 'test://fence', payload: null });
        await until(() => seen.some((e) => e[0] === 'test://fence'));
        await call('plugin:event|unlisten', { event: 'test://fence', handler: 1 });
        q.event = previous;
        done({ id, seen });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(seen.error, undefined);
    assert.equal(seen.id, 4242);
    assert.deepEqual(seen.seen, [
      ['test://ping', { n: 1 }],
      ['test://ping', { n: 2 }],
      ['test://fence', null],
    ]);
  });
});

describe('a second launch', () => {
  let launched, session;

  before(async () => {
    // The primary must own the bus name and still be drivable: a test build
    // of the same start-up that is automation-capable and single-instance.
    launched = await launchProgram({ name: 'quillon-test-primary', ready: `return (${pageReady})()` });
    session = launched.session;
  });

  after(() => launched?.stop());

  it('hands quillon:// arguments to the running instance as single-instance://urls and the deep-link event', async () => {
    const listening = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const q = window.__QUILLON__;
      window.__seen = [];
      const previous = q.event;
      q.event = (name, payload) => { window.__seen.push([name, payload]); if (previous) previous(name, payload); };
      const listen = (event, handler) => fetch('ipc://localhost/' + encodeURIComponent('plugin:event|listen'), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ event, handler }),
      }).then((r) => r.json());
      Promise.all([listen('single-instance://urls', 77), listen('deep-link://new-url', 78)])
        .then(done, (e) => done(String(e)));`);
    assert.deepEqual(listening, [77, 78]);

    const quiet = await runToEnd(program('quillon'), ['--x'], launched.env);
    assert.equal(quiet.code, 0, quiet.stderr);
    const second = await runToEnd(program('quillon'), ['quillon://now', '--x'], launched.env);
    assert.equal(second.code, 0, second.stderr);

    const names = ['single-instance://urls', 'deep-link://new-url'];
    const seen = await waitFor('both events to arrive', async () => {
      const s = await session.execute(`return window.__seen.filter((e) => ${JSON.stringify(names)}.includes(e[0]));`);
      return names.every((n) => s.some((e) => e[0] === n)) ? s : null;
    });
    // The launch without a link emitted nothing, so every event is the link's.
    for (const [, payload] of seen) assert.deepEqual(payload, ['quillon://now']);
  });
});

describe('a context builder that fails', () => {
  it('exits with 101 and one line on standard error before any window exists', async () => {
    const xdg = privateXdg();
    try {
      const env = runEnv(xdg);
      delete env.DISPLAY; // no window could open: the stop comes first
      delete env.WAYLAND_DISPLAY;
      const r = await runToEnd('dbus-run-session', ['--', program('quillon-test-failing-context')], env);
      assert.equal(r.code, 101);
      const lines = r.stderr.split('\n').filter((l) => l && !l.startsWith('dbus-daemon'));
      assert.equal(lines.length, 1, r.stderr);
      assert.match(lines[0], /application context panicked/);
    } finally {
      xdg.cleanup();
    }
  });
});

describe('asked for help or the version', () => {
  // Nothing a start-up needs: no display, no session bus, and an environment
  // manifest that would stop any start-up.
  const bare = (xdg) => {
    const env = runEnv(xdg);
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[name];
    env.CORVANE_ENVIRONMENT_MANIFEST = '/nonexistent/manifest.json';
    env.CORVANE_ENVIRONMENT_TRUST = '/nonexistent/trust.json';
    return env;
  };
  const usage = /^Usage: quillon \[OPTION\.\.\.\] \[quillon:\/\/LINK\.\.\.\]\n/;
  const version = `quillon ${programVersion()}\n`;

  for (const [args, expected] of [
    [['--help'], usage],
    [['-h'], usage],
    [['--version'], version],
    [['quillon://now', '--version', '--help'], version],
    [['--automation', '--help'], usage],
  ]) {
    it(`${args.join(' ')} prints ${expected === version ? 'the version' : 'the usage'} and exits 0`, async () => {
      const xdg = privateXdg();
      try {
        const r = await runToEnd(program('quillon'), args, bare(xdg));
        assert.equal(r.code, 0, r.stderr);
        assert.equal(r.stderr, '');
        if (expected === version) assert.equal(r.stdout, version);
        else assert.match(r.stdout, expected);
        // Nothing of start-up ran: no folder of the program's own was made.
        assert.deepEqual(readdirSync(xdg.env.XDG_CONFIG_HOME), []);
        assert.deepEqual(readdirSync(xdg.env.XDG_DATA_HOME), []);
      } finally {
        xdg.cleanup();
      }
    });
  }

  it('names the coordinator settings and the keyring in the usage', async () => {
    const xdg = privateXdg();
    try {
      const r = await runToEnd(program('quillon'), ['--help'], bare(xdg));
      for (const word of ['--version', '--automation', 'coordinator.json', 'baseUrl', 'CORVANE_ENVIRONMENT_MANIFEST', 'CORVANE_ENVIRONMENT_TRUST', 'Secret Service'])
        assert.ok(r.stdout.includes(word), `${word} in ${r.stdout}`);
    } finally {
      xdg.cleanup();
    }
  });

  it('exits 1 when the answer cannot be written', async () => {
    const xdg = privateXdg();
    const full = openSync('/dev/full', 'w');
    try {
      const r = await runToEnd(program('quillon'), ['--version'], bare(xdg), full);
      assert.equal(r.code, 1, r.stderr);
    } finally {
      closeSync(full);
      xdg.cleanup();
    }
  });

  it('after -- an option is an argument: start-up runs and stops at the environment', async () => {
    const xdg = privateXdg();
    try {
      const r = await runToEnd(program('quillon'), ['--', '--help'], bare(xdg));
      assert.equal(r.code, 101);
      assert.equal(r.stdout, '');
      assert.match(r.stderr, /refusing to start with an invalid Corvane environment: /);
    } finally {
      xdg.cleanup();
    }
  });
});
