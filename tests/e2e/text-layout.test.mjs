// How names and text sit on screen in the real window: long names stay inside
// the sidebar and its needs-you rail, cut with an ellipsis; a right-to-left
// message is laid out from the right, its "!" at the left end; the composer
// and the message bodies take their direction from their own text.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, signInFromPage, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { workspaceAgentCard } from '../support/peers.mjs';

const PROXY = '/v1/cells/proxy';
const LONG_NAME = 'Scout the Extraordinarily Thorough Research Assistant of the Northern Region';
const LONG_TITLE = 'Approve the purchase of the extended analytics licence for every team in the company this quarter';
const ARABIC = 'مرحبا بالعالم!';

describe('names and text in the real window', () => {
  let coordinator, launched, session;

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator);
    const agentId = `${coordinator.base}${PROXY}/a/scout/`;
    const card = workspaceAgentCard(agentId);
    const now = Math.floor(Date.now() / 1000);
    await coordinator.script([
      { method: 'GET', path: `${PROXY}/me/agents`, body: { agents: [{ name: 'scout', display_name: LONG_NAME, online: true }] } },
      { method: 'GET', path: `${PROXY}/a/scout/.well-known/agent-card.json`, body: card },
      {
        method: 'GET',
        path: `${PROXY}/me/needs-you`,
        body: { items: [{ id: 'n1', kind: 'teamwork_decision', can_decide: true, title: LONG_TITLE, agent: 'scout', version: 1 }] },
      },
      {
        method: 'GET',
        path: `${PROXY}/a/scout/timeline`,
        body: { messages: [{ role: 'user', text: ARABIC, ts: now - 60, id: 'm1' }], has_more: false, has_newer: false, version: 2 },
      },
    ]);
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-text-layout-' });
    ({ session } = launched);
    await signInFromPage(session, { provider: 'google', baseUrl: coordinator.base });
    await session.execute(`localStorage.setItem('a2a.agentMru', JSON.stringify({ [arguments[0]]: Date.now() })); location.reload();`, [agentId]);
    await waitFor('the open conversation', () => session.execute(`return document.querySelector('[data-testid="conversation"] h1')?.textContent ?? null`), {
      timeoutMs: 60000,
    });
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('keeps long names and titles inside the sidebar, cut with an ellipsis', async () => {
    const boxes = await waitFor('the rail and the team list', () =>
      session.execute(`
        const sidebar = document.querySelector('[data-testid="sidebar"]');
        const rows = [...sidebar.querySelectorAll('[data-testid="needs-row"], [data-testid="agent-list"] li button')];
        if (rows.length < 2) return null;
        const edge = sidebar.getBoundingClientRect().right;
        const texts = [...sidebar.querySelectorAll('[data-testid="needs-row"] .truncate, [data-testid="agent-list"] .truncate')];
        return {
          rows: rows.map((r) => r.getBoundingClientRect().right <= edge + 0.5),
          texts: texts.map((t) => t.getBoundingClientRect().right <= edge + 0.5),
          cut: texts.some((t) => t.scrollWidth > t.clientWidth && getComputedStyle(t).textOverflow === 'ellipsis'),
          // What is drawn past the sidebar's edge: text clipped inside a cut line is not, nor is the resize handle on the edge itself.
          wide: [...sidebar.querySelectorAll('*')]
            .filter((e) => !e.parentElement.closest('.truncate') && !e.classList.contains('cursor-col-resize'))
            .filter((e) => e.getBoundingClientRect().right > edge + 0.5)
            .map((e) => e.tagName + '.' + String(e.className).slice(0, 60)),
        };
      `),
    );
    assert.ok(boxes.rows.every(Boolean), JSON.stringify(boxes));
    assert.ok(boxes.texts.every(Boolean), JSON.stringify(boxes));
    assert.equal(boxes.cut, true);
    assert.deepEqual(boxes.wide, []);
  });

  it('lays out an Arabic message from the right, with its "!" at the left end', async () => {
    const laid = await waitFor('the Arabic message', () =>
      session.execute(
        `
        const body = [...document.querySelectorAll('[data-testid="message-body"]')].find((b) => b.textContent.trim() === arguments[0]);
        if (!body) return null;
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
        let node;
        while ((node = walker.nextNode()) && !node.data.trim());
        const at = (i) => {
          const r = document.createRange();
          r.setStart(node, i);
          r.setEnd(node, i + 1);
          return r.getBoundingClientRect();
        };
        const text = node.data;
        const first = at(text.indexOf('م'));
        const bang = at(text.lastIndexOf('!'));
        const bubble = body.parentElement.getBoundingClientRect();
        const box = body.getBoundingClientRect();
        return {
          dir: body.getAttribute('dir'),
          direction: getComputedStyle(body.firstElementChild ?? body).direction,
          bangLeftOfFirst: bang.right <= first.left + 0.5,
          insideBubble: box.left >= bubble.left - 0.5 && box.right <= bubble.right + 0.5,
          composer: document.querySelector('[data-testid="conversation"] textarea')?.getAttribute('dir') ?? null,
        };
      `,
        [ARABIC],
      ),
    );
    assert.deepEqual(laid, { dir: 'auto', direction: 'rtl', bangLeftOfFirst: true, insideBubble: true, composer: 'auto' });
  });
});
