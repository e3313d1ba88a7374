import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { emptyFeed, feedView } from './transcriptFeed';
import { ROW_ESTIMATE, Timeline, type TimelineProps } from './Timeline';
import type { RoomMsg } from './timeline';
import { fake } from '../../test/fakeBridge';
import { standInFrames } from '../../lib/frames';
import { handFrames, nextFrame, type HandFrames } from '../../test/frames';
import { FakeResizeObserver } from '../../test/resizeObserver';

// Frames pass when the test says, unless a test has them come by themselves.
let frames: HandFrames;
beforeEach(() => {
  frames = handFrames();
  fake.reset();
  fake.otherwise(null);
});

const msg = (id: number): RoomMsg => ({ id, ts: 1_700_000_000 + id, role: 'agent', from_id: 'a', from_agent: 'Ada', text: `m${id}` });

/**
 * Frames that come by themselves, each one to three turns of the microtask
 * queue after it is asked for, as a seeded sequence says: between any two
 * steps of the page's work, in the same order on every run.
 */
function scatterFrames(seed: number) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2 ** 31) % 3;
  const asked = new Set<number>();
  let last = 0;
  standInFrames({
    request(run) {
      const id = ++last;
      asked.add(id);
      let hops = next() + 1;
      const hop = () => {
        if (!asked.has(id)) return;
        if (--hops > 0) return queueMicrotask(hop);
        asked.delete(id);
        run(id * 16);
      };
      queueMicrotask(hop);
      return id;
    },
    cancel: (id) => void asked.delete(id),
  });
}

/** A scroll box whose sizes the test sets. */
function box(el: HTMLElement, size: { height: number; client: number }) {
  let top = 0;
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => size.height });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => size.client });
  Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = v) });
  const scrollTo = vi.fn((o: ScrollToOptions) => (top = o.top ?? top));
  Object.defineProperty(el, 'scrollTo', { configurable: true, value: scrollTo });
  return scrollTo;
}

function props(extra: Partial<TimelineProps>): TimelineProps {
  return {
    title: 'Launch',
    messages: [],
    hasMore: false,
    loadingOlder: false,
    loadOlder: async () => false,
    unread: { firstKey: null, count: 0 },
    catchup: null,
    dismissCatchup: () => undefined,
    notices: [],
    feed: feedView(emptyFeed(), 'r1'),
    live: new Map(),
    speaker: null,
    bidding: null,
    roster: [],
    actions: { roster: [], selfId: '', openApp: () => undefined, notice: () => undefined },
    ...extra,
  };
}

