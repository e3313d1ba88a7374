// Commands as pages meet them: a page from any other origin can call
// nothing, a second window hears what `emit_to` sends it, and `open_url`
// hands the URL to `xdg-open` as one unchanged argument, and a built-in
// command the window is not granted is refused by the command check.
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateBus, privateXdg, program, runEnv } from '../support/env.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

const callScript = `
  const done = arguments[arguments.length - 1];
  fetch('ipc://localhost/' + encodeURIComponent(arguments[0]), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(arguments[1]),
  }).then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ error: String(e) }));`;

describe('commands from pages', () => {
  let xdg, bus, driver, session, server, shimDir, env;
  const shimLog = () => join(shimDir, 'xdg-open.log');

  before(async () => {
    shimDir = mkdtempSync(join(tmpdir(), 'quillon-shim-'));
    // Each argument on a line of its own, so a split or changed URL shows.
    writeFileSync(join(shimDir, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${shimLog()}"\n`);
    chmodSync(join(shimDir, 'xdg-open'), 0o755);
    server = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>foreign</title><p>elsewhere</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    xdg = privateXdg();
    env = runEnv(xdg);
    env.PATH = `${shimDir}:${env.PATH}`;
    bus = await privateBus(env);
    driver = await Driver.start({ ...env, DBUS_SESSION_BUS_ADDRESS: bus.address });
    session = await driver.session(program('quillon'), ['--automation']);
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'));
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    await bus?.stop();
    xdg?.cleanup();
    server?.close();
    if (shimDir) rmSync(shimDir, { recursive: true, force: true });
  });

  it('main may call what it is granted and nothing else', async () => {
    const name = await session.executeAsync(callScript, ['plugin:app|name', {}]);
    assert.deepEqual(name, { status: 200, body: '"Corvane"' });
    const refused = await session.executeAsync(callScript, ['plugin:window|maximize', {}]);
    assert.equal(refused.status, 403);
    assert.equal(JSON.parse(refused.body), 'Command plugin:window|maximize not allowed by ACL');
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
    const created = await session.executeAsync(callScript, [
      'plugin:webview|create_webview_window',
      { options: { label: 'desktop-a1', url: 'index.html', width: 400, height: 300 } },
    ]);
    assert.equal(created.status, 200, JSON.stringify(created));
    const handles = await waitFor('the new window', async () => {
      const h = await session.windowHandles();
      return h.length > 1 ? h : null;
    });
    const main = (await session.cmd('GET', '/window'));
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
    }
    const log = existsSync(shimLog()) ? readFileSync(shimLog(), 'utf8') : '';
    assert.ok(!log.includes('from-foreign'));
  });
});
