// The session bus going away under the running program: it says so in one
// line, writes the signal spool and ends with a clean exit status, instead
// of dying of SIGTERM without a word. Runs the test build whose upload task
// never writes the spool itself (quillon-test-no-tick-spool), so the spool
// on disk is the exit flush's.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { privateXdg, program, runEnv } from '../support/env.mjs';
import { callFromPage } from '../support/signin.mjs';
import { Driver, waitFor } from '../support/webdriver.mjs';

// A bus daemon of our own, so the test can kill it.
async function startBusDaemon(env) {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(out.slice(0, nl).trim());
    });
    child.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  const gone = () => child.exitCode !== null || child.signalCode !== null;
  return {
    address,
    async kill() {
      if (gone()) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await exited;
    },
  };
}

const UI_SIGNAL = { code: 'client.ui.unhandled_error', severity: 'error', frames: [{ file: 'assets/index.js', line: 7 }] };

describe('losing the session bus', () => {
  let xdg, daemon, driver, session, stderrPath, statusPath, spoolPath;

  before(async () => {
    xdg = privateXdg('quillon-bus-loss-');
    stderrPath = join(xdg.root, 'program.stderr');
    statusPath = join(xdg.root, 'program.status');
    spoolPath = join(xdg.env.XDG_DATA_HOME, 'ai.corvane.quillon', 'signals.json');
    // WebDriver starts this in the program's place, so the test sees the
    // program's standard error and exit status.
    const wrapper = join(xdg.root, 'program.sh');
    writeFileSync(wrapper, `#!/bin/sh\n"${program('quillon-test-no-tick-spool')}" "$@" 2>>"${stderrPath}"\necho $? >"${statusPath}"\n`);
    chmodSync(wrapper, 0o755);
    const env = runEnv(xdg);
    daemon = await startBusDaemon(env);
    env.DBUS_SESSION_BUS_ADDRESS = daemon.address;
    driver = await Driver.start(env);
    session = await driver.session(wrapper, ['--automation']);
    await waitFor('the page to load', () => session.execute('return document.readyState === "complete"'));
  });

  after(async () => {
    await session?.close();
    // WebKitWebDriver may have gone with the bus too.
    await driver?.stop();
    await daemon?.kill();
    xdg?.cleanup();
  });

  it('prints one line, writes the spool and exits with status 0', async () => {
    const reported = await callFromPage(session, 'report_ui_signal', UI_SIGNAL);
    assert.equal(reported.status, 200);
    assert.equal(existsSync(spoolPath), false, 'nothing else writes the spool in this build');

    await daemon.kill();
    const status = await waitFor('the program to exit', () => (existsSync(statusPath) ? readFileSync(statusPath, 'utf8').trim() : null), { timeoutMs: 20000 });
    const stderr = existsSync(stderrPath) ? readFileSync(stderrPath, 'utf8') : '';
    assert.equal(status, '0', `exit status (stderr: ${stderr})`);
    const lines = stderr.split('\n').filter((l) => l.includes('session bus'));
    assert.equal(lines.length, 1, stderr);
    assert.match(lines[0], /^quillon: the session bus went away/);

    const spool = JSON.parse(readFileSync(spoolPath, 'utf8'));
    assert.ok(JSON.stringify(spool).includes(UI_SIGNAL.code), JSON.stringify(spool));
  });
});
