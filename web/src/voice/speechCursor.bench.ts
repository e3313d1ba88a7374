// Speaking a reply as it grows: one more kilobyte of a streaming reply must
// cost the same whether the reply holds 1 KB or 199 KB already, so the whole
// growth to 200 KB stays linear. Compare "last step" with "first step" (the
// ratio should stay near 1); "whole growth" is 200 steps from an empty reply.
// Run: npx vitest bench --run src/voice/speechCursor.bench.ts
import { bench, describe } from 'vitest';

import { SpeechCursor } from './speechCursor';

const STEP = 1_024;
const STEPS = 200;
const words = ['the', 'agent', 'looked', 'at', 'your', 'calendar', 'and', 'found', 'three', 'open', 'slots', 'next', 'week'];
let prose = '';
for (let i = 0; prose.length < STEP * STEPS; i++) prose += `${words[i % words.length]}${i % 11 === 10 ? '. ' : ' '}`;
// Every stage of the reply made beforehand, so only the cursor's work is measured.
const texts = Array.from({ length: STEPS + 1 }, (_, n) => prose.slice(0, n * STEP));

/** One step: a cursor that has read `n - 1` kilobytes takes the reply grown to `n`. */
function step(n: number): void {
  const cursor = new SpeechCursor();
  cursor.baseline([{ id: 'r', text: texts[n - 1], final: false }]);
  cursor.take([{ id: 'r', text: texts[n], final: false }]);
}

describe(`a reply growing to ${STEPS} KB in 1 KB steps`, () => {
  bench('first step (0 → 1 KB)', () => step(1));
  bench('last step (199 → 200 KB)', () => step(STEPS));
  bench('whole growth, per step', () => {
    const cursor = new SpeechCursor();
    for (let n = 1; n <= STEPS; n++) cursor.take([{ id: 'r', text: texts[n], final: false }]);
  });
});
