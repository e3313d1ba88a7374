// The needs-you queue in the real window against the fake coordinator: the
// rail counts what the coordinator lists, a decision made in the deck reaches
// the coordinator as the deck's route sends it, and the count follows.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchProgram } from '../support/launch.mjs';
import { coordinatorEnvironment, signedDiscovery, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const SESSION = 'cvs1_e2e_needs_you';
const item = (id, title) => ({ id, kind: 'teamwork_decision', can_decide: true, title, agent: 'scout', version: 7 });

describe('the needs-you deck', () => {
  let coordinator, launched, session, scratch;
  const badge = () => session.execute(`return document.querySelector('[data-testid="needs-badge"]')?.textContent ?? null`);
  const click = (selector) => session.execute(`const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true;`);

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), 'quillon-needs-'));
    coordinator = await startFakeCoordinator();
    await coordinator.script([
      {
        method: 'GET',
        path: '/v1/cells/discovery',
        body: signedDiscovery({ routes: [{ kind: 'direct', url: `${coordinator.base}/d`, priority: 1 }], profile: 'legacy_monolith' }),
      },
      { method: 'GET', path: '/me/agents', body: { agents: [] } },
      { method: 'GET', path: '/me/needs-you', body: { items: [item('n1', 'Pick the plan'), item('n2', 'Choose a name')] } },
      { method: 'POST', path: '/me/needs-you/n1/decision', body: { ok: true } },
    ]);
    launched = await launchProgram({
      xdgPrefix: 'quillon-needs-',
      keyring: true,
      env: { ...coordinatorEnvironment(join(scratch, 'environment'), coordinator.base), CORVANE_DEVELOPMENT_SESSION: SESSION },
    });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('declines through the deck, and the rail count follows', async () => {
    await waitFor('the rail counts two needs', async () => (await badge()) === '2', { timeoutMs: 30000 });
    assert.equal(await click('[data-testid="needs-badge"]'), true);
    await waitFor('the deck shows the first card', async () =>
      session.execute(`return document.querySelector('[data-testid="deck-card"]')?.getAttribute('data-item-id') ?? null`).then((id) => id === 'n1'),
    );
    // From now on the coordinator lists only what is left.
    await coordinator.script([{ method: 'GET', path: '/me/needs-you', body: { items: [item('n2', 'Choose a name')] } }]);
    assert.equal(await click('[data-testid="deck-decline"]'), true);
    await waitFor('the decision reaches the coordinator', async () =>
      (await coordinator.requests()).some((r) => r.method === 'POST' && r.path === '/me/needs-you/n1/decision'),
    );
    const [sent] = (await coordinator.requests()).filter((r) => r.path === '/me/needs-you/n1/decision');
    assert.equal(sent.headers.authorization, `Bearer ${SESSION}`);
    assert.equal(sent.body, '{"binding_digest":null,"decision":"decline","expected_version":7}');
    await waitFor('the toast says so', async () =>
      session.execute(`return document.querySelector('[data-testid="deck-toast"]')?.textContent ?? null`).then((t) => t === 'Declined'),
    );
    await waitFor('the rail counts one', async () => (await badge()) === '1');
    // The reload after the decision keeps it at one; nothing else was decided.
    await new Promise((r) => setTimeout(r, 2500));
    assert.equal(await badge(), '1');
    const decisions = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path.startsWith('/me/needs-you/'));
    assert.equal(decisions.length, 1);
  });
});
