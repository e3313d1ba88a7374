// The renderer's work per chunk of a streaming reply, counted: it must not
// grow with the reply or with the conversation around it.
import { act, cleanup, fireEvent, render, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

afterEach(cleanup);

function reply(bytes: number): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      i % 3 === 0
        ? `## Step ${i}\n\nSome **bold** text, a [link](https://example.org/${i}) and \`code\`.\n\n`
        : i % 3 === 1
          ? `- item ${i}\n- item ${i + 1}\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`
          : `\`\`\`ts\nconst value${i} = ${i};\nfunction f${i}(x: number) { return x + value${i}; }\n\`\`\`\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

const CHUNK = 97;

interface PerChunk {
  highlighters: number;
  blocks: number;
  groups: number;
  chars: number;
}

async function fresh() {
  vi.resetModules();
  const work = await import('./work');
  const { default: MarkdownRenderer, nextSlice } = await import('./MarkdownRenderer');
  // A frame passes between chunks of a paced stream.
  const frame = () => act(() => nextSlice());
  return { work, MarkdownRenderer, frame };
}

/** Streams `text` in chunks, beside `others` finished messages, and returns the worst chunk's work. */
async function stream(text: string, others: string[]): Promise<PerChunk & { total: PerChunk }> {
  const { work, MarkdownRenderer, frame } = await fresh();
  const { markdownWork, resetMarkdownWork } = work;
  const View = ({ live }: { live: string }) => (
    <>
      {others.map((m, i) => (
        <MarkdownRenderer key={i} text={m} />
      ))}
      <MarkdownRenderer text={live} live />
    </>
  );
  const { rerender } = render(<View live="" />);
  // Frames pass until the finished messages are all parsed.
  for (let before = -1; before !== markdownWork.blocksRendered;) {
    before = markdownWork.blocksRendered;
    frame();
  }
  const worst = { highlighters: 0, blocks: 0, groups: 0, chars: 0 };
  const total = { highlighters: 0, blocks: 0, groups: 0, chars: 0 };
  for (let end = CHUNK; end < text.length + CHUNK; end += CHUNK) {
    frame();
    resetMarkdownWork();
    const highlighters = markdownWork.highlighters;
    rerender(<View live={text.slice(0, end)} />);
    const made = markdownWork.highlighters - highlighters;
    worst.highlighters = Math.max(worst.highlighters, made);
    worst.blocks = Math.max(worst.blocks, markdownWork.blocksRendered);
    worst.groups = Math.max(worst.groups, markdownWork.groupsRendered);
    worst.chars = Math.max(worst.chars, markdownWork.charsScanned);
    total.highlighters += made;
    total.blocks += markdownWork.blocksRendered;
    total.groups += markdownWork.groupsRendered;
    total.chars += markdownWork.charsScanned;
  }
  return { ...worst, total };
}

describe('work per chunk of a streaming reply', () => {
  it('stays the same for a long reply as for a short one', async () => {
    const short = await stream(reply(10 * 1024), []);
    const long = await stream(reply(50 * 1024), []);
    // One highlighter for the whole page, made at most once.
    expect(long.total.highlighters).toBeLessThanOrEqual(1);
    // A chunk renders the open block and the few short ones it finished, nothing older.
    expect(long.blocks).toBeLessThanOrEqual(4);
    expect(long.blocks).toBeLessThanOrEqual(short.blocks);
    // Only the groups that hold what changed are drawn again, not every group before them.
    expect(long.groups).toBeLessThanOrEqual(2);
    // Characters read per chunk: the chunk, the open block and the blocks it finished, never the reply.
    // (Later blocks are a little longer: their numbers have more digits.)
    expect(long.chars).toBeLessThanOrEqual(1.25 * short.chars);
    expect(long.chars).toBeLessThan(4 * 1024);
    // Over the whole stream, in proportion to its length.
    const longText = reply(50 * 1024).length;
    expect(long.total.chars).toBeLessThan(6 * longText);
  }, 300_000);

  it('stays the same beside a long conversation as beside none', async () => {
    const live = reply(8 * 1024);
    const alone = await stream(live, []);
    const earlier = (i: number) => Array.from({ length: 30 }, (_, j) => `Earlier paragraph ${i}.${j} with **bold** and \`code\`.`).join('\n\n');
    const beside = await stream(
      live,
      Array.from({ length: 40 }, (_, i) => earlier(i)),
    );
    expect(beside.blocks).toBe(alone.blocks);
    expect(beside.chars).toBe(alone.chars);
    expect(beside.total.blocks).toBe(alone.total.blocks);
  }, 300_000);

  it('renders the finished reply from the blocks its live turn parsed', async () => {
    const { work, MarkdownRenderer, frame } = await fresh();
    const text = reply(16 * 1024);
    const { rerender, unmount } = render(<MarkdownRenderer text="" live />);
    for (let end = CHUNK; end < text.length + CHUNK; end += CHUNK) {
      frame();
      rerender(<MarkdownRenderer text={text.slice(0, end)} live />);
    }
    frame();
    unmount();
    work.resetMarkdownWork();
    render(<MarkdownRenderer text={text} />);
    // Only the last block, open until the end, is parsed again.
    expect(work.markdownWork.blocksRendered).toBeLessThanOrEqual(1);
  }, 120_000);
});

