// Frames a test steps by hand, in place of the engine's: the page's paced work
// asks for a frame through lib/frames, and nothing runs until the test says a
// frame passes, so what one frame did can be counted on any machine.
import { act } from '@testing-library/react';

import { standInFrames, type FrameRun } from '../lib/frames';

export interface HandFrames {
  /** Frames asked for and not yet run. */
  pending(): number;
  /** One frame passes: runs what was asked before it; what that asks waits for the next. Returns how many ran. */
  step(): number;
  /** Gives the engine's frames back, dropping what is still asked for. */
  restore(): void;
}

let current: HandFrames | null = null;

/** Puts hand-stepped frames in place of the engine's, until `restore`; `nextFrame` steps them. */
export function handFrames(): HandFrames {
  current?.restore();
  let asked = new Map<number, FrameRun>();
  // The frame being run: a run may cancel one due later in it, as in the engine.
  let due = new Map<number, FrameRun>();
  let last = 0;
  let at = 0;
  standInFrames({
    request(run) {
      asked.set(++last, run);
      return last;
    },
    cancel(handle) {
      asked.delete(handle);
      due.delete(handle);
    },
  });
  const frames: HandFrames = {
    pending: () => asked.size,
    step() {
      at += 16;
      due = asked;
      asked = new Map();
      let ran = 0;
      for (const [handle, run] of due) {
        if (!due.delete(handle)) continue;
        ran += 1;
        run(at);
      }
      return ran;
    },
    restore() {
      asked.clear();
      if (current !== frames) return;
      current = null;
      standInFrames(null);
    },
  };
  current = frames;
  return frames;
}

/** Views read the scroll position once a frame: a test that scrolls lets one pass before it looks. */
export async function nextFrame(): Promise<void> {
  if (!current) throw new Error('nextFrame steps hand frames: put them in with handFrames() first');
  const frames = current;
  await act(async () => void frames.step());
}
