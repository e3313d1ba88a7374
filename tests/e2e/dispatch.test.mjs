// Commands as pages meet them: a page from any other origin, as a window or
// as a frame inside the program's page, can call nothing; a second window
// hears what `emit_to` sends it; `open_url` hands the URL to `xdg-open` as one
// unchanged argument; and a built-in command the window is not granted is
// refused by the command check.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { Driver, Session, waitFor } from '../support/webdriver.mjs';

const callScript = `
  const done = arguments[arguments.length - 1];
  fetch('ipc://localhost/' + encodeURIComponent(arguments[0]), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(arguments[1]),
  }).then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));`;

// The same call with a chosen Content-Type: `text/plain` makes it a simple
// request that goes out without a CORS preflight, so it reaches the command
// check itself rather than stopping at the preflight.
const typedCallScript = `
  const done = arguments[arguments.length - 1];
  fetch('ipc://localhost/' + encodeURIComponent(arguments[0]), {
    method: 'POST', headers: { 'Content-Type': arguments[2] }, body: JSON.stringify(arguments[1]),
  }).then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));`;

// The same call through the script-message bridge the program installs in
// its own pages: a direct message handler in this world, or the bridge's
// events on this document. Without either, nothing can be sent.
const bridgeCallScript = `
  const done = arguments[arguments.length - 1];
  const [cmd, args] = arguments;
  const text = cmd + '\\n' + JSON.stringify(args);
  const direct = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillon;
  if (direct) {
    direct.postMessage(text).then((t) => done({ answer: JSON.parse(t) }), (e) => done({ error: String(e) }));
    return;
  }
  const id = 'probe-' + Math.random();
  const onAnswer = (e) => {
    if (!String(e.detail).startsWith(id + '\\n')) return;
    document.removeEventListener('quillon:answer', onAnswer);
    done({ answer: JSON.parse(e.detail.slice(id.length + 1)) });
  };
  document.addEventListener('quillon:answer', onAnswer);
  const call = new CustomEvent('quillon:call', { detail: id + '\\n' + text, cancelable: true });
  if (document.dispatchEvent(call)) done({ error: 'no bridge' });`;

