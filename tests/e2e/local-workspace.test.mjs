// The local workspace as `make run` starts it (scripts/local-workspace.mjs):
// the command it runs gets the throwaway configuration, the keyring and the
// browser stand-in; the real window signs in through that browser, shows
// the workspace and streams an agent's Markdown reply with its files; and
// however the run ends, everything it started is stopped and its folders
// are gone.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifactsDir, privateXdg, program, repoRoot } from '../support/env.mjs';
import { DEFAULT_EMAIL } from '../support/signin.mjs';
import { Driver, freePort, waitFor } from '../support/webdriver.mjs';
import { WORKSPACE_PROGRAM } from '../support/workspace.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));
const launcher = join(repoRoot, 'scripts', 'local-workspace.mjs');

// The launcher running `command`: its workspace line, the lines its command
// printed after it, and its end.
// With `group`, in a process group of its own, as a terminal runs it.
function startLauncher(command, { group = false } = {}) {
  const child = spawn(process.execPath, [launcher, ...command], { stdio: ['ignore', 'pipe', 'pipe'], detached: group });
  let out = '';
  let err = '';
  const lines = [];
  let wake = () => {};
  child.stdout.on('data', (d) => {
    out += d;
    let nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      lines.push(out.slice(0, nl));
      out = out.slice(nl + 1);
      wake();
    }
  });
  child.stderr.on('data', (d) => (err += d));
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const line = (n, timeoutMs = 60000) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line ${n} from the launcher in ${timeoutMs} ms: ${err}`)), timeoutMs);
      const check = () => {
        if (lines.length > n) {
          clearTimeout(timer);
          resolve(lines[n]);
        }
      };
      wake = check;
      ended.then(() => {
        if (lines.length <= n) {
          clearTimeout(timer);
          reject(new Error(`the launcher ended before line ${n}: ${err}`));
        }
      });
      check();
    });
  // Ends the launcher as an interrupted user would, and kills it if it does
  // not end within the time given.
  const interrupt = async (timeoutMs = 30000) => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    const end = await ended;
    clearTimeout(timer);
    return end;
  };
  return { child, line, ended, interrupt, stderr: () => err };
}

const within = (what, promise, timeoutMs) => Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} took over ${timeoutMs} ms`)), timeoutMs))]);

const refused = async (base) => {
  try {
    await fetch(base, { signal: AbortSignal.timeout(5000) });
    return false;
  } catch (error) {
    return error.cause?.code === 'ECONNREFUSED';
  }
};

// The stand-in program: reports what it was given and what it can reach, then
// waits or ends with status 3.
const reporter = `
const fs = require('fs');
const path = require('path');
const config = path.join(process.env.XDG_CONFIG_HOME, 'ai.corvane.quillon', 'coordinator.json');
const base = JSON.parse(fs.readFileSync(config, 'utf8')).baseUrl;
const shim = process.env.PATH.split(':').find((d) => fs.existsSync(path.join(d, 'xdg-open')) && d.includes('quillon-workspace-'));
(async () => {
  const card = await (await fetch(base + '/v1/cells/proxy/a/scout/.well-known/agent-card.json')).json();
  console.log(JSON.stringify({ pid: process.pid, base, shim: !!shim, bus: process.env.DBUS_SESSION_BUS_ADDRESS ?? null,
    xdg: process.env.XDG_CONFIG_HOME, card: card.name }));
  if (process.argv[1] === 'wait') setInterval(() => {}, 1000);
  else process.exit(3);
})();
`;

