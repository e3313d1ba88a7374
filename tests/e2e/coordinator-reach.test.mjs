// A coordinator that stops answering, as a new user meets it in the real
// window: one banner says the workspace is out of reach and that the page
// is reconnecting, the agents' states read as unknown rather than as the
// last thing the coordinator said, and all of it clears once the
// coordinator answers again on the same address.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

const ROSTER = {
  method: 'GET',
  path: '/v1/cells/proxy/me/agents',
  body: { agents: [{ name: 'scout', display_name: 'Scout', online: true }] },
};

// What a user sees: the banners and the agent rows' labels ("{name}, {status}").
const view = () => ({
  banners: [...document.querySelectorAll('[data-testid="coordinator-banner"]')].map((b) => b.textContent),
  rows: [...document.querySelectorAll('[data-testid="agent-row"]')].map((b) => b.getAttribute('aria-label')),
});

async function coordinatorOn(port) {
  const coordinator = await startFakeCoordinator(port === undefined ? [] : ['--port', String(port)]);
  await scriptSignIn(coordinator);
  await coordinator.script([ROSTER]);
  return coordinator;
}

describe('a coordinator out of reach', () => {
  let coordinator, launched, session;
  const read = () => session.execute(`return (${view})()`);

  before(async () => {
    coordinator = await coordinatorOn();
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-reach-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    // The page reads the new session as it starts.
    await session.execute('location.reload()');
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('shows one banner while it is down, the agents unknown, and clears when it answers', async () => {
    let last;
    const up = await waitFor('the roster in the sidebar', async () => {
      const v = (last = await read());
      return v.rows.length === 1 && v.rows[0] === 'Scout, Active now' ? v : null;
    }).catch(async (error) => {
      const text = await session.execute('return document.body.innerText.slice(0, 600)');
      const roster = await callThroughBridge(session, 'list_my_agents', {});
      throw new Error(`${error.message}: ${JSON.stringify(last)} ${JSON.stringify(text)} ${JSON.stringify(roster)}`);
    });
    assert.deepEqual(up.banners, []);
    assert.deepEqual(up.rows, ['Scout, Active now']);

    const port = Number(new URL(coordinator.base).port);
    await coordinator.stop();
    const down = await waitFor('the banner', async () => {
      const v = await read();
      return v.banners.length > 0 ? v : null;
    });
    assert.deepEqual(down.banners, ['Corvane can’t reach your workspace right now. Reconnecting…']);
    const unknown = await waitFor('the agent read as unknown', async () => {
      const v = await read();
      return v.rows[0] === 'Scout, Status unknown' ? v : null;
    });
    assert.equal(unknown.banners.length, 1);

    coordinator = await coordinatorOn(port);
    const back = await waitFor('the banner to go', async () => {
      const v = await read();
      return v.banners.length === 0 && v.rows[0] !== 'Scout, Status unknown' ? v : null;
    });
    assert.deepEqual(back.rows, ['Scout, Active now']);
  });
});