afterEach(() => {
  cleanup();
  frames.restore();
  standInFrames(null);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('timeline scrolling', () => {
  it('an older page keeps the row under the top edge where it was, part-way through it', async () => {
    let finish: (v: boolean) => void = () => undefined;
    const loadOlder = vi.fn(() => new Promise<boolean>((r) => (finish = r)));
    const first = props({ messages: [], hasMore: true, loadOlder });
    const { rerender } = render(<Timeline {...first} />);
    const el = screen.getByTestId('room-timeline');
    laidOut(el, 200, 180);
    rerender(<Timeline {...first} messages={[msg(50), msg(51)]} />);
    expect(el.scrollTop).toBe(160);

    el.scrollTop = 20;
    fireEvent.scroll(el);
    await nextFrame();
    fireEvent.click(screen.getByRole('button', { name: 'Load earlier messages' }));
    rerender(<Timeline {...first} messages={[msg(46), msg(47), msg(48), msg(49), msg(50), msg(51)]} />);
    expect(rowTop(el, 'id:50')).toBe(-20);
    await act(async () => finish(true));
  });

  it('follows new messages only while the reader is near the end', async () => {
    const size = { height: 1000, client: 400 };
    const base = props({});
    const { rerender } = render(<Timeline {...base} />);
    const el = screen.getByTestId('room-timeline');
    const scrollTo = box(el, size);
    rerender(<Timeline {...base} messages={[msg(1)]} />);
    expect(scrollTo).not.toHaveBeenCalled();

    el.scrollTop = 450;
    fireEvent.scroll(el);
    await nextFrame();
    size.height = 1200;
    rerender(<Timeline {...base} messages={[msg(1), msg(2)]} />);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 1200, behavior: 'smooth' });

    el.scrollTop = 100;
    fireEvent.scroll(el);
    await nextFrame();
    size.height = 1400;
    rerender(<Timeline {...base} messages={[msg(1), msg(2), msg(3)]} />);
    expect(scrollTo).toHaveBeenCalledTimes(1);
  });

  it('reads "Loading earlier messages…" and refuses clicks while a load runs', () => {
    render(<Timeline {...props({ messages: [msg(1)], hasMore: true, loadingOlder: true })} />);
    const button = screen.getByRole('button', { name: 'Loading earlier messages…' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
  });
});

describe('timeline contents', () => {
  it('draws notices, live partials and the bidding card after the messages', () => {
    let feed = emptyFeed();
    feed = { ...feed, partials: new Map([['s:u', { key: 's:u', revision: 1, speaker: 'Paula', text: 'so we', ts: 1 }]]), notice: 'Some words were missed' };
    render(
      <Timeline
        {...props({
          messages: [msg(1)],
          notices: [{ key: '2:a', turnSeq: 2, speakerId: 'a', speakerDisplay: 'Ada', reason: 'errored' }],
          feed: feedView(feed, 'r1'),
          bidding: {
            candidates: [
              { id: 'a', display: 'Ada' },
              { id: 'b', display: null },
            ],
            waitS: 0,
            byHuman: false,
            startedAt: 0,
          },
        })}
      />,
    );
    expect(screen.getByText('Ada draft not posted. the Agent turn failed. See Decisions for the durable audit.')).toBeTruthy();
    const live = screen.getByRole('region', { name: 'Live transcription' });
    expect(live.textContent).toContain('Some words were missed');
    expect(live.textContent).toContain('Paula · Live · may change');
    expect(screen.getByText('Deciding who replies: Ada, b')).toBeTruthy();
  });

  it('puts the catch-up card under the unread divider; Got it removes it', () => {
    const dismiss = vi.fn();
    render(<Timeline {...props({ messages: [msg(1), msg(2)], unread: { firstKey: 'id:2', count: 1 }, catchup: ['Ada shipped it'], dismissCatchup: dismiss })} />);
    const card = screen.getByRole('region', { name: 'While you were away' });
    expect(card.textContent).toContain('Summary written by Corvane');
    expect(card.textContent).toContain('Ada shipped it');
    expect(screen.getByText('1 new since you left')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(dismiss).toHaveBeenCalled();
  });
});

/**
 * A scroll box laid out like the engine does: every drawn row `row` px (the
 * window estimates ROW_ESTIMATE until it measures), the spacers as tall as they say,
 * nothing else taking room; the box's top edge at 0. The browser clamps the
 * offset.
 */
function laidOut(el: HTMLElement, client = 720, row = ROW_ESTIMATE) {
  const px = (id: string) => parseFloat((el.querySelector(`[data-testid="${id}"]`) as HTMLElement | null)?.style.height || '0');
  const height = () => px('spacer-top') + px('spacer-bottom') + el.querySelectorAll('[data-row]').length * row;
  let top = 0;
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: height });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => client });
  Object.defineProperty(el, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(v, height() - client))) });
  Object.defineProperty(el, 'scrollTo', { configurable: true, value: (o: ScrollToOptions) => (el.scrollTop = o.top ?? top) });
  const rect = (y: number, h: number) => ({ top: y, bottom: y + h, left: 0, right: 0, x: 0, y, width: 0, height: h, toJSON: () => ({}) }) as DOMRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this === el) return rect(0, client);
    const key = (this as HTMLElement).dataset?.row;
    const index = key === undefined ? -1 : drawn(el).indexOf(key);
    return index < 0 ? rect(0, 0) : rect(px('spacer-top') + index * row - top, row);
  });
}