describe('the local workspace launcher', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 120000 }, () => {
  it('runs its command in the throwaway configuration and, when it ends, stops everything', async () => {
    const run = startLauncher([process.execPath, '-e', reporter, 'end']);
    try {
      const workspace = JSON.parse(await run.line(0));
      const seen = JSON.parse(await run.line(1));
      assert.equal(seen.base, workspace.coordinator);
      assert.equal(seen.card, 'Scout', 'the agent answers behind the coordinator’s gateway');
      assert.equal(seen.shim, true);
      assert.match(seen.bus, /^unix:/);
      assert.ok(
        workspace.folders.some((f) => seen.xdg.startsWith(f)),
        JSON.stringify({ workspace, seen }),
      );
      const end = await within('the launcher’s end', run.ended, 30000);
      assert.deepEqual(end, { code: 3, signal: null }, run.stderr());
      for (const folder of workspace.folders) assert.equal(existsSync(folder), false, folder);
      assert.equal(await refused(workspace.coordinator), true);
      for (const agent of workspace.agents) assert.equal(await refused(agent.base), true);
    } finally {
      await run.interrupt();
    }
  });

  it('interrupted, ends its command and removes the folders', async () => {
    const run = startLauncher([process.execPath, '-e', reporter, 'wait']);
    try {
      const workspace = JSON.parse(await run.line(0));
      const seen = JSON.parse(await run.line(1));
      const end = await run.interrupt();
      assert.deepEqual(end, { code: 143, signal: null }, run.stderr());
      assert.throws(() => process.kill(seen.pid, 0), { code: 'ESRCH' });
      for (const folder of workspace.folders) assert.equal(existsSync(folder), false, folder);
      assert.equal(await refused(workspace.coordinator), true);
    } finally {
      await run.interrupt();
    }
  });

  it('stopped by Ctrl+C, which reaches every process of its group, ends everything', async () => {
    const run = startLauncher([process.execPath, '-e', reporter, 'wait'], { group: true });
    try {
      const workspace = JSON.parse(await run.line(0));
      const seen = JSON.parse(await run.line(1));
      process.kill(-run.child.pid, 'SIGINT');
      const end = await within('the launcher’s end', run.ended, 30000);
      assert.deepEqual(end, { code: 130, signal: null }, run.stderr());
      assert.throws(() => process.kill(seen.pid, 0), { code: 'ESRCH' });
      for (const folder of workspace.folders) assert.equal(existsSync(folder), false, folder);
      assert.equal(await refused(workspace.coordinator), true);
    } finally {
      await run.interrupt();
    }
  });

  it('reports a command that cannot start, and still cleans up', async () => {
    const run = startLauncher([join(repoRoot, 'no-such-program')]);
    try {
      const workspace = JSON.parse(await run.line(0));
      const end = await within('the launcher’s end', run.ended, 30000);
      assert.equal(end.code, 127);
      assert.match(run.stderr(), /cannot start .*no-such-program/);
      for (const folder of workspace.folders) assert.equal(existsSync(folder), false, folder);
    } finally {
      await run.interrupt();
    }
  });
});

// What the signed-in window shows.
const view = () => ({
  welcome: [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Welcome back.'),
  email: document.querySelector('[data-testid="account-email"]')?.textContent ?? null,
  agents: [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => b.getAttribute('aria-label')),
  rooms: [...document.querySelectorAll('[data-agent-drop^="room:"]')].map((r) => r.textContent),
  needs: document.querySelector('[data-testid="needs-badge"]')?.textContent ?? null,
  heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
  replies: [...document.querySelectorAll('[data-testid="transcript"] article[data-role="agent"]')].map((a) => ({
    text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    heading: a.querySelector('[data-testid="markdown"] h2')?.textContent ?? null,
    table: !!a.querySelector('[data-testid="markdown"] table'),
    code: !!a.querySelector('pre code'),
    files: [...a.querySelectorAll('[data-testid="file-card"]')].map((c) => c.textContent),
  })),
  live: document.querySelector('[data-testid="live-turn"]')?.textContent ?? null,
  alert: document.querySelector('[role="alert"]')?.textContent ?? null,
});

describe('the local workspace in the real window', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 240000 }, () => {
  let run, driver, session, workspace;
  const read = () => session.execute(`return (${view})()`);
  const until = (what, probe, timeoutMs = 60000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };
  const find = async (using, value) => Object.values(await session.cmd('POST', '/element', { using, value }))[0];
  const click = async (using, value) => session.cmd('POST', `/element/${await find(using, value)}/click`, {});

  before(async () => {
    const port = await freePort();
    // The launcher's command is the driver; the program it starts for the
    // session inherits the workspace's surroundings from it.
    run = startLauncher(['WebKitWebDriver', `--port=${port}`]);
    workspace = JSON.parse(await run.line(0));
    driver = await Driver.attach(`http://127.0.0.1:${port}`);
    session = await driver.session(program(WORKSPACE_PROGRAM), ['--automation']);
    await session.cmd('POST', '/timeouts', { script: 60000 });
  });

  after(async () => {
    await session?.close();
    const end = await run?.interrupt();
    if (end) assert.equal(end.code, 143, run.stderr());
    for (const folder of workspace?.folders ?? []) assert.equal(existsSync(folder), false, folder);
  });

  it('signs in through the browser stand-in and shows the workspace', async () => {
    await until('the sign-in screen', (v) => v.welcome);
    await click('xpath', '//button[normalize-space(.)="Continue with Google"]');
    const shown = await until('the signed-in workspace', (v) => {
      if (v.alert) throw new Error(v.alert);
      return v.email && v.agents.length === 2 && v.rooms.length === 2 && v.needs === '2' ? v : null;
    });
    assert.equal(shown.email, DEFAULT_EMAIL);
    assert.match(shown.agents.join(' | '), /Quill.*\| Scout/);
    assert.ok(
      shown.rooms.some((r) => r.includes('Launch plan')),
      JSON.stringify(shown.rooms),
    );
  });

  it('streams an agent’s Markdown reply with its files', async () => {
    await click('css selector', `[data-testid="agent-row"][data-agent-id="${workspace.coordinator}/v1/cells/proxy/a/scout/"]`);
    await until('Scout’s conversation', (v) => v.heading === 'Scout');
    const box = await find('css selector', 'textarea[aria-label="Message Scout"]');
    await session.cmd('POST', `/element/${box}/value`, { text: 'Plan the launch\uE007' });
    const reply = await until('the streamed reply', (v) => {
      const r = v.replies.find((x) => x.text.includes('attached below'));
      return r && !v.live && r.files.length === 2 ? r : null;
    });
    assert.equal(reply.heading, 'Scout on it');
    assert.match(reply.text, /Plan the launch/);
    assert.equal(reply.table, true);
    assert.equal(reply.code, true);
    assert.match(reply.files.join(' '), /notes\.md.*data\.csv/);
    await session.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'local-workspace.png'), await session.screenshot());
  });
});

