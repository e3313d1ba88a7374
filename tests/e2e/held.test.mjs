// A message typed while a reply runs, in the real window: the real A2A SDK
// peer offers no mid-task delivery, so the message is held in the composer
// as a chip, and once the running reply ends (here by Stop) it goes out as
// the next turn by itself.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { openAgentConversation, sdkInstalled } from '../support/agent-conversation.mjs';

const view = () => {
  const root = document.querySelector('[data-testid="conversation"]');
  return {
    heading: root?.querySelector('h1')?.textContent ?? null,
    bodies: [...document.querySelectorAll('[data-testid="transcript"] article[data-role]')].map((a) => ({
      role: a.getAttribute('data-role'),
      text: a.querySelector('[data-testid="message-body"]')?.textContent ?? '',
    })),
    live: document.querySelector('[data-testid="live-turn"]')?.textContent ?? null,
    held: [...document.querySelectorAll('ul[aria-label="Held messages"] li')].map((li) => ({ status: li.getAttribute('data-status'), text: li.textContent })),
  };
};

describe('a message typed during a running reply', { skip: !sdkInstalled && 'a2a peer not installed' }, () => {
  let chat, session, peer;
  let element, type, until;

  before(async () => {
    chat = await openAgentConversation({ xdgPrefix: 'quillon-held-', view });
    ({ session, peer, element, type, until } = chat);
  });

  after(async () => {
    await chat?.stop();
  });

  it('is held while the reply runs and goes out when it ends', async () => {
    await type('slow\uE007');
    await until('the reply to start ticking', (v) => (v.live && v.live.includes('tick') ? v : null));
    await type('markdown\uE007');
    const holding = await until('the held chip', (v) => (v.held.length === 1 ? v : null));
    assert.equal(holding.held[0].status, 'queued');
    assert.match(holding.held[0].text, /markdown/);
    assert.ok(!holding.bodies.some((b) => b.role === 'user' && b.text === 'markdown'), 'not sent yet');

    await session.cmd('POST', `/element/${await element('button[title="Stop"]')}/click`, {});
    const drained = await until('the held message answered', (v) => {
      const at = v.bodies.findIndex((b) => b.role === 'user' && b.text === 'markdown');
      return at >= 0 && v.held.length === 0 && !v.live && v.bodies.slice(at + 1).some((b) => b.role === 'agent' && b.text.includes('Done.')) ? v : null;
    });
    assert.equal(drained.bodies.filter((b) => b.role === 'user' && b.text === 'markdown').length, 1, 'sent once');
    const requests = await (await fetch(new URL('/__requests', peer.base))).json();
    assert.ok(
      requests.some((r) => r.method === 'tasks/cancel'),
      JSON.stringify(requests),
    );
  });
});
