import { act, cleanup, render } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { handFrames, type HandFrames } from '../../test/frames';
import { FRAME_CHARS, QUIET_MS, TextFinished } from './layOutLater';
import MarkdownRenderer from './MarkdownRenderer';
import { PlainText } from './plainText';

// One fake clock for the whole file: the background layout keeps the moment
// the page is next quiet across texts, so the clock must not go back.
beforeAll(() => vi.useFakeTimers());
afterAll(() => vi.useRealTimers());

let frames: HandFrames;
beforeEach(() => {
  frames = handFrames();
});
afterEach(() => {
  cleanup();
  // What the last text left waiting runs out, so the next test starts with nothing asked.
  for (let i = 0; i < 100 && (vi.getTimerCount() > 0 || frames.pending() > 0); i++) {
    vi.runOnlyPendingTimers();
    frames.step();
  }
  expect([vi.getTimerCount(), frames.pending()]).toEqual([0, 0]);
  frames.restore();
});

// Lines of 80 characters: about 50 to a piece of the plain text.
const lines = (n: number) => Array.from({ length: n }, (_, i) => `${String(i).padStart(6, '0')} ${'x'.repeat(72)}`).join('\n') + '\n';
const standing = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('span.block, .md-group')].map((e) => e.style.contentVisibility === 'auto');
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
/** One frame passes; how many frames had been asked for. */
const frame = () => {
  let ran = 0;
  act(() => void (ran = frames.step()));
  return ran;
};

describe('finished text laid out in the background', () => {
  it('lets go of the stand-ins a batch a frame, the end first, once the page is quiet', () => {
    const text = lines(2000); // 160,000 characters, five batches
    const { container } = render(<PlainText text={text} />);
    const first = standing(container);
    expect(first.length).toBeGreaterThan(30);
    // Every piece ends a line, so every piece stands in.
    expect(first.every(Boolean)).toBe(true);

    // A text just drawn is painted first: no frame is asked until the page has been quiet.
    wait(QUIET_MS - 1);
    expect([frame(), standing(container).every(Boolean)]).toEqual([0, true]);
    wait(1);
    expect(standing(container).every(Boolean)).toBe(true);

    expect(frame()).toBe(1);
    const batch = standing(container);
    const released = batch.filter((s) => !s).length;
    // One frame's batch, taken from the end.
    expect(released).toBeGreaterThan(0);
    expect(released).toBeLessThan(batch.length);
    expect(released * 4096).toBeLessThanOrEqual(FRAME_CHARS + 4096);
    expect(batch.slice(-released).every((s) => !s)).toBe(true);
    expect(batch[0]).toBe(true);

    // The next batches go a frame each, still from the end, with no wait between.
    const frameCount = Math.ceil(batch.length / released);
    for (let n = 2; n <= frameCount; n++) {
      expect(frame()).toBe(1);
      const now = standing(container);
      const out = now.filter((s) => !s).length;
      expect(out).toBe(Math.min(n * released, now.length));
      expect(now.slice(-out).every((s) => !s)).toBe(true);
    }
    expect(standing(container).every((s) => !s)).toBe(true);
    expect([frames.pending(), vi.getTimerCount()]).toEqual([0, 0]);
  });

  it('keeps a live text standing in and lays it out once it is finished', () => {
    const text = lines(400);
    const { container, rerender } = render(
      <TextFinished.Provider value={false}>
        <PlainText text={text} />
      </TextFinished.Provider>,
    );
    wait(QUIET_MS + 150);
    expect([frame(), vi.getTimerCount()]).toEqual([0, 0]);
    expect(standing(container).every(Boolean)).toBe(true);

    rerender(
      <TextFinished.Provider value={true}>
        <PlainText text={text} />
      </TextFinished.Provider>,
    );
    wait(QUIET_MS);
    frame();
    expect(standing(container).every((s) => !s)).toBe(true);
  });

  it('waits while the reader scrolls', () => {
    const { container } = render(<PlainText text={lines(400)} />);
    for (let i = 0; i < 8; i++) {
      document.dispatchEvent(new Event('scroll'));
      wait(QUIET_MS / 2);
      frame();
    }
    expect(standing(container).every(Boolean)).toBe(true);
    // Quiet for a moment short of QUIET_MS since the last scroll: still waiting.
    wait(QUIET_MS / 2 - 1);
    frame();
    expect(standing(container).every(Boolean)).toBe(true);
    wait(1);
    frame();
    expect(standing(container).every((s) => !s)).toBe(true);
  });

  it('does the same for the groups of a long reply, from the renderer', () => {
    const reply = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} of a long reply, with words enough to wrap a line or two.`).join('\n\n');
    const { container, rerender } = render(<MarkdownRenderer text={reply} live />);
    wait(QUIET_MS + 150);
    frame();
    const groups = () => [...container.querySelectorAll<HTMLElement>('.md-group')];
    expect(groups().length).toBeGreaterThan(2);
    expect(groups().every((g) => g.style.contentVisibility === 'auto')).toBe(true);

    rerender(<MarkdownRenderer text={reply} />);
    // The finished text is parsed a slice a frame; its groups wait until then and a quiet moment after.
    for (let i = 0; i < 20 && frames.pending() > 0; i++) frame();
    expect(frames.pending()).toBe(0);
    expect(groups().every((g) => g.style.contentVisibility === 'auto')).toBe(true);
    wait(QUIET_MS - 1);
    frame();
    expect(groups().every((g) => g.style.contentVisibility === 'auto')).toBe(true);
    wait(1);
    frame();
    expect(groups().every((g) => g.style.contentVisibility === '')).toBe(true);
  });
});
