import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { FRAME_CHARS, QUIET_MS, TextFinished } from './layOutLater';
import MarkdownRenderer, { PlainText } from './MarkdownRenderer';

afterEach(cleanup);

// Lines of 80 characters: about 50 to a piece of the plain text.
const lines = (n: number) => Array.from({ length: n }, (_, i) => `${String(i).padStart(6, '0')} ${'x'.repeat(72)}`).join('\n') + '\n';
const standing = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('span.block, .md-group')].map((e) => e.style.contentVisibility === 'auto');
const sleep = (ms: number) => act(() => new Promise<void>((done) => setTimeout(done, ms)));

describe('finished text laid out in the background', () => {
  it('lets go of the stand-ins a batch a frame, the end first, once the page is quiet', async () => {
    const text = lines(2000); // 160,000 characters, five batches
    const { container } = render(<PlainText text={text} />);
    const first = standing(container);
    expect(first.length).toBeGreaterThan(30);
    // Every piece ends a line, so every piece stands in.
    expect(first.every(Boolean)).toBe(true);

    await waitFor(() => expect(standing(container).some((s) => !s)).toBe(true), { timeout: 2000 });
    const batch = standing(container);
    const released = batch.filter((s) => !s).length;
    // One frame's batch, taken from the end.
    expect(released).toBeLessThan(batch.length);
    expect(released * 4096).toBeLessThanOrEqual(FRAME_CHARS + 4096);
    expect(batch.slice(-released).every((s) => !s)).toBe(true);
    expect(batch[0]).toBe(true);

    await waitFor(() => expect(standing(container).every((s) => !s)).toBe(true), { timeout: 3000 });
  });

  it('keeps a live text standing in and lays it out once it is finished', async () => {
    const text = lines(400);
    const { container, rerender } = render(
      <TextFinished.Provider value={false}>
        <PlainText text={text} />
      </TextFinished.Provider>,
    );
    await sleep(QUIET_MS + 150);
    expect(standing(container).every(Boolean)).toBe(true);

    rerender(
      <TextFinished.Provider value={true}>
        <PlainText text={text} />
      </TextFinished.Provider>,
    );
    await waitFor(() => expect(standing(container).every((s) => !s)).toBe(true), { timeout: 2000 });
  });

  it('waits while the reader scrolls', async () => {
    const { container } = render(<PlainText text={lines(400)} />);
    for (let i = 0; i < 8; i++) {
      document.dispatchEvent(new Event('scroll'));
      await sleep(QUIET_MS / 2);
    }
    expect(standing(container).every(Boolean)).toBe(true);
    await waitFor(() => expect(standing(container).every((s) => !s)).toBe(true), { timeout: 2000 });
  });

  it('does the same for the groups of a long reply, from the renderer', async () => {
    const reply = Array.from({ length: 120 }, (_, i) => `Paragraph ${i} of a long reply, with words enough to wrap a line or two.`).join('\n\n');
    const { container, rerender } = render(<MarkdownRenderer text={reply} live />);
    await sleep(QUIET_MS + 150);
    const groups = () => [...container.querySelectorAll<HTMLElement>('.md-group')];
    expect(groups().length).toBeGreaterThan(2);
    expect(groups().every((g) => g.style.contentVisibility === 'auto')).toBe(true);

    rerender(<MarkdownRenderer text={reply} />);
    await waitFor(() => expect(groups().every((g) => g.style.contentVisibility === '')).toBe(true), { timeout: 2000 });
  });
});
