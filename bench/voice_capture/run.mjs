// Capture-to-send benchmark: how long after a spoken sentence ends at the
// microphone its text arrives at the agent as a chat message, in the real
// window with the test's PulseAudio microphone, the fake Cell's detection and
// live transcription over wss, and the reference-SDK agent; against the same
// chat road for a typed message in the same window and run (Enter pressed →
// the message at the agent).
//
// Figures, medians over the rounds: end of speech → message at the agent;
// first speech sample → message; Enter → message; the ratio of the spoken
// road's end-of-speech latency to the typed road's, and how much of it the
// conversation's end-point pause (500 ms of quiet before it asks whether
// the utterance is complete) explains. Prints; asserts nothing.
import { startVoiceWorkspace } from '../../tests/support/voice-workspace.mjs';
import { loadNote, median, rounds, sleep } from '../common/window.mjs';

const SENTENCE = 'Please book a table for two at seven tonight.';
const END_POINT_PAUSE_MS = 500;

const w = await startVoiceWorkspace({ hears: SENTENCE, prefix: 'quillon-bench-voice-' });
try {
  const messages = async () => (await w.agents.scout.json('/__requests')).filter((c) => c.method === 'message/stream');
  const arrival = async (count, what) => {
    let found;
    await w.until(what, async () => (found = (await messages())[count]) ?? null, 90000);
    return found.at;
  };

  const spoken = [];
  await w.press('Talk to Scout');
  await w.until('the conversation to listen', (v) => v.voice?.phase === 'listening');
  for (let r = 0; r < rounds; ++r) {
    const count = (await messages()).length;
    const played = Date.now();
    await w.say();
    const at = await arrival(count, 'the spoken message');
    spoken.push({ fromEnd: at - (played + w.sentence.speechEnds * 1000), fromStart: at - (played + 200) });
    // The reply is spoken before the next turn, so no turn overlaps it.
    await w.until('the reply spoken and the conversation listening', (v) => v.voice?.phase === 'listening' && v.voice.caption.startsWith('echo:'));
    await sleep(500);
  }
  await w.press('End voice conversation');

  const typed = [];
  const box = await w.element('textarea[aria-label="Message Scout"]');
  for (let r = 0; r < rounds; ++r) {
    const count = (await messages()).length;
    await w.session.cmd('POST', `/element/${box}/value`, { text: `Typed message ${r}` });
    const pressed = Date.now();
    await w.session.cmd('POST', `/element/${box}/value`, { text: '\uE007' });
    typed.push((await arrival(count, 'the typed message')) - pressed);
    await w.until('the reply to end', async () => !(await w.session.execute('return !!document.querySelector(\'button[title="Stop"]\')')));
    await sleep(500);
  }

  const end = median(spoken.map((s) => s.fromEnd));
  const start = median(spoken.map((s) => s.fromStart));
  const enter = median(typed);
  console.log(`capture to send, ${rounds} rounds each; ${loadNote()}`);
  console.log(`${'typed: Enter → message at the agent'.padEnd(48)} ${enter.toFixed(0)} ms`);
  console.log(`${'spoken: end of speech → message at the agent'.padEnd(48)} ${end.toFixed(0)} ms   ratio ${(end / enter).toFixed(1)} to typed`);
  console.log(`${'spoken: first sample → message at the agent'.padEnd(48)} ${start.toFixed(0)} ms`);
  console.log(
    `${'of the spoken latency, the end-point pause'.padEnd(48)} ${END_POINT_PAUSE_MS} ms; ` +
      `the rest ${(end - END_POINT_PAUSE_MS).toFixed(0)} ms is ${((end - END_POINT_PAUSE_MS) / enter).toFixed(1)}× the typed road`,
  );
} finally {
  await w.stop();
}