/** Where a drawn row's top edge is, from the box's top edge. */
const rowTop = (el: HTMLElement, key: string) => (el.querySelector(`[data-row="${key}"]`) as HTMLElement).getBoundingClientRect().top - el.getBoundingClientRect().top;

const drawn = (el: HTMLElement) => [...el.querySelectorAll('[data-row]')].map((r) => r.getAttribute('data-row'));
/** The row under the top of the viewport, by the layout above. */
const atTop = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('[data-row]')].find((r) => r.getBoundingClientRect().bottom > 0)?.dataset.row ?? '';
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => msg(from + i));

describe('a long room', () => {
  it('opens at its newest message with only the rows near the viewport in the DOM', async () => {
    const base = props({});
    const { rerender } = render(<Timeline {...base} />);
    const el = screen.getByTestId('room-timeline');
    laidOut(el);
    rerender(<Timeline {...base} messages={range(1, 2000)} />);
    const rows = drawn(el);
    expect(rows.length).toBeLessThan(30);
    expect(rows.at(-1)).toBe('id:2000');
    expect(el.scrollTop).toBe(el.scrollHeight - 720);
    // Scrolling to the middle draws the middle, still a handful of rows.
    el.scrollTop = 1000 * ROW_ESTIMATE;
    fireEvent.scroll(el);
    await nextFrame();
    expect(drawn(el).length).toBeLessThan(30);
    expect(atTop(el)).toBe('id:1001');
  });

  // Rows shorter than the estimate are what the engine draws for one-line messages. Each of
  // the many rows drawn on the way shows an agent's figure, which jsdom parses slowly, so this
  // long walk gets more than the usual time on a busy machine. A frame may also come between
  // any two steps of the page's work, before the rows it draws are measured: the scattered frames
  // come by themselves a few microtasks after they are asked for, in an order fixed by the seed.
  it.each([
    { row: 180, frames: 'steady' },
    { row: 60, frames: 'steady' },
    { row: 180, frames: 'scattered' },
    { row: 60, frames: 'scattered' },
  ])(
    'pages back to the oldest through Load earlier, each page keeping the reader’s row in place (rows of $row px, $frames frames)',
    async ({ row, frames: timing }) => {
      FakeResizeObserver.all = [];
      vi.stubGlobal('ResizeObserver', FakeResizeObserver);
      if (timing === 'scattered') scatterFrames(7);
      // What the engine draws after a change: the window's frames, each laid out and measured.
      const frames = async () => {
        for (let i = 0; i < 3; i++) {
          await act(async () => FakeResizeObserver.frame(row));
          await nextFrame();
        }
      };
      let messages = range(1801, 2000);
      let hasMore = true;
      let view: ReturnType<typeof render> | null = null;
      const draw = () => view!.rerender(<Timeline {...props({ messages, hasMore, loadOlder })} />);
      const loadOlder = vi.fn(async () => {
        const first = messages[0].id as number;
        messages = [...range(Math.max(1, first - 200), first - 1), ...messages];
        hasMore = first - 200 > 1;
        draw();
        return true;
      });
      view = render(<Timeline {...props({ messages: [], hasMore, loadOlder })} />);
      const el = screen.getByTestId('room-timeline');
      laidOut(el, 720, row);
      draw();
      await frames();
      let pages = 0;
      while (hasMore) {
        el.scrollTop = 0;
        fireEvent.scroll(el);
        await frames();
        const before = atTop(el);
        const offset = rowTop(el, before);
        await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Load earlier messages' })));
        await frames();
        expect(rowTop(el, before)).toBe(offset);
        // The viewport and the overscan on both sides, a few rows more.
        expect(drawn(el).length).toBeLessThan((720 + 2 * 800) / row + 4);
        pages += 1;
      }
      expect(pages).toBe(9);
      el.scrollTop = 0;
      fireEvent.scroll(el);
      await nextFrame();
      expect(drawn(el)[0]).toBe('id:1');
      expect(screen.queryByRole('button', { name: 'Load earlier messages' })).toBeNull();
    },
    60_000,
  );
});
