// Managing an agent as the program's own page reaches it, through its bridge,
// against the fake coordinator: a rename and its undo, the codes the sheet
// turns into sentences, a refused offer decision that sends nothing, and an
// accepted reset answered without a body.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchInDevelopment } from '../support/development.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';

const SESSION = 'cvs1_e2e_agent_settings';

describe('agent settings from the page', () => {
  let dev, coordinator, session, call, sentTo, fresh;

  before(async () => {
    dev = await launchInDevelopment({ xdgPrefix: 'quillon-agent-settings-', token: SESSION });
    ({ coordinator, session, call, sentTo, fresh } = dev);
  });

  after(async () => {
    await dev?.stop();
  });

  it('renames an agent and renames it back', async () => {
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', body: { display_name: 'Ada Byron' } }]);
    const renamed = await call('agent_rename', { agent: 'ada-1', displayName: '  Ada   Byron ' });
    assert.deepEqual(renamed, { status: 200, value: { display_name: 'Ada Byron' } });
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', status: 204 }]);
    const undone = await call('agent_rename', { agent: 'ada-1', displayName: 'Ada' });
    assert.deepEqual(undone, { status: 200, value: null });
    const sent = await sentTo('/fleet/agents/ada-1');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].method, 'PATCH');
    assert.equal(sent[0].headers.authorization, `Bearer ${SESSION}`);
    assert.equal(sent[0].body, '{"display_name":"Ada"}');
  });

  it('reports a taken name by its code', async () => {
    await fresh([{ method: 'PATCH', path: '/fleet/agents/ada-1', status: 409, body: { detail: 'display_name_taken' } }]);
    const refused = await call('agent_rename', { agent: 'ada-1', displayName: 'Bo' });
    assert.equal(refused.status, 400);
    assert.equal(refused.value, 'name_taken');
  });

  it('refuses a decision word before any request', async () => {
    await fresh([]);
    const refused = await call('decide_model_proposal', {
      proposalId: 'mpr_0123456789abcdef01234567',
      decision: 'Accept',
      surface: 'direct',
    });
    assert.equal(refused.value, 'unknown decision');
    // The signed-in page may read its room list meanwhile; nothing went to the proposal.
    assert.deepEqual(
      (await coordinator.requests()).filter((r) => r.path.includes('model-proposals')),
      [],
    );
  });

  it('an accepted reset without a body is success with null', async () => {
    await fresh([{ method: 'POST', path: '/fleet/agents/ada/inference-budget/reset', status: 204 }]);
    const reset = await call('reset_agent_inference_budget', { agentName: 'ada' });
    assert.deepEqual(reset, { status: 200, value: null });
  });

  // The coordinator takes the route request and never answers it. The call
  // fails within the route's bound, saying why, well inside the page
  // script's own time-out, and nothing goes to the agent without a route.
  it('a route request the coordinator never answers fails the call in words', async () => {
    await fresh([
      { method: 'GET', path: '/v1/cells/discovery', stall: 'head' },
      { method: 'POST', path: '/fleet/agents/ada/inference-budget/reset', status: 204 },
    ]);
    const reset = await call('reset_agent_inference_budget', { agentName: 'ada' });
    assert.equal(reset.status, 400, JSON.stringify(reset));
    assert.match(reset.value, /no tenant route within 20000 ms: the coordinator did not answer the route choice in time$/);
    assert.ok((await sentTo('/v1/cells/discovery')).length >= 1);
    assert.deepEqual(await sentTo('/fleet/agents/ada/inference-budget/reset'), []);
  });
});

// The sheet as a user meets it: a signed-in workspace agent's conversation,
// its settings opened from the header, a rename saved, and the notice's Undo
// sending the old name back.
const sheetView = () => {
  const dialog = document.querySelector('[role="dialog"]');
  return {
    heading: document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null,
    sheet: dialog ? (dialog.querySelector('header h2')?.textContent ?? '') : null,
    rename: !!dialog?.querySelector('button[aria-label^="Rename "]'),
    notices: [...(dialog ?? document).querySelectorAll('[data-kind]')].map((n) => n.textContent),
    alerts: [...(dialog?.querySelectorAll('[role="alert"]') ?? [])].map((n) => n.textContent),
  };
};

