// Signing the real program in from its page: a path-shim `xdg-open` that
// plays the browser, a private bus with an unlocked keyring, the fake
// coordinator with the answers a sign-in needs, and the page-side calls.
//
//   const env = runEnv(xdg);
//   env.PATH = `${makeBrowserShim(shimDir)}:${env.PATH}`;
//   const bus = await privateBusWithKeyring(env);
//   env.DBUS_SESSION_BUS_ADDRESS = bus.address;
//   const coordinator = await startFakeCoordinator();
//   await scriptSignIn(coordinator);
//   ... Driver.start(env), driver.session(...)
//   const status = await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
//
// Two ways to point the program at the fake coordinator: pass `baseUrl` (the
// program signs in there, stores it in coordinator.json, and every later
// command reads it from there), or start the program with the variables of
// `coordinatorEnvironment(dir, coordinator.base)`, a signed development
// environment whose endpoint wins over any `baseUrl` the page sends.
import { spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { privateBus, repoRoot } from './env.mjs';

export const SHIM_LOG = 'xdg-open.log';
export const DEFAULT_CODE = 'cvc_e2e_signin_code';
export const DEFAULT_SESSION = 'cvs1_e2e_session';
export const DEFAULT_EMAIL = 'ada@example.com';

// Writes `dir/xdg-open`, which reads the sign-in page URL it is given, logs
// one JSON line per call to `dir/xdg-open.log` ({url, redirect,
// code_challenge, code_challenge_method, callback: {status, body}}), and, for
// a loopback redirect, calls it back with `code` in the query. Returns the
// folder to put first on PATH.
export function makeBrowserShim(dir, { code = DEFAULT_CODE } = {}) {
  mkdirSync(dir, { recursive: true });
  const log = join(dir, SHIM_LOG);
  const script = `#!/usr/bin/env node
const fs = require('fs');
const log = ${JSON.stringify(log)};
const code = ${JSON.stringify(code)};
(async () => {
  const entry = { url: process.argv[2] ?? null, argc: process.argv.length - 2 };
  try {
    const q = new URL(entry.url).searchParams;
    entry.redirect = q.get('redirect');
    entry.code_challenge = q.get('code_challenge');
    entry.code_challenge_method = q.get('code_challenge_method');
    if (entry.redirect && entry.redirect.startsWith('http://127.0.0.1:')) {
      const r = await fetch(entry.redirect + '?code=' + encodeURIComponent(code));
      entry.callback = { status: r.status, body: await r.text() };
    }
  } catch (e) {
    entry.error = String(e);
  }
  fs.appendFileSync(log, JSON.stringify(entry) + '\\n');
})();
`;
  const path = join(dir, 'xdg-open');
  writeFileSync(path, script);
  chmodSync(path, 0o755);
  return dir;
}

// What the shim saw, oldest first.
export function browserVisits(dir) {
  const log = join(dir, SHIM_LOG);
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

// The S256 challenge of a PKCE verifier.
export function pkceChallenge(verifier) {
  return createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

// A private session bus with an unlocked keyring.
export function privateBusWithKeyring(env) {
  return privateBus(env, { keyring: true });
}

// tests/peers/fake-coordinator.mjs on a free port of 127.0.0.1.
export async function startFakeCoordinator(args = []) {
  const child = spawn(process.execPath, [join(repoRoot, 'tests', 'peers', 'fake-coordinator.mjs'), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolvePort, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolvePort(JSON.parse(out.slice(0, nl)).port);
    });
    child.once('exit', (code) => reject(new Error(`fake coordinator exited with ${code}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  const control = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!r.ok) throw new Error(`fake coordinator ${path}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  return {
    base,
    script: (rules) => control('POST', '/__script', Array.isArray(rules) ? { rules } : rules),
    requests: () => control('GET', '/__requests'),
    reset: (rules) => control('POST', '/__reset', rules === undefined ? undefined : { rules }),
    async stop() {
      // Ended by a signal, a child has no exit code but a signal code.
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// A Cell discovery signed with a fresh Ed25519 key, in the compact key-sorted
// form the client verifies. Customer 42 (the identity `scriptSignIn` gives).
export function signedDiscovery({ routes, profile = 'managed', cellId = 'cell_e2e', generation = 1, customerId = 42, now = Math.floor(Date.now() / 1000) } = {}) {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const assignment = {
    type: 'cell_assignment',
    schema_version: 1,
    assignment_id: 'asg_e2e',
    customer_id: customerId,
    cell_id: cellId,
    generation,
    deployment_profile: profile,
    public_key_thumbprint: 'sha256:e2e',
    routes,
    route_revision: 1,
    protocol_min: '1.0',
    protocol_max: '1.0',
    capabilities: [],
    issued_at: now - 60,
    expires_at: now + 3600,
    signer_key_id: 'k1',
  };
  const signature = sign(null, Buffer.from(canonical(assignment)), privateKey).toString('base64url');
  return {
    assignment: { ...assignment, signature: `ed25519:${signature}` },
    signing_keys: { k1: publicKey.export({ format: 'jwk' }).x },
  };
}

// Sorted keys, no white space; enough for texts and integers.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object')
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`)
      .join(',')}}`;
  return JSON.stringify(value);
}

// A signed development environment whose global endpoint is `base` (the fake
// coordinator's origin): the program then talks to that coordinator whatever
// the page passes as `baseUrl`, and `signInFromPage` needs no `baseUrl`.
// Writes manifest.json and trust.json into `dir`; gives the two variables to
// add to the program's environment.
export function coordinatorEnvironment(dir, base, { now = Date.now() } = {}) {
  mkdirSync(dir, { recursive: true });
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const day = 24 * 3600 * 1000;
  const manifest = {
    schema_version: 'corvane.environment/v1',
    environment_id: 'dev:e2e',
    environment_class: 'development',
    generation: 1,
    created_at: new Date(now - day).toISOString().replace(/\.\d+Z$/, 'Z'),
    expires_at: new Date(now + 30 * day).toISOString().replace(/\.\d+Z$/, 'Z'),
    topology: 'monolith',
    endpoints: { global: base, cell: base, edge: base, gateway: base },
    runtime: {},
    fixtures: {},
    signer_key_id: 'e2e-1',
  };
  const signature = sign(null, Buffer.from(canonical(manifest)), privateKey).toString('base64url');
  const trust = {
    schema_version: 'corvane.environment-trust/v1',
    keys: { 'e2e-1': `ed25519:${publicKey.export({ format: 'jwk' }).x}` },
  };
  const manifestPath = join(dir, 'manifest.json');
  const trustPath = join(dir, 'trust.json');
  writeFileSync(manifestPath, JSON.stringify({ ...manifest, signature: `ed25519:${signature}` }));
  writeFileSync(trustPath, JSON.stringify(trust));
  return { CORVANE_ENVIRONMENT_MANIFEST: manifestPath, CORVANE_ENVIRONMENT_TRUST: trustPath };
}

// The coordinator answers one loopback sign-in needs: the code exchange, the
// identity, the providers and a signed discovery whose only route is the
// relay through the coordinator itself (so `cell` comes back filled).
export async function scriptSignIn(coordinator, { session = DEFAULT_SESSION, email = DEFAULT_EMAIL, providers = { google: true, apple: false, email: true } } = {}) {
  await coordinator.script([
    { method: 'POST', path: '/auth/app/token', body: { session } },
    { method: 'GET', path: '/me', body: { email, user_id: 7, customer_id: 42 } },
    { method: 'GET', path: '/auth/providers', body: providers },
    {
      method: 'GET',
      path: '/v1/cells/discovery',
      body: signedDiscovery({ routes: [{ kind: 'relay', url: coordinator.base, priority: 0 }] }),
    },
  ]);
}

// One IPC command from the page, as the page bridge sends it; gives
// {status, body} with the body parsed as JSON.
export async function callFromPage(session, command, args = {}) {
  const answer = await session.executeAsync(
    `const [command, args, done] = arguments;
     fetch('ipc://localhost/' + encodeURIComponent(command), {
       method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
     }).then(async (r) => done({ status: r.status, text: await r.text() }),
             (e) => done({ error: String(e) }));`,
    [command, args],
  );
  if (answer.error) throw new Error(`${command}: ${answer.error}`);
  return { status: answer.status, body: answer.text === '' ? undefined : JSON.parse(answer.text) };
}

// Runs coordinator_sign_in from the page and gives the account status; a
// refused call throws with the program's error text.
export async function signInFromPage(session, { provider = 'google', baseUrl } = {}) {
  // The sign-in waits for the browser; give the script more than the default.
  await session.cmd('POST', '/timeouts', { script: 120000 });
  const args = { provider };
  if (baseUrl !== undefined) args.baseUrl = baseUrl;
  const { status, body } = await callFromPage(session, 'coordinator_sign_in', args);
  if (status !== 200) throw new Error(`coordinator_sign_in: ${status} ${JSON.stringify(body)}`);
  return body;
}
