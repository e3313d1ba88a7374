// The needs-you queue in the real window against the fake coordinator: the
// rail counts what the coordinator lists, a decision made in the deck reaches
// the coordinator as the deck's route sends it, and the count follows.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchInDevelopment } from '../support/development.mjs';
import { waitFor } from '../support/webdriver.mjs';

const SESSION = 'cvs1_e2e_needs_you';
const AGAIN = 'Choose a name, again';
const item = (id, title) => ({ id, kind: 'teamwork_decision', can_decide: true, title, agent: 'scout', version: 7 });

describe('the needs-you deck', () => {
  let dev, coordinator, session;
  const badge = () => session.execute(`return document.querySelector('[data-testid="needs-badge"]')?.textContent ?? null`);
  const click = (selector) => session.execute(`const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true;`);

  before(async () => {
    dev = await launchInDevelopment({
      xdgPrefix: 'quillon-needs-',
      token: SESSION,
      rules: [
        { method: 'GET', path: '/me/agents', body: { agents: [] } },
        { method: 'GET', path: '/me/needs-you', body: { items: [item('n1', 'Pick the plan'), item('n2', 'Choose a name')] } },
        // Once decided, the coordinator lists what is left under a new
        // title: the page shows it only from a list read after the decision.
        {
          method: 'POST',
          path: '/me/needs-you/n1/decision',
          body: { ok: true },
          then: [{ method: 'GET', path: '/me/needs-you', body: { items: [item('n2', AGAIN)] } }],
        },
      ],
    });
    ({ coordinator, session } = dev);
  });

  after(async () => {
    await dev?.stop();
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
    await waitFor('the decision reaches the coordinator', async () => (await coordinator.requests()).some((r) => r.method === 'POST' && r.path === '/me/needs-you/n1/decision'));
    const [sent] = (await coordinator.requests()).filter((r) => r.path === '/me/needs-you/n1/decision');
    assert.equal(sent.headers.authorization, `Bearer ${SESSION}`);
    assert.equal(sent.body, '{"binding_digest":null,"decision":"decline","expected_version":7}');
    await waitFor('the toast says so', async () => session.execute(`return document.querySelector('[data-testid="deck-toast"]')?.textContent ?? null`).then((t) => t === 'Declined'));
    await waitFor('the rail counts one', async () => (await badge()) === '1');
    // The reload after the decision keeps it at one; nothing else was decided.
    await waitFor('the list read after the decision', async () =>
      session.execute(`return document.querySelector('[data-testid="deck-card"] h3')?.textContent ?? null`).then((t) => t === AGAIN),
    );
    assert.equal(await badge(), '1');
    const decisions = (await coordinator.requests()).filter((r) => r.method === 'POST' && r.path.startsWith('/me/needs-you/'));
    assert.equal(decisions.length, 1);
  });
});
