// The page's one way to ask for the next frame. Work that is paced a frame at
// a time asks here rather than of the window, so a test can put in frames it
// steps by hand and count what one frame did, however busy the machine is.

export type FrameRun = (at: number) => void;

export interface FrameSource {
  /** Runs `run` once, before the next paint; the handle cancels it. */
  request(run: FrameRun): number;
  cancel(handle: number): void;
}

/** The engine's own frames; null where there are none (a test run without a window). */
function engineFrames(): FrameSource | null {
  if (typeof requestAnimationFrame !== 'function') return null;
  return { request: (run) => requestAnimationFrame(run), cancel: (handle) => cancelAnimationFrame(handle) };
}

let stood: FrameSource | null = null;

/** Where frames come from now; null when nothing paints. */
export function frames(): FrameSource | null {
  return stood ?? engineFrames();
}

/** Puts `source` in place of the engine's frames; null gives them back. For tests. */
export function standInFrames(source: FrameSource | null): void {
  stood = source;
}
