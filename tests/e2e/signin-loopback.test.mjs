// The loopback listener of a browser sign-in against hostile neighbours in
// the real program: a "browser" that first opens a dozen connections and
// leaves them silent, then sends its callback split across two TCP segments
// with a pause between them. The sign-in still completes.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchProgram } from '../support/launch.mjs';
import { DEFAULT_CODE, DEFAULT_EMAIL, scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';

const IDLE = 12;

// An xdg-open that plays the hostile browser; it logs what it saw.
function makeHostileBrowser(dir, log) {
  mkdirSync(dir, { recursive: true });
  const script = `#!/usr/bin/env node
const net = require('net');
const fs = require('fs');
const url = new URL(new URL(process.argv[2]).searchParams.get('redirect'));
const port = Number(url.port);
const connect = () => new Promise((resolve, reject) => {
  const s = net.connect(port, '127.0.0.1', () => resolve(s));
  s.on('error', reject);
});
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const idle = [];
  for (let i = 0; i < ${IDLE}; i++) idle.push(await connect());
  await pause(300);
  const s = await connect();
  let answer = '';
  s.on('data', (d) => (answer += d));
  const done = new Promise((r) => s.on('close', r));
  s.write('GET /c');
  await pause(300);
  s.write('b?code=${DEFAULT_CODE} HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n');
  await done;
  fs.writeFileSync(${JSON.stringify(log)}, JSON.stringify({ status: answer.split('\\r\\n')[0] }));
  for (const c of idle) c.destroy();
})().catch((e) => fs.writeFileSync(${JSON.stringify(log)}, JSON.stringify({ error: String(e) })));
`;
  writeFileSync(join(dir, 'xdg-open'), script);
  chmodSync(join(dir, 'xdg-open'), 0o755);
}

describe('browser sign-in with hostile connections on the loopback listener', () => {
  let launched, coordinator, log, scratch;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-hostile-browser-'));
    log = join(scratch, 'browser.log');
    makeHostileBrowser(join(scratch, 'bin'), log);
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    launched = await launchProgram({ keyring: true, env: { PATH: `${join(scratch, 'bin')}:${process.env.PATH}` } });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  it('completes while a dozen idle connections sit open, from a callback split in two', async () => {
    // The sign-in completing is the proof, not how long it took: a listener
    // that serves idle connections one by one, 5 s each, and refuses the
    // split request is still waiting when the page's script time-out
    // (120 s) ends the call, and the test's own time-out ends a hang.
    const status = await signInFromPage(launched.session, { provider: 'google', baseUrl: coordinator.base });
    assert.equal(status.signedIn, true);
    assert.equal(status.email, DEFAULT_EMAIL);
    assert.deepEqual(JSON.parse(readFileSync(log, 'utf8')), { status: 'HTTP/1.1 200 OK' });
  });
});
