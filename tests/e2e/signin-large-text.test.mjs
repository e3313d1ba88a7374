// The sign-in screen with large text in the real window: at twice the text
// size every provider button is still in view without scrolling.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchAgainst } from '../support/launch.mjs';
import { scriptSignIn, startFakeCoordinator } from '../support/signin.mjs';
import { waitFor } from '../support/webdriver.mjs';

describe('the sign-in screen with large text', () => {
  let coordinator, launched, session;

  before(async () => {
    coordinator = await startFakeCoordinator();
    await scriptSignIn(coordinator, { providers: { google: true, apple: true, email: true } });
    launched = await launchAgainst(coordinator, { xdgPrefix: 'quillon-signin-large-text-' });
    ({ session } = launched);
  });

  after(async () => {
    await launched?.stop();
    await coordinator?.stop();
  });

  it('keeps every provider button above the fold at 200 % text', async () => {
    await waitFor('the provider buttons', () => session.execute(`return document.querySelectorAll('[data-provider]').length === 3 || null`), { timeoutMs: 60000 });
    const seen = await session.execute(`
      document.documentElement.style.fontSize = '200%';
      return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const buttons = [...document.querySelectorAll('[data-provider]')];
        done({
          height: window.innerHeight,
          scrolled: document.scrollingElement.scrollTop,
          bottoms: buttons.map((b) => Math.round(b.getBoundingClientRect().bottom)),
          text: parseFloat(getComputedStyle(buttons[0]).fontSize),
        });
      })));
    `);
    assert.ok(seen.text >= 28, `the text is twice its size (${seen.text}px)`);
    assert.equal(seen.scrolled, 0);
    for (const bottom of seen.bottoms) assert.ok(bottom <= seen.height, `a button ends at ${bottom}px in a ${seen.height}px window`);
  });
});
