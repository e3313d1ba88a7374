// Recording and dictation in the real window, with the test's PulseAudio
// microphone: a recorded conversation reaches the recording service as
// chunks in strict order, survives its panel going away while the service is
// briefly busy, is resumed from a reopened panel and saved whole; and a
// dictated sentence is written into the composer's draft.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { repoRoot } from '../support/env.mjs';
import { startVoiceWorkspace } from '../support/voice-workspace.mjs';
import { waitFor } from '../support/webdriver.mjs';

const sdkInstalled = existsSync(join(repoRoot, 'tests/peers/a2a-peer/node_modules/@a2a-js/sdk'));
const SENTENCE = 'The launch moves to Thursday and Quill writes the notes.';

// Audio requests of the recording service, in arrival order, with what each
// got back (the fake Cell's record of the requests holds no answers, so the
// acceptance is read from the sequence the next request carries).
const audioOf = (requests) =>
  requests
    .filter((r) => r.method === 'POST' && /^\/me\/recordings\/rs_[0-9a-f]{32}\/audio$/.test(r.path))
    .map((r) => {
      const q = new URLSearchParams(r.query);
      return { sequence: Number(q.get('sequence')), start: Number(q.get('started_at_ms')), bytes: Buffer.from(r.body_b64, 'base64').length };
    });

describe('recording and dictation through the microphone', { skip: !sdkInstalled && 'a2a peer not installed', timeout: 300000 }, () => {
  let w;

  before(async () => {
    w = await startVoiceWorkspace({ hears: SENTENCE, prefix: 'quillon-voice-record-' });
  });

  after(async () => {
    await w?.stop();
  });

  it('uploads ordered chunks, resumes in a reopened panel and saves the recording', async () => {
    const recorder = 'section[aria-label="Conversation recorder"]';
    await w.press('Record a conversation');
    await w.until('the recorder panel', (v) => v.recorder);
    await w.click(await w.element(`${recorder} input[type="checkbox"]`));
    await w.press('Start transcribing');
    await w.until('the microphone on', (v) => {
      if (v.recorder?.phase === 'interrupted' || v.recorder?.phase === 'saved') throw new Error(JSON.stringify(v.recorder));
      return v.recorder?.status === 'Microphone on';
    });

    await w.say();
    await w.until('the sentence in the live transcript', (v) => v.recorder?.lines.some((l) => l.endsWith(`Ada: ${SENTENCE}`)));
    const live = audioOf(await w.cellRequests());
    assert.ok(live.length >= 8, `half-second chunks while recording, not ${live.length}`);

    // The service goes away for a moment; meanwhile the user opens another
    // conversation, which takes the recorder panel away with its recording.
    // Each step waits for the upload it is about: one the busy service
    // refused, then one tried again after the panel went away.
    const audioSince = (from) => async () => audioOf((await w.cellRequests()).slice(from)).length > 0;
    await w.setCell({ audio_busy: true });
    await waitFor('a chunk the busy service refused', audioSince((await w.cellRequests()).length), { timeoutMs: 30000 });
    await w.open('quill');
    await waitFor('an upload tried again without the panel', audioSince((await w.cellRequests()).length), { timeoutMs: 30000 });
    await w.open('scout');
    await w.press('Record a conversation');
    const resume = await w.until('the unfinished recording offered', (v) => v.recorder?.buttons.find((b) => b.startsWith('Resume saving: Conversation recording (')));
    await w.press(resume);
    // Taken over while the service is still away: its refusal shows, the
    // audio stays, and the panel tries again by itself.
    await w.until('the busy service shown', (v) => v.recorder?.phase === 'interrupted' && v.recorder.notes.includes('The recording service is busy. Try again.'));
    await w.setCell({ audio_busy: false });
    const saved = await w.until('the saved recording', (v) => (v.recorder?.phase === 'saved' ? v.recorder : null));
    assert.equal(saved.status, 'Microphone off · Saved content is in your Room', JSON.stringify(saved));
    assert.equal(saved.heading, 'Recording finished');
    assert.ok(saved.buttons.includes('Open transcript in its Room'), JSON.stringify(saved.buttons));
    assert.ok(saved.buttons.includes('Transcript (.md)'), JSON.stringify(saved.buttons));

    // At the service: every chunk once, in order, back to back in time, and
    // the stop names the last sequence and the whole duration.
    const requests = await w.cellRequests();
    const audio = audioOf(requests);
    const refused = audio.filter((a, i) => audio.slice(i + 1).some((b) => b.sequence === a.sequence));
    assert.ok(refused.length > 0, 'some chunks were refused while the service was busy and sent again');
    const accepted = audio.filter((a, i) => !audio.slice(i + 1).some((b) => b.sequence === a.sequence));
    assert.deepEqual(
      accepted.map((a) => a.sequence),
      accepted.map((_, i) => i),
    );
    for (let i = 1; i < accepted.length; ++i) assert.equal(accepted[i].start, accepted[i - 1].start + accepted[i - 1].bytes / 32, `chunk ${i} starts where ${i - 1} ended`);
    const stops = requests.filter((r) => r.method === 'POST' && r.path.endsWith('/stop'));
    assert.equal(stops.length, 1);
    const total = accepted.reduce((sum, a) => sum + a.bytes / 32, 0);
    assert.deepEqual(JSON.parse(stops[0].body), { final_sequence: accepted.length, duration_ms: total });
    // Uploads went on in the page after the panel went away: none came
    // after the stop.
    assert.ok(requests.indexOf(stops[0]) > requests.findLastIndex((r) => r.path.endsWith('/audio')));
  });

  it('writes a dictated sentence into the composer', async () => {
    await w.open('quill');
    const before = (await w.cell.json('/__talks')).length;
    await w.press('Dictate a message');
    await w.until('dictation listening', (v) => v.dictation.button === 'Stop dictation');
    await w.say();
    // The words arrive in the draft as they are heard.
    await w.until('the partial words in the draft', (v) => v.draft && SENTENCE.startsWith(v.draft.trim()) && v.draft.trim().length > 0);
    await w.press('Stop dictation');
    // Finished once the last segment is in and reviewed: the control is idle again.
    const done = await w.until('the dictated draft', (v) => {
      if (v.dictation.error) throw new Error(v.dictation.error);
      return v.dictation.status === null && v.dictation.enabled ? v : null;
    });
    assert.equal(done.draft, SENTENCE);
    const talks = (await w.cell.json('/__talks')).slice(before);
    assert.ok(talks.length >= 1);
    assert.ok(
      talks.some((t) => t.loud && t.ended),
      JSON.stringify(talks),
    );
    // Dictation reviews its segment; nothing is sent to the agent.
    const cell = await w.cellRequests();
    const reviews = cell.filter((r) => r.path === '/me/voice-conversation/review');
    assert.ok(
      reviews.some((r) => JSON.parse(r.body).text === SENTENCE && JSON.parse(r.body).mode === 'dictation'),
      JSON.stringify(cell.slice(-15).map((r) => `${r.method} ${r.path} ${r.body.slice(0, 80)}`)),
    );
    const sent = (await w.agents.quill.json('/__requests')).filter((c) => c.method === 'message/stream');
    assert.deepEqual(sent, []);
  });
});