describe('a long reply drawn at once', () => {
  it('reads its text once and measures only the blocks its first slice parses', async () => {
    const { work, MarkdownRenderer } = await fresh();
    const { SLICE_CHARS } = await import('./limits');
    const text = reply(200 * 1024);
    work.resetMarkdownWork();
    render(<MarkdownRenderer text={text} />);
    // The splitter reads the text once; the rest waits, unmeasured, for later slices.
    expect(work.markdownWork.charsScanned).toBeLessThan(text.length + 2 * SLICE_CHARS);
  }, 60_000);
});

describe('the highlighter', () => {
  it('is made once and takes in a language only when a block names it', async () => {
    const { work, MarkdownRenderer } = await fresh();
    expect(work.markdownWork.highlighters).toBe(0);
    for (let i = 0; i < 5; i++) render(<MarkdownRenderer text={`\`\`\`python\nx = ${i}\n\`\`\``} />);
    expect(work.markdownWork.highlighters).toBe(1);
    expect(work.markdownWork.languages).toBe(1);
    render(<MarkdownRenderer text={'```py\ny = 1\n```\n\n```klingon\nq\n```'} />);
    expect(work.markdownWork.languages).toBe(1);
    // HTML brings the languages it embeds: its style sheets and scripts.
    const { container } = render(<MarkdownRenderer text={'```html\n<style>p { color: red }</style><script>let a = 1;</script>\n```'} />);
    expect(work.markdownWork.languages).toBeGreaterThan(1);
    expect(container.querySelector('.hljs-attribute')?.textContent).toBe('color');
    expect(container.querySelector('.hljs-keyword')?.textContent).toBe('let');
    expect(work.markdownWork.highlighters).toBe(1);
  });
});

describe('a finished reply', () => {
  async function streamed(text: string) {
    const { work, frame } = await fresh();
    const { Markdown, HANDOVER_MS } = await import('./Markdown');
    // The live turn and the message row that replaces it sit in different places.
    // Neither: the turn has ended and its message row is not there yet.
    const Page = ({ live, done }: { live: string | null; done: string | null }) => (
      <StrictMode>
        {done === null && live !== null ? (
          <article data-testid="live">
            <Markdown text={live} live />
          </article>
        ) : null}
        {done === null ? null : (
          <section data-testid="row">
            <Markdown text={done} />
          </section>
        )}
      </StrictMode>
    );
    const view = render(<Page live={text.slice(0, CHUNK)} done={null} />);
    await waitFor(() => expect(view.container.querySelector('[data-testid="live"] p, [data-testid="live"] h2')).not.toBeNull());
    for (let end = 2 * CHUNK; end < text.length + CHUNK; end += CHUNK) {
      frame();
      view.rerender(<Page live={text.slice(0, end)} done={null} />);
    }
    frame();
    return { ...view, Page, work, HANDOVER_MS };
  }

  it('takes over what its live turn drew and draws again only its last blocks', async () => {
    const text = reply(16 * 1024);
    const { container, rerender, Page, work } = await streamed(text);
    const heading = container.querySelector('h2');
    const code = container.querySelector('pre code.hljs');
    work.resetMarkdownWork();
    rerender(<Page live="" done={`${text}Done.`} />);
    const row = container.querySelector('[data-testid="row"]')!;
    expect(row.querySelector('h2')).toBe(heading);
    expect(row.querySelector('pre code.hljs')).toBe(code);
    // The words still waiting when the turn ended close the open block and start another.
    expect(work.markdownWork.blocksRendered).toBeLessThanOrEqual(2);
    expect(row.textContent).toContain('Done.');
    expect(container.querySelector('[data-testid="live"]')).toBeNull();
    // What was taken over still answers the reader.
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    fireEvent.click(within(row as HTMLElement).getAllByRole('button', { name: 'Copy code' })[0]);
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(expect.stringContaining('const value2 = 2;')));
  }, 120_000);

  it('draws a text of its own when it does not carry the live one on', async () => {
    const text = reply(4 * 1024);
    const { container, rerender, Page } = await streamed(text);
    const heading = container.querySelector('h2');
    rerender(<Page live="" done={'## Something else\n\nentirely.'} />);
    const row = container.querySelector('[data-testid="row"]')!;
    await waitFor(() => expect(row.querySelector('h2')?.textContent).toBe('Something else'));
    expect(row.querySelector('h2')).not.toBe(heading);
    expect(row.textContent).not.toContain('Step 0');
  }, 60_000);

  it.each([
    ['is still taken over by a row that comes just in time', -1, true],
    ['is not kept for a row that comes too late', 0, false],
  ])(
    '%s',
    async (_case, late, kept) => {
      const text = reply(2 * 1024);
      const { container, rerender, Page, HANDOVER_MS } = await streamed(text);
      const heading = container.querySelector('h2');
      // The time-out for the left drawing is set on the fake clock, which the test moves.
      vi.useFakeTimers();
      try {
        rerender(<Page live={null} done={null} />);
        expect(heading?.isConnected).toBe(false);
        act(() => void vi.advanceTimersByTime(HANDOVER_MS + late));
      } finally {
        vi.useRealTimers();
      }
      rerender(<Page live={null} done={text} />);
      const row = container.querySelector('[data-testid="row"]')!;
      await waitFor(() => expect(row.querySelector('h2')?.textContent).toBe('Step 0'));
      expect(row.querySelector('h2') === heading).toBe(kept);
    },
    60_000,
  );
});
