import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { handFrames, nextFrame, type HandFrames } from '../test/frames';
import { Transcript } from './Transcript';

/** The transcript with its follow state held the way the chat view holds it, and shown. */
const NO_ROWS: string[] = [];
function Chat({ followKey, keys = NO_ROWS }: { followKey: string; keys?: string[] }) {
  const [follow, setFollow] = useState(true);
  return (
    <div data-testid="chat" data-follow={String(follow)}>
      <Transcript keys={keys} renderRow={(i) => <p>{keys[i]}</p>} followKey={followKey} loadingOlder={false} follow={follow} setFollow={setFollow} />
    </div>
  );
}

/** A scroll box whose sizes the test sets; the browser clamps the offset. */
function box(el: HTMLElement, size: { height: number; client: number }) {
  let top = 0;
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => size.height });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => size.client });
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (v: number) => (top = Math.max(0, Math.min(v, size.height - size.client))),
  });
}

async function scrollTo(el: HTMLElement, top: number) {
  el.scrollTop = top;
  fireEvent.scroll(el);
  await nextFrame();
}

// The scroll position is read a frame after the scroll, a frame the test lets pass.
let frames: HandFrames;
beforeEach(() => {
  frames = handFrames();
});
afterEach(() => {
  cleanup();
  frames.restore();
  vi.unstubAllGlobals();
});

describe('the transcript following the conversation', () => {
  it('leaves a reader who scrolls back near the end where they are', async () => {
    const { rerender } = render(<Chat followKey="a" />);
    const el = screen.getByTestId('transcript');
    const size = { height: 1000, client: 400 };
    box(el, size);
    await scrollTo(el, 100);
    // Within 80 px of the end: following again, but nothing moves under the
    // pointer, so a button pressed here is still there when it is released.
    await scrollTo(el, 540);
    expect(el.scrollTop).toBe(540);

    size.height = 1100;
    rerender(<Chat followKey="b" />);
    expect(el.scrollTop).toBe(700);
  });

  it.each([
    { name: 'a change pulls a following view to the end', top: 560, expected: 800 },
    { name: 'a change leaves a reader of history in place', top: 300, expected: 300 },
    { name: 'the end is 80 px or more away: not following', top: 520, expected: 520 },
  ])('$name', async ({ top, expected }) => {
    const { rerender } = render(<Chat followKey="a" />);
    const el = screen.getByTestId('transcript');
    const size = { height: 1000, client: 400 };
    box(el, size);
    await scrollTo(el, top);
    size.height = 1200;
    rerender(<Chat followKey="b" />);
    expect(el.scrollTop).toBe(expected);
  });

  it('keeps following when the reply grew before its own scroll to the end was reported', async () => {
    const { rerender } = render(<Chat followKey="a" />);
    const el = screen.getByTestId('transcript');
    const size = { height: 1000, client: 400 };
    box(el, size);
    rerender(<Chat followKey="b" />);
    expect(el.scrollTop).toBe(600);
    // The next chunk lands before the browser reports that scroll.
    size.height = 1300;
    fireEvent.scroll(el);
    await nextFrame();
    rerender(<Chat followKey="c" />);
    expect(el.scrollTop).toBe(900);
    // A reader who then scrolls up stops following.
    await scrollTo(el, 500);
    size.height = 1500;
    rerender(<Chat followKey="d" />);
    expect(el.scrollTop).toBe(500);
  });

  it('keeps following when a row measured at the end grew again before the scroll it made was reported', async () => {
    // One observer for the list: the test reports the row's sizes itself.
    let report: ((entries: ResizeObserverEntry[]) => void) | null = null;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: (entries: ResizeObserverEntry[]) => void) {
          report = callback;
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    const { rerender } = render(<Chat keys={['reply']} followKey="a" />);
    const el = screen.getByTestId('transcript');
    const size = { height: 1000, client: 400 };
    box(el, size);
    rerender(<Chat keys={['reply']} followKey="b" />);
    expect(el.scrollTop).toBe(600);
    // Parts of the long reply are laid out as they come near: the row grows,
    // the list keeps itself at the end, and the row grows again before that
    // scroll is reported.
    const row = el.querySelector('[data-row="reply"]') as HTMLElement;
    size.height = 1600;
    act(() => report?.([{ target: row, contentRect: { height: 1500 } } as unknown as ResizeObserverEntry]));
    expect(el.scrollTop).toBe(1200);
    size.height = 1900;
    fireEvent.scroll(el);
    await nextFrame();
    expect(screen.getByTestId('chat').dataset.follow).toBe('true');
    act(() => report?.([{ target: row, contentRect: { height: 1800 } } as unknown as ResizeObserverEntry]));
    expect(el.scrollTop).toBe(1500);
    rerender(<Chat keys={['reply']} followKey="c" />);
    expect(el.scrollTop).toBe(1500);
  });
});
