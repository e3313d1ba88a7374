// A spoken turn in the real window, from a microphone to the agent and back:
// a sentence played into the test's PulseAudio microphone is captured by
// the web view, found to be speech by the voice service, transcribed live
// over the wss socket, and sent to the reference-SDK agent as a chat message
// with its voice context; the agent's reply is asked for as speech, and its
// frames play in the audio worklet (the caption of a spoken phrase shows
// only once the worklet reports it played).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { repoRoot } from '../support/env.mjs';
import { startVoiceWorkspace } from '../support/voice-workspace.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));
const SENTENCE = 'Please book a table for two at seven tonight.';

describe('a voice conversation through the microphone', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 300000 }, () => {
  let w;

  before(async () => {
    w = await startVoiceWorkspace({ hears: SENTENCE, prefix: 'quillon-voice-talk-' });
  });

  after(async () => {
    await w?.stop();
  });

  it('sends a spoken sentence with its voice context and speaks the reply', async () => {
    // The panel's phases and captions as they pass, kept in the page.
    await w.session.execute(`
      window.__voiceSeen = [];
      new MutationObserver(() => {
        const p = document.querySelector('section.voice-panel');
        if (!p) return;
        const seen = p.getAttribute('data-phase') + '|' + (p.querySelector('.voice-caption')?.textContent ?? '');
        if (window.__voiceSeen.at(-1) !== seen) window.__voiceSeen.push(seen);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
    await w.press('Talk to Scout');
    await w.until('the conversation to listen', (v) => {
      if (v.voice?.phase === 'paused') throw new Error(`voice paused: ${v.voice.error}`);
      return v.voice?.phase === 'listening';
    });

    await w.say();
    const sent = await w
      .until(
        'the spoken message at the agent',
        async () => {
          const calls = await w.agents.scout.json('/__requests');
          return calls.find((c) => c.method === 'message/stream' && c.voice_context) ?? null;
        },
        90000,
      )
      .catch(async (error) => {
        throw new Error(`${error.message}\ncell: ${JSON.stringify((await w.cellRequests()).map((r) => `${r.method} ${r.path}`))}`);
      });
    assert.equal(sent.text, SENTENCE);
    assert.deepEqual(sent.voice_context, { mode: 'conversation', last_heard: '', interrupted: false });

    // What the service saw: speech detected in the captured audio, one live
    // transcription that got audio and its end, and no clip sent instead.
    const cell = await w.cellRequests();
    const detections = cell.filter((r) => r.path === '/me/voice-conversation/detect');
    assert.ok(detections.length > 0, 'the utterance was checked for speech');
    assert.ok(detections.every((r) => JSON.parse(r.body).pcm_base64.length > 0));
    assert.equal(cell.filter((r) => r.path === '/me/voice-transcription/clip').length, 0);
    const talks = await w.cell.json('/__talks');
    assert.equal(talks.length, 1, JSON.stringify(talks));
    assert.equal(talks[0].ticket, 'cvvt_fake');
    assert.ok(talks[0].audio_bytes >= 32000, `a second of audio at least, not ${talks[0].audio_bytes} bytes`);
    assert.equal(talks[0].audio_bytes % 2, 0);
    assert.deepEqual([talks[0].loud, talks[0].ended], [true, true]);

    // The reply is asked for as speech, in the agent's own words, and plays.
    const reply = `echo: ${SENTENCE}`;
    // The caption takes a reply's words only when the worklet reports it
    // playing; a short reply may be back to listening before a look sees
    // the speaking phase.
    await w.until('the reply to be spoken', async (v) => v.voice?.caption === reply || null);
    const speech = (await w.cellRequests()).filter((r) => r.path === '/me/voice-conversation/speech');
    assert.deepEqual(
      speech.map((r) => JSON.parse(r.body).text),
      [reply],
    );
    assert.equal(speech[0].query, '?agent=scout');
    // Once played, the conversation listens again with the reply heard.
    await w.until('the conversation to listen again', (v) => v.voice?.phase === 'listening');
    const seen = await w.session.execute('return window.__voiceSeen');
    const phases = seen.map((s) => s.split('|')[0]);
    for (const phase of ['listening', 'hearing', 'transcribing', 'speaking']) assert.ok(phases.includes(phase), `${phase} in ${JSON.stringify(seen)}`);
    // The live partial (the service's first words) showed while the user spoke.
    assert.ok(seen.includes('hearing|You: Please book a table for'), JSON.stringify(seen));

    await w.press('End voice conversation');
    await w.until('the panel to close', (v) => v.voice === null);
  });
});

// The shipping program trusts the system's certificates alone: the same
// Cell's throwaway certificate keeps its live transcription socket shut, so
// dictation fails with the socket's text and the service never hears it.
describe('the shipping program and a Cell it does not trust', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 300000 }, () => {
  let w;

  before(async () => {
    w = await startVoiceWorkspace({ hears: SENTENCE, prefix: 'quillon-voice-untrusted-', program: 'quillon' });
  });

  after(async () => {
    await w?.stop();
  });

  it('opens no transcription socket to it', async () => {
    await w.press('Dictate a message');
    const failed = await w.until('dictation to fail', (v) => v.dictation.error);
    assert.equal(failed, 'Voice transcription disconnected');
    assert.deepEqual(await w.cell.json('/__talks'), []);
    // The native side still reached the same Cell through the same front.
    const cell = await w.cellRequests();
    assert.ok(cell.some((r) => r.path === '/me/voice-conversation/transcription-session'));
  });
});
