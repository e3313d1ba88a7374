// A small WebDriver client over fetch, enough to drive the real program
// through WebKitWebDriver: sessions, scripts, titles, screenshots.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, probe, { timeoutMs = 30000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

async function call(base, method, path, body, signal) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(response.status, json.value);
  return json.value;
}

export class Session {
  // `log` gives what the driver and the program have written so far.
  constructor(base, id, capabilities, log = () => '') {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
    this.log = log;
  }
  // `signal` ends the wait for the driver, which answers nothing while the
  // program's UI thread is held.
  cmd(method, path, body, { signal } = {}) {
    return call(this.base, method, `/session/${this.id}${path}`, body, signal);
  }
  title() {
    return this.cmd('GET', '/title');
  }
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  executeAsync(script, args = [], options = {}) {
    return this.cmd('POST', '/execute/async', { script, args }, options);
  }
  // The button named `label` by its text, its accessible name or its title.
  async button(label) {
    const name = JSON.stringify(label);
    const found = await this.cmd('POST', '/element', { using: 'xpath', value: `//button[normalize-space(.)=${name} or @aria-label=${name} or @title=${name}]` });
    return Object.values(found)[0];
  }
  // Clicks the button once it is there and enabled (a control still loading
  // is a disabled stand-in first); one not shown is reached by clicking
  // `reveal` first, as a user opens the group that holds it.
  pressButton(label, { reveal } = {}) {
    return waitFor(`the button ${label}`, async () => {
      const target = await this.button(label).catch(() => null);
      if (!target) return false;
      if (!(await this.cmd('GET', `/element/${target}/displayed`))) {
        if (reveal) await this.cmd('POST', `/element/${await this.button(reveal)}/click`, {});
        return false;
      }
      if (!(await this.cmd('GET', `/element/${target}/enabled`))) return false;
      await this.cmd('POST', `/element/${target}/click`, {});
      return true;
    });
  }
  // The mouse's `steps`, in viewport pixels, as one pointer action.
  pointer(steps) {
    return this.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
  }
  clickAt(x, y) {
    return this.pointer([
      { type: 'pointerMove', x, y, origin: 'viewport' },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
  }
  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  async close() {
    try {
      await call(this.base, 'DELETE', `/session/${this.id}`);
    } catch {
      // the program may already be gone
    }
  }
}

// WebKitWebDriver on a free port, inside the environment given (the caller's
// private bus and XDG folders).
export class Driver {
  static async start(env) {
    const port = await freePort();
    // A process group of its own, so stopping it also ends the browser it
    // started: a program held open by a native dialog would otherwise
    // outlive the test and keep its connections to the test's servers.
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let log = '';
    child.stdout.on('data', (d) => (log += d));
    child.stderr.on('data', (d) => (log += d));
    const driver = new Driver(`http://127.0.0.1:${port}`, child, () => log);
    await waitFor('WebKitWebDriver to listen', async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log}`);
      const value = await call(driver.base, 'GET', '/status');
      return value?.ready;
    });
    return driver;
  }
  // A WebKitWebDriver someone else started and stops, listening at `base`.
  static async attach(base, { timeoutMs = 30000 } = {}) {
    const driver = new Driver(base, null, () => '');
    await waitFor('WebKitWebDriver to listen', async () => (await call(base, 'GET', '/status'))?.ready, { timeoutMs });
    return driver;
  }
  constructor(base, child, log) {
    this.base = base;
    this.child = child;
    this.log = log;
  }
  // `browserOptions` adds to the port's own options, e.g. `certificates`:
  // [{host, certificateFile}] trusts a test certificate for this session only.
  async session(binary, args, browserName = 'quillon', browserOptions = {}) {
    const capabilities = {
      alwaysMatch: {
        browserName,
        'webkitgtk:browserOptions': { ...browserOptions, binary, args },
      },
    };
    const value = await call(this.base, 'POST', '/session', { capabilities });
    return new Session(this.base, value.sessionId, value.capabilities, this.log);
  }
  async stop() {
    if (!this.child) return;
    const group = -this.child.pid;
    // Ended by a signal, a child has no exit code but a signal code.
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await exited;
    }
    try {
      process.kill(group, 'SIGTERM');
    } catch {
      // nothing of the group is left
    }
  }
}
