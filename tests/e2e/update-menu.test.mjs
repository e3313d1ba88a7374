// "Check for updates" as a new user meets it: the real program, signed out,
// pointed by a signed development environment at the fake coordinator, which
// it reaches over https (the update endpoint takes nothing else) through a
// TLS front with a certificate made for this run. The "More" menu's item
// asks the coordinator's update endpoint with the compiled-in updater
// settings, and the page shows the answer and any offer in words.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { programVersion } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { coordinatorEnvironment, startFakeCoordinator } from '../support/signin.mjs';
import { makeLoopbackCertificate, startTlsFront } from '../support/tls-front.mjs';
import { waitFor } from '../support/webdriver.mjs';

const MANIFEST_PATH = '/app-updates/quillon/manifest';
const RUNNING = programVersion();

// The menu as a user sees it: the item's label and state, and the status line.
const menu = () => {
  const item = [...document.querySelectorAll('[role="menuitem"]')].find((el) => el.querySelector('svg.lucide-download'));
  return {
    open: !!document.querySelector('[role="menu"]'),
    item: item ? { label: item.textContent.trim(), disabled: item.hasAttribute('data-disabled') } : null,
    status: document.querySelector('[role="menu"] [role="status"]')?.textContent ?? null,
    offer: document.querySelector('[role="menu"] [role="group"][aria-label="Update available"]')?.innerText ?? null,
    failure: document.querySelector('[role="menu"] [role="alert"] p')?.textContent ?? null,
  };
};

describe('the update check from the "More" menu', () => {
  let scratch, coordinator, front, launched, session;

  const read = () => session.execute(`return (${menu})()`);
  const click = async (css) => {
    const el = await session.cmd('POST', '/element', { using: 'css selector', value: css });
    await session.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
  };
  const manifestRequests = async () => (await coordinator.requests()).filter((r) => r.method === 'GET' && r.path === MANIFEST_PATH);

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-update-menu-'));
    coordinator = await startFakeCoordinator();
    const cert = makeLoopbackCertificate(join(scratch, 'tls'));
    front = await startTlsFront(cert, coordinator.base);
    launched = await launchProgram({
      xdgPrefix: 'quillon-e2e-update-',
      env: { ...coordinatorEnvironment(join(scratch, 'env'), front.base), SSL_CERT_FILE: cert.certPath },
      ready: 'return !!document.querySelector(\'button[aria-label="More for Corvane"]\')',
    });
    session = launched.session;
  });

  after(async () => {
    await launched?.stop();
    await front?.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('reaches the update endpoint and shows "Up to date", the item keeping its label', async () => {
    // No release on offer: the endpoint's plain 404.
    assert.deepEqual(await manifestRequests(), []);
    await click('button[aria-label="More for Corvane"]');
    const opened = await waitFor('the menu with its update item', async () => {
      const m = await read();
      return m.open && m.item ? m : null;
    });
    assert.deepEqual(opened.item, { label: 'Check for updates', disabled: false });

    await click('[role="menu"] [role="menuitem"]:has(svg.lucide-download)');
    const answered = await waitFor('the answer in the menu', async () => {
      const m = await read();
      return m.status ? m : null;
    });
    assert.equal(answered.status, `Up to date (v${RUNNING})`);
    assert.ok(answered.open, 'the menu stays open');
    assert.deepEqual(answered.item, { label: 'Check for updates', disabled: false });

    const asked = await manifestRequests();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].headers['x-corvane-client-platform'], 'linux');
    assert.ok(asked[0].headers['x-corvane-client-version'], 'the client-version header');
    // A new user has no session to send.
    assert.equal(asked[0].headers.authorization, undefined);
  });

  it('asks about a release on offer in the page, the item saying what is on offer', async () => {
    await coordinator.script({
      method: 'GET',
      path: MANIFEST_PATH,
      body: {
        version: '0.9.0',
        notes: 'Faster start.',
        url: `${front.base}/pkg/Quillon.AppImage`,
        signature: 'unused',
      },
    });
    const before = (await manifestRequests()).length;
    await click('[role="menu"] [role="menuitem"]:has(svg.lucide-download)');
    await waitFor('the check to reach the endpoint', async () => (await manifestRequests()).length > before);
    // The offer waits in the menu itself, in words, with its two buttons;
    // no window of its own opens.
    const asking = await waitFor('the offer in the menu', async () => {
      const m = await read();
      return m.offer ? m : null;
    });
    assert.match(asking.offer, /Version 0\.9\.0 is available \(you have /);
    assert.match(asking.offer, /Faster start\./);
    assert.deepEqual(asking.item, { label: 'v0.9.0 available', disabled: true });
  });

  it('says a failed check in the page, in words, with the native text under Details', async () => {
    await click('[role="menu"] [role="group"][aria-label="Update available"] button:last-child');
    await waitFor('the offer answered with Later', async () => ((await read()).offer === null ? true : null));
    await coordinator.script({ method: 'GET', path: MANIFEST_PATH, status: 500, body: { detail: 'update store down' } });
    await click('[role="menu"] [role="menuitem"]:has(svg.lucide-download)');
    const failed = await waitFor('the failure in the menu', async () => {
      const m = await read();
      return m.failure ? m : null;
    });
    assert.equal(failed.failure, 'Corvane couldn’t check for updates. Try again later.');
    const details = await session.execute('return document.querySelector(\'[role="menu"] [data-testid="failure-details"] pre\')?.textContent ?? null');
    assert.match(details, /^update check failed: /);
    assert.deepEqual(failed.item, { label: 'Check for updates', disabled: false });
  });
});