describe('make run with COORDINATOR', () => {
  const runScript = join(repoRoot, 'scripts', 'run.sh');
  const settingsOf = (xdg) => join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon', 'coordinator.json');
  // run.sh over a build folder whose program is a stand-in that prints the
  // settings it finds and its arguments, then ends with status 4.
  const runWith = (xdg, coordinator, scratch) => {
    const build = join(scratch, 'build');
    mkdirSync(build, { recursive: true });
    const stand = join(build, 'quillon');
    writeFileSync(stand, `#!/bin/sh\nprintf '%s\\n' "$(cat "$XDG_CONFIG_HOME/ai.corvane.quillon/coordinator.json" 2>/dev/null)" "$*"\nexit 4\n`, { mode: 0o755 });
    // A display and a bus are given, so the script starts neither.
    const env = { ...process.env, ...xdg.env, COORDINATOR: coordinator, DISPLAY: ':none', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };
    return new Promise((resolve) => {
      const child = spawn('bash', [runScript, build, '--x'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let stdout = '';
      let stderr = '';
      child.stdout.on('data', (d) => (stdout += d));
      child.stderr.on('data', (d) => (stderr += d));
      const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
      child.on('exit', (code) => {
        clearTimeout(timer);
        resolve({ code, stdout, stderr });
      });
    });
  };
  const fresh = (base) => JSON.stringify({ baseUrl: base, email: null, cellRoute: null }, null, 2);

  for (const [what, before, given, after, status] of [
    ['writes the base when there is no settings file', null, 'https://coordinator.example/', fresh('https://coordinator.example'), 4],
    [
      'keeps a file that names the same base',
      JSON.stringify({ baseUrl: 'https://coordinator.example//', email: 'ada@example.com', cellRoute: null }, null, 2),
      ' https://coordinator.example ',
      JSON.stringify({ baseUrl: 'https://coordinator.example//', email: 'ada@example.com', cellRoute: null }, null, 2),
      4,
    ],
    [
      'forgets the e-mail of another coordinator',
      JSON.stringify({ baseUrl: 'https://old.example', email: 'ada@example.com', cellRoute: null }, null, 2),
      'http://127.0.0.1:8080',
      fresh('http://127.0.0.1:8080'),
      4,
    ],
    ['refuses a base that is no http(s) URL, and starts nothing', null, 'ftp://coordinator.example', null, 2],
    ['refuses a text that is no URL', fresh('https://keep.example'), 'coordinator', fresh('https://keep.example'), 2],
  ]) {
    it(what, async () => {
      const xdg = privateXdg('quillon-run-');
      try {
        if (before !== null) {
          mkdirSync(join(xdg.env.XDG_CONFIG_HOME, 'ai.corvane.quillon'), { recursive: true });
          writeFileSync(settingsOf(xdg), before);
        }
        const r = await runWith(xdg, given, xdg.root);
        assert.equal(r.code, status, r.stderr);
        assert.equal(existsSync(settingsOf(xdg)) ? readFileSync(settingsOf(xdg), 'utf8') : null, after);
        if (status === 4) assert.equal(r.stdout, `${after}\n--x\n`, 'the program ran in the user’s own configuration');
        else {
          assert.equal(r.stdout, '');
          assert.match(r.stderr, /COORDINATOR must be an http\(s\) base URL/);
        }
      } finally {
        xdg.cleanup();
      }
    });
  }
});
