// The voice audio engine's platform in the real window: the page is a secure
// context, and the worklet module the page build emits loads from the
// program's own scheme under the page's content policy and runs its processor.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchProgram } from '../support/launch.mjs';

const pageReady = () => document.readyState === 'complete' && !!document.querySelector('#root > *');
const dist = join(import.meta.dirname, '..', '..', 'web', 'dist', 'assets');

describe('the voice audio worklet in the real window', () => {
  let launched, session;

  before(async () => {
    launched = await launchProgram({ ready: `return (${pageReady})()` });
    session = launched.session;
  });

  after(() => launched?.stop());

  it('loads from app: and its processor answers a flush', async () => {
    const file = readdirSync(dist).find((f) => /^voice-audio\.worklet-.*\.js$/.test(f));
    assert.ok(file, 'the page build emits the worklet as a file of its own');
    const outcome = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const ctx = new AudioContext();
         await ctx.audioWorklet.addModule(arguments[0]);
         const node = new AudioWorkletNode(ctx, 'corvane-voice-audio', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
         const answer = await new Promise((resolve) => {
           node.port.onmessage = (e) => e.data.type === 'capture-finished' && resolve(e.data.type);
           node.port.postMessage({ type: 'finish-capture' });
         });
         await ctx.close();
         return { secure: window.isSecureContext, answer };
       })().then(done, (e) => done({ error: String(e) }));`,
      [`/assets/${file}`],
    );
    assert.deepEqual(outcome, { secure: true, answer: 'capture-finished' });
  });
});