describe('the settings sheet of a workspace agent', () => {
  const PROXY = '/v1/cells/proxy';
  let coordinator, launched, session;
  const read = () => session.execute(`return (${sheetView})()`);
  const call = (cmd, args) => callThroughBridge(session, cmd, args);
  const element = async (css) => Object.values(await session.cmd('POST', '/element', { using: 'css selector', value: css }))[0];
  const click = async (css) => session.cmd('POST', `/element/${await element(css)}/click`, {});
  const until = (what, probe, timeoutMs = 30000) => {
    let last;
    return waitFor(what, async () => probe((last = await read())), { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(last)}`);
    });
  };
  const renames = async () => (await coordinator.requests()).filter((r) => r.method === 'PATCH' && r.path === `${PROXY}/fleet/agents/scout`);

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    const card = workspaceAgentCard(`${coordinator.base}${PROXY}/a/scout/`);
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: card },
      { method: 'GET', path: `${PROXY}/fleet/agents/scout/effective-settings`, body: {} },
      { method: 'GET', path: `${PROXY}/fleet/agents/scout/directory-profile`, body: {} },
      { method: 'GET', path: `${PROXY}/fleet/agents/scout/capabilities`, body: { capabilities: [] } },
      { method: 'PATCH', path: `${PROXY}/fleet/agents/scout`, status: 204 },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-settings-sheet-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    const id = `${coordinator.base}${PROXY}/a/scout/`;
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [id]);
    await until('the open conversation', (v) => v.heading === 'Scout');
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('renames from the sheet and undoes the rename', async () => {
    await click('button[aria-label="Scout\'s settings"]');
    await until('the sheet with its rename button', (v) => (v.sheet === 'Scout' && v.rename ? v : null));
    await click('[role="dialog"] button[aria-label="Rename Scout"]');
    const input = await element('[role="dialog"] input[aria-label="Name"]');
    await session.cmd('POST', `/element/${input}/clear`, {});
    await session.cmd('POST', `/element/${input}/value`, { text: '  Scout   Two \uE007' });
    const renamed = await until('the renamed sheet', (v) => (v.sheet === 'Scout Two' && v.notices.some((n) => n.includes('Renamed to Scout Two')) ? v : null));
    assert.deepEqual(renamed.alerts, []);
    let sent = await renames();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].body, '{"display_name":"Scout Two"}');

    await session.execute(`[...document.querySelectorAll('[role="dialog"] [data-kind] button')].find((b) => b.textContent === 'Undo').click();`);
    await until('the old name back', (v) => (v.sheet === 'Scout' ? v : null));
    sent = await waitFor('the undo to reach the coordinator', async () => {
      const all = await renames();
      return all.length === 2 ? all : null;
    });
    assert.equal(sent[1].body, '{"display_name":"Scout"}');
    assert.equal(sent[1].headers.authorization, sent[0].headers.authorization);
  });

  it('shows the rename notice inside the visible sheet, and gives focus back to the settings button on closing', async () => {
    if (!(await read()).sheet) await click('button[aria-label="Scout\'s settings"]');
    await until('the sheet with its rename button', (v) => (v.sheet === 'Scout' && v.rename ? v : null));
    await click('[role="dialog"] button[aria-label="Rename Scout"]');
    const input = await element('[role="dialog"] input[aria-label="Name"]');
    await session.cmd('POST', `/element/${input}/clear`, {});
    await session.cmd('POST', `/element/${input}/value`, { text: 'Scout Three\uE007' });
    await until('the renamed sheet', (v) => (v.sheet === 'Scout Three' ? v : null));
    // Seen means drawn within the sheet's visible box and the window, and on top where it is drawn.
    const seen = await waitFor('the rename notice', () =>
      session.execute(`
        const dialog = document.querySelector('[role="dialog"]');
        const notice = [...dialog.querySelectorAll('[data-kind]')].find((n) => n.textContent.includes('Renamed to Scout Three'));
        if (!notice) return null;
        const r = notice.getBoundingClientRect();
        const d = dialog.getBoundingClientRect();
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return { inside: r.top >= d.top && r.bottom <= d.bottom + 0.5 && r.bottom <= innerHeight, onTop: !!hit && notice.contains(hit) };
      `),
    );
    assert.deepEqual(seen, { inside: true, onTop: true });

    await session.cmd('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keys',
          actions: [
            { type: 'keyDown', value: '\uE00C' },
            { type: 'keyUp', value: '\uE00C' },
          ],
        },
      ],
    });
    await until('the sheet to close', (v) => (v.sheet === null ? v : null));
    const focused = await waitFor('focus back on the opener', async () => {
      const label = await session.execute(`return document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName ?? null`);
      return label === 'BODY' ? null : label;
    }).catch(async () => session.execute(`return document.activeElement?.tagName ?? null`));
    assert.match(String(focused), /^Scout( Three)?'s settings$/);
  });
});