describe('commands from pages', () => {
  let xdg, bus, driver, session, server, tlsServer, shimDir, env;
  const shimLog = () => join(shimDir, 'xdg-open.log');
  const shimLines = () => (existsSync(shimLog()) ? readFileSync(shimLog(), 'utf8').split('\n').filter(Boolean) : []);
  // Paths the foreign servers were asked for, so a test can tell a frame that
  // never loaded from one that loaded.
  const served = [];

  before(async () => {
    shimDir = mkdtempSync(join(tmpdir(), 'quillon-shim-'));
    // Each argument on a line of its own, so a split or changed URL shows.
    writeFileSync(join(shimDir, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${shimLog()}"\n`);
    chmodSync(join(shimDir, 'xdg-open'), 0o755);
    const foreign = (req, res) => {
      served.push(req.url);
      // Readable from any origin, so a frame can show that its own fetches work.
      res.writeHead(200, { 'Content-Type': 'text/html', 'Access-Control-Allow-Origin': '*' });
      res.end('<!doctype html><title>foreign</title><p>elsewhere</p>');
    };
    server = createServer(foreign);
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    // The page's policy lets frames load only from itself, blob: and https:,
    // so the foreign frame that can load is an https one: a throwaway
    // self-signed certificate for 127.0.0.1, accepted through the session.
    execFileSync(
      'openssl',
      [
        'req',
        '-x509',
        '-newkey',
        'rsa:2048',
        '-nodes',
        '-days',
        '1',
        '-keyout',
        join(shimDir, 'key.pem'),
        '-out',
        join(shimDir, 'cert.pem'),
        '-subj',
        '/CN=127.0.0.1',
        '-addext',
        'subjectAltName=IP:127.0.0.1',
      ],
      { stdio: 'ignore' },
    );
    tlsServer = createTlsServer({ key: readFileSync(join(shimDir, 'key.pem')), cert: readFileSync(join(shimDir, 'cert.pem')) }, foreign);
    await new Promise((r) => tlsServer.listen(0, '127.0.0.1', r));
    xdg = privateXdg();
    env = runEnv(xdg);
    env.PATH = `${shimDir}:${env.PATH}`;
    bus = await privateBus(env, { keyring: true }); // sign-in checks the keyring first
    driver = await Driver.start({ ...env, DBUS_SESSION_BUS_ADDRESS: bus.address });
    const created = await fetch(`${driver.base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            browserName: 'quillon',
            acceptInsecureCerts: true,
            'webkitgtk:browserOptions': { binary: program('quillon'), args: ['--automation'] },
          },
        },
      }),
    }).then((r) => r.json());
    assert.ok(created.value?.sessionId, JSON.stringify(created));
    session = new Session(driver.base, created.value.sessionId, created.value.capabilities);
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'));
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    xdg?.cleanup();
    server?.close();
    tlsServer?.close();
    if (shimDir) rmSync(shimDir, { recursive: true, force: true });
  });

  it('main may call what it is granted and nothing else', async () => {
    const name = await session.executeAsync(callScript, ['plugin:app|name', {}]);
    assert.deepEqual(name, { status: 200, body: '"Corvane"' });
    const refused = await session.executeAsync(callScript, ['plugin:window|maximize', {}]);
    assert.equal(refused.status, 403);
    assert.equal(JSON.parse(refused.body), 'Command plugin:window|maximize not allowed by ACL');
    // The bridge answers the same, and the page's own world has no handler to post to.
    assert.deepEqual(await session.executeAsync(bridgeCallScript, ['plugin:app|name', {}]), {
      answer: { status: 200, json: 'Corvane' },
    });
    assert.deepEqual(await session.executeAsync(bridgeCallScript, ['plugin:window|maximize', {}]), {
      answer: { status: 403, json: 'Command plugin:window|maximize not allowed by ACL' },
    });
    assert.equal(await session.execute('return Boolean(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillon)'), false);
  });

  it('calls are read strictly: unknown names, trailing bytes and deep nesting are refused', async () => {
    const unknown = await session.executeAsync(bridgeCallScript, ['no_such_command', {}]);
    assert.deepEqual(unknown, { answer: { status: 404, json: 'Command no_such_command not found' } });
    const trailing = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       fetch('ipc://localhost/app_build_info', { method: 'POST', headers: { 'Content-Type': 'application/json' },
         body: '{"a":1}\\u0000more' }).then(async (r) => done({ status: r.status, body: await r.text() }));`,
    );
    assert.equal(trailing.status, 400, JSON.stringify(trailing));
    assert.match(JSON.parse(trailing.body), /^invalid arguments for command app_build_info: trailing characters/);
    // Thirty thousand levels, sent raw so the page's own JSON writer is not the one recursing.
    const deep = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const body = '{"a":' + '['.repeat(30000) + ']'.repeat(30000) + '}';
       fetch('ipc://localhost/app_build_info', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
         .then(async (r) => done({ status: r.status, body: await r.text() }));`,
    );
    assert.equal(deep.status, 400, JSON.stringify(deep).slice(0, 200));
    assert.match(JSON.parse(deep.body), /recursion limit exceeded/);
    // The program is still there and answers.
    const info = await session.executeAsync(bridgeCallScript, ['app_build_info', {}]);
    assert.equal(info.answer.status, 200);
  });

  it('open_url reaches xdg-open as one unchanged argument', async () => {
    const url = 'https://example.com/a b?x=1&y=$(touch /tmp/pwned);`id`#frag';
    const answer = await session.executeAsync(callScript, ['plugin:opener|open_url', { url }]);
    assert.equal(answer.status, 200, JSON.stringify(answer));
    await waitFor('the shim to run', () => existsSync(shimLog()));
    assert.deepEqual(readFileSync(shimLog(), 'utf8').split('\n').filter(Boolean), [url]);
    const refused = await session.executeAsync(callScript, ['plugin:opener|open_url', { url: 'file:///etc/passwd' }]);
    assert.equal(refused.status, 400);
    assert.equal(JSON.parse(refused.body), 'Not allowed to open url file:///etc/passwd');
  });

  it('a second window desktop-a1 hears what emit_to sends it', async () => {
    const created = await session.executeAsync(callScript, ['plugin:webview|create_webview_window', { options: { label: 'desktop-a1', url: 'index.html', width: 400, height: 300 } }]);
    assert.equal(created.status, 200, JSON.stringify(created));
    const handles = await waitFor('the new window', async () => {
      const h = await session.windowHandles();
      return h.length > 1 ? h : null;
    });
    const main = await session.cmd('GET', '/window');
    const other = handles.find((h) => h !== main);
    await session.cmd('POST', '/window', { handle: other });
    await waitFor('desktop-a1 to load', () => session.execute('return document.readyState === "complete"'));
    await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const q = window.__QUILLON__; window.__seen = [];
      const prev = q.event; q.event = (n, p) => { window.__seen.push([n, p]); if (prev) prev(n, p); };
      fetch('ipc://localhost/' + encodeURIComponent('plugin:event|listen'), { method: 'POST',
        headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ event: 'desk://hello', handler: 7 }) })
        .then(() => done(true), (e) => done(String(e)));`);
    await session.cmd('POST', '/window', { handle: main });
    await session.executeAsync(callScript, ['plugin:event|emit_to', { target: 'desktop-a1', event: 'desk://hello', payload: { n: 1 } }]);
    await session.cmd('POST', '/window', { handle: other });
    const seen = await waitFor('the event', async () => {
      const s = await session.execute('return window.__seen');
      return s && s.length ? s : null;
    });
    assert.deepEqual(seen, [['desk://hello', { n: 1 }]]);
    await session.cmd('POST', '/window', { handle: main });
  });

  it('a page from another origin can call no command', async () => {
    const { port } = server.address();
    await session.cmd('POST', '/url', { url: `http://127.0.0.1:${port}/page.html` });
    await waitFor('the foreign page', async () => (await session.title()) === 'foreign');
    for (const [cmd, args] of [
      ['platform_capabilities', {}],
      ['plugin:app|name', {}],
      ['plugin:opener|open_url', { url: 'https://example.com/from-foreign' }],
    ]) {
      const answer = await session.executeAsync(callScript, [cmd, args]);
      assert.ok(answer.error !== undefined || answer.status >= 400, `${cmd}: ${JSON.stringify(answer)}`);
      assert.ok(!(answer.body ?? '').includes('linux'), cmd);
      const bridged = await session.executeAsync(bridgeCallScript, [cmd, args]);
      assert.deepEqual(bridged, { error: 'no bridge' }, cmd);
    }
    const log = existsSync(shimLog()) ? readFileSync(shimLog(), 'utf8') : '';
    assert.ok(!log.includes('from-foreign'));
  });

  it('a frame from another origin inside the page can call no command', async () => {
    await session.cmd('POST', '/url', { url: 'app://localhost/index.html' });
    await waitFor('the program page', () => session.execute('return document.readyState === "complete" && location.origin === "app://localhost"'));
    const plainUrl = `http://127.0.0.1:${server.address().port}/plain-frame.html`;
    const tlsOrigin = `https://127.0.0.1:${tlsServer.address().port}`;
    // The page listens to the event the frames try to emit; anything a frame
    // got through would arrive before the page's own emit below.
    await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const q = window.__QUILLON__; window.__probe = [];
      const prev = q.event; q.event = (n, p) => { if (n === 'frame://probe') window.__probe.push(p); if (prev) prev(n, p); };
      fetch('ipc://localhost/' + encodeURIComponent('plugin:event|listen'), { method: 'POST',
        headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ event: 'frame://probe', handler: 41 }) })
        .then((r) => done(r.status), (e) => done(String(e)));`);
    const frames = await session.execute(
      `const make = (src, sandbox) => {
         const f = document.createElement('iframe');
         if (sandbox) f.setAttribute('sandbox', sandbox);
         f.src = src;
         document.body.appendChild(f);
         return f;
       };
       const opaque = URL.createObjectURL(new Blob(['<!doctype html><title>opaque</title>'], { type: 'text/html' }));
       return { plain: make(arguments[0]), tls: make(arguments[1] + '/tls-frame.html'), opaque: make(opaque, 'allow-scripts') };`,
      [plainUrl, tlsOrigin],
    );

    const refused = (answer, cmd) => answer.error !== undefined || (answer.status === 403 && JSON.parse(answer.body) === `Command ${cmd} not allowed by ACL`);
    const calls = [
      ['platform_capabilities', {}],
      ['coordinator_sign_in', { provider: 'google', baseUrl: `http://127.0.0.1:${server.address().port}` }],
      ['plugin:app|name', {}],
      ['plugin:opener|open_url', { url: 'https://example.com/from-frame' }],
      ['plugin:event|emit', { event: 'frame://probe', payload: 'frame' }],
    ];
    for (const [which, origin] of [
      ['tls', tlsOrigin],
      ['opaque', 'null'],
    ]) {
      await session.cmd('POST', '/frame', { id: frames[which] });
      await waitFor(`the ${which} frame`, () => session.execute('return document.readyState === "complete" && self.origin === arguments[0]', [origin]));
      // The frame's own fetches work, so a failed call is the command check's.
      const own = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0] + '/ping').then((r) => done(r.status), (e) => done(String(e)));`,
        [tlsOrigin],
      );
      assert.equal(own, 200, `${which} frame fetch`);
      for (const type of ['application/json', 'text/plain']) {
        for (const [cmd, args] of calls) {
          const answer = await session.executeAsync(typedCallScript, [cmd, args, type]);
          assert.ok(refused(answer, cmd), `${which} ${type} ${cmd}: ${JSON.stringify(answer)}`);
        }
      }
      for (const [cmd, args] of calls) {
        const bridged = await session.executeAsync(bridgeCallScript, [cmd, args]);
        assert.deepEqual(bridged, { error: 'no bridge' }, `${which} ${cmd}`);
      }
      await session.cmd('POST', '/frame/parent', {});
    }
    // A frame the policy forbids never loads: its server is never asked, and
    // the frame holds no document of the foreign origin (reading a foreign
    // document's address would throw).
    assert.ok(served.includes('/tls-frame.html'));
    assert.ok(!served.includes('/plain-frame.html'), JSON.stringify(served));
    const plainDocument = await session.execute(
      `const w = arguments[0].contentWindow;
       try { return w === null ? 'none' : w.location.href; } catch { return 'foreign'; }`,
      [frames.plain],
    );
    assert.ok(['none', 'about:blank'].includes(plainDocument), plainDocument);

    // The page itself still may, with the very calls the frames tried.
    const name = await session.executeAsync(typedCallScript, ['plugin:app|name', {}, 'text/plain']);
    assert.deepEqual(name, { status: 200, body: '"Corvane"' });
    const emitted = await session.executeAsync(typedCallScript, ['plugin:event|emit', { event: 'frame://probe', payload: 'page' }, 'application/json']);
    assert.equal(emitted.status, 200, JSON.stringify(emitted));
    const probe = await waitFor('the page event', async () => {
      const p = await session.execute('return window.__probe');
      return p?.length ? p : null;
    });
    assert.deepEqual(probe, ['page']);
    // Sign-in from the page opens the browser once; the frames' tries never did.
    const signIn = (lines) => lines.filter((l) => l.includes('/auth/google/login')).length;
    assert.equal(signIn(shimLines()), 0);
    await session.execute(
      `fetch('ipc://localhost/coordinator_sign_in', { method: 'POST', headers: { 'Content-Type': 'application/json' },
         body: JSON.stringify(arguments[0]) }).catch(() => undefined);`,
      [calls[1][1]],
    );
    await waitFor('the browser to open', () => signIn(shimLines()) > 0);
    assert.equal(signIn(shimLines()), 1);
    assert.ok(!shimLines().some((l) => l.includes('from-frame')));
  });
});
