import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { handFrames } from '../../test/frames';
import { BlockSplitter, splitBlocks } from './blocks';
import { BLOCK_COST_CHARS, MAX_BLOCK_CHARS, MAX_BLOCK_MARKS, MAX_CODE_BLOCK_CHARS, MAX_LIVE_BLOCK_CHARS, MAX_NESTING, SLICE_CHARS, blockFits } from './limits';
import MarkdownRenderer, { forgetBlocks, MAX_MESSAGE_BLOCKS, markdownComponents, nextSlice } from './MarkdownRenderer';
import { markdownWork, resetMarkdownWork } from './work';
import { eventually } from '../../test/eventually';

// Each case starts with a frame's parsing allowance of its own.
beforeEach(() => nextSlice());
afterEach(cleanup);

// Ordinary Markdown, as agents write it.
const ORDINARY = [
  '# Title\n\nA paragraph with **bold**, *emphasis*, `code`, ~~gone~~ and a [link](https://example.org/a).',
  '- one\n- two\n  - nested\n    - deeper\n\n1. first\n2. second\n\n- [x] done\n- [ ] open',
  '> quoted\n> > twice\n\nafter',
  '| a | b |\n|:--|--:|\n| **1** | `2` |\n| x | y |',
  '```python\ndef f(x):\n    return x * 2  # twice\n```',
  '```py\nimport os\n```\n\n```sh\necho "$HOME"\n```\n\n```text\nplain words\n```',
  '```html\n<style>p { color: red; }</style>\n<script>let a = 1;</script>\n<p class="x">hi</p>\n```',
  '```ts\nconst a: number = 1;\n```\n\n```JavaScript\nlet b = 2;\n```\n\n```klingon\nqapla\n```\n\n```nohighlight\nx = 1\n```',
  '```\nno language\n```\n\n    indented code\n\ntext',
  'www.example.org and https://example.org/x and someone@example.org',
  '![img](https://x.org/a.png) ![rel](a.png)\n\n---\n\nText &amp; entities &copy; <b>raw</b> <!-- comment -->',
  'Footnote[^1].\n\n[^1]: The note.',
  'Line one  \nline two\\\nline three',
  '~~~diff\n- old\n+ new\n~~~\n\n```json\n{"a": [1, 2]}\n```\n\n```yaml\nkey: value\n```',
  '```cpp\n#include <vector>\nint main() { return 0; }\n```\n\n```rust\nfn main() {}\n```\n\n```go\nfunc main() {}\n```\n\n```sql\nSELECT 1;\n```',
  '```php\n<?php echo 1; ?>\n```\n\n```xml\n<a b="c"/>\n```\n\n```css\na { b: c }\n```\n\n```markdown\n# h\n```',
];

function Reference({ text }: { text: string }) {
  return splitBlocks(text).map((block, i) => (
    <ReactMarkdown key={i} remarkPlugins={[remarkGfm]} rehypePlugins={[[rehypeHighlight, { detect: false }]]} components={markdownComponents as Components} skipHtml>
      {block}
    </ReactMarkdown>
  ));
}

describe('ordinary Markdown renders as react-markdown with rehype-highlight renders it', () => {
  it.each(ORDINARY)('%j', (text) => {
    const expected = render(<Reference text={text} />).container.innerHTML;
    cleanup();
    const actual = render(<MarkdownRenderer text={text} />).container.innerHTML;
    expect(actual).toBe(expected);
    expect(actual).not.toContain('data-plain');
  });
});

describe('the block splitter', () => {
  const TEXTS = [...ORDINARY, ORDINARY.join('\n\n'), '- a\n\n- b\n\nc\n\n```\nx\n\ny\n```\n\nz', '````\n```\n````\n\nq', 'a\n\u00a0\nb', 'a\r\n\r\nb'];

  it.each(TEXTS)('reading %j one piece at a time gives the blocks of each prefix', (text) => {
    for (const step of [1, 3, 17]) {
      const splitter = new BlockSplitter();
      for (let end = 0; end <= text.length; end = end === text.length ? end + 1 : Math.min(text.length, end + step)) {
        const { finished, count, open } = splitter.split(text.slice(0, end));
        expect([...finished.slice(0, count), ...open]).toEqual(splitBlocks(text.slice(0, end)));
      }
    }
  });

  it('starts over when the text is replaced rather than grown', () => {
    const splitter = new BlockSplitter();
    splitter.split('a\n\nb\n\nc');
    const { finished, count, open } = splitter.split('x\n\ny');
    expect([...finished.slice(0, count), ...open]).toEqual(['x\n', 'y']);
  });

  it('keeps finished blocks as the same strings while the text grows', () => {
    const splitter = new BlockSplitter();
    const first = splitter.split('a\n\nb\n\nc');
    const kept = first.finished.slice(0, first.count);
    const next = splitter.split('a\n\nb\n\nc more\n\nd');
    expect(next.finished.slice(0, kept.length).every((b, i) => b === kept[i])).toBe(true);
  });

  it('reads a long unfinished line once, however many times it grows', () => {
    const splitter = new BlockSplitter();
    resetMarkdownWork();
    let text = '';
    for (let i = 0; i < 2000; i++) splitter.split((text += '     '));
    expect(markdownWork.charsScanned).toBeLessThanOrEqual(text.length + 2000);
  });
});

const repeat = (s: string, n: number) => s.repeat(n);

// Inputs that made the parser freeze the window for minutes.
const HOSTILE: Array<[string, () => string]> = [
  ['20 KB of "- " nested 10,000 deep', () => repeat('- ', 10_000) + 'x'],
  ['10,000 "> "', () => repeat('> ', 10_000) + 'x'],
  ['50,000 "[" then "]"', () => repeat('[', 50_000) + 'x' + repeat(']', 50_000)],
  ['"*a " … " a*" over 60 KB', () => repeat('*a ', 10_000) + repeat(' a*', 10_000)],
  ['"*a_ " left open of one kind, closed of the other', () => repeat('*a_ ', 2_000)],
  ['a list nested by indentation', () => Array.from({ length: 200 }, (_, i) => `${' '.repeat(2 * i)}- x`).join('\n')],
  ['a 10 MB table', () => '| a | b |\n|---|---|\n' + repeat('| 1 | 2 |\n', 1_000_000)],
  ['5 MB of short words', () => repeat('ab ', 1_700_000)],
  ['a paragraph of 2,000 links', () => repeat('[a](b) ', 2_000)],
];

describe('hostile Markdown renders as plain text in bounded work', () => {
  it.each(HOSTILE)(
    '%s',
    (_name, make) => {
      const text = make();
      resetMarkdownWork();
      const { container } = render(<MarkdownRenderer text={text} />);
      const plain = container.querySelectorAll('[data-plain]');
      expect(plain.length).toBeGreaterThan(0);
      // All of it is still there to select and copy.
      expect(container.textContent).toBe(text);
      expect(markdownWork.blocksRendered).toBe(0);
      // Each character is read a bounded number of times: by the splitter and once by the measure at most.
      expect(markdownWork.charsScanned).toBeLessThanOrEqual(2 * text.length + 2);
    },
    60_000,
  );

  it.each([
    ['nesting', `${repeat('> ', MAX_NESTING)}x`, `${repeat('> ', MAX_NESTING + 1)}x`],
    ['brackets', `${repeat('[', MAX_NESTING)}x${repeat(']', MAX_NESTING)}`, `${repeat('[', MAX_NESTING + 1)}x${repeat(']', MAX_NESTING + 1)}`],
    ['open emphasis', `${repeat('*a ', MAX_NESTING)}end`, `${repeat('*a ', MAX_NESTING + 1)}end`],
    ['size', 'a'.repeat(MAX_BLOCK_CHARS), 'a'.repeat(MAX_BLOCK_CHARS + 1)],
    ['marks', repeat('`a` ', MAX_BLOCK_MARKS / 2), repeat('`a` ', MAX_BLOCK_MARKS / 2 + 1)],
    ['code size', '```\n' + 'a'.repeat(MAX_CODE_BLOCK_CHARS - 8) + '\n```', '```\n' + 'a'.repeat(MAX_CODE_BLOCK_CHARS) + '\n```'],
  ])('%s: at the bound it is Markdown, one past it plain', (_name, at, past) => {
    expect(blockFits(at)).toBe(true);
    expect(blockFits(past)).toBe(false);
  });

  it('ordinary blocks fit', () => {
    for (const text of ORDINARY) for (const block of splitBlocks(text)) expect(blockFits(block)).toBe(true);
    expect(blockFits('snake_case_name and __init__ and 2 * 3 * 4 and a*b*c')).toBe(true);
  });

  it('a message of countless small blocks draws a bounded number of them; the rest shows plain', () => {
    const text = Array.from({ length: MAX_MESSAGE_BLOCKS * 3 }, (_, i) => `word ${i}\n\n`).join('');
    act(() => nextSlice());
    resetMarkdownWork();
    const { container } = render(<MarkdownRenderer text={text} />);
    // One slice parses only what its allowance pays for, each block at its fixed cost at least.
    expect(markdownWork.blocksRendered).toBeLessThanOrEqual(Math.ceil(SLICE_CHARS / BLOCK_COST_CHARS));
    expect(markdownWork.blocksRendered).toBeGreaterThan(0);
    // Past the drawn blocks, the rest of the message is one plain text.
    const rest = [...container.querySelectorAll(':scope > [data-plain]')].pop();
    expect(rest?.textContent?.startsWith(`word ${MAX_MESSAGE_BLOCKS}\n`)).toBe(true);
    // A text of several groups draws each in a box of its own: its blocks,
    // or one plain text while none of them is parsed yet.
    const groups = [...container.children].filter((el) => el.classList.contains('md-group'));
    expect(groups.length).toBe(MAX_MESSAGE_BLOCKS / 32);
    for (const group of groups) expect([1, 32]).toContain(group.children.length);
    expect(container.children.length).toBe(groups.length + 1);
    expect(container.textContent?.replace(/\s/g, '')).toBe(text.replace(/\s/g, ''));
  }, 300_000);

  it('makes a few elements per group of blocks it cannot parse yet, however long the text', () => {
    const elements = (groups: number) => {
      const text = Array.from({ length: groups * 32 }, (_, i) => `Point ${i} of the plan, with **one** mark.\n\n`).join('');
      act(() => nextSlice());
      const { container, unmount } = render(<MarkdownRenderer text={text} />);
      const made = container.querySelectorAll('*').length;
      expect(container.textContent?.replace(/[\s*]/g, '')).toBe(text.replace(/[\s*]/g, ''));
      unmount();
      forgetBlocks();
      return made;
    };
    // Blocks drawn one by one would make at least two elements each, 64 a group.
    expect(elements(40) - elements(20)).toBeLessThanOrEqual(20 * 4);
  });

  it('parses past the allowance in later slices, showing plain text meanwhile', () => {
    const block = (i: number) => `${i} ${'Some words here. '.repeat(400)}\n\n`;
    const text = Array.from({ length: Math.ceil((3 * SLICE_CHARS) / block(0).length) }, (_, i) => block(i)).join('');
    const frames = handFrames();
    try {
      act(() => nextSlice());
      const { container } = render(<MarkdownRenderer text={text} />);
      const plain = () => container.querySelectorAll('[data-plain]').length;
      expect(plain()).toBeGreaterThan(0);
      // The page asks for the next slice itself: one frame passes and parses more.
      let before = plain();
      expect(frames.pending()).toBe(1);
      act(() => void frames.step());
      expect(plain()).toBeLessThan(before);
      // Each frame after parses more, until nothing is left plain.
      for (let i = 0; i < 20 && plain() > 0; i++) {
        before = plain();
        act(() => void frames.step());
        expect(plain()).toBeLessThan(before);
      }
      expect(plain()).toBe(0);
      // Then the page stops asking for frames.
      act(() => void frames.step());
      expect(frames.pending()).toBe(0);
      expect(container.querySelectorAll('p').length).toBe(splitBlocks(text).length);
    } finally {
      frames.restore();
    }
  });
});

describe('a code block past the bounds', () => {
  it('shows as an unhighlighted code block whose copy button copies the code', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const code = 'x = 1\n'.repeat(Math.ceil(MAX_CODE_BLOCK_CHARS / 6));
    const { container } = render(<MarkdownRenderer text={`\`\`\`python\n${code}\`\`\`\n`} />);
    const block = container.querySelector('pre code[data-plain]');
    expect(block?.textContent).toBe(code);
    expect(block?.querySelector('.hljs-number')).toBeNull();
    // It wraps: as a sideways scroller it would be a scroller as tall as itself.
    expect(block?.parentElement?.className).toMatch(/\bwhitespace-pre-wrap\b/);
    expect(block?.parentElement?.className).not.toMatch(/overflow-x-auto/);
    fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await eventually(() => expect(writeText).toHaveBeenCalledWith(code.replace(/\n$/, '')));
  });
});

describe('a live reply', () => {
  it('shows its open block plain while it is past the live bound, and as Markdown once finished', () => {
    const code = '```ts\n' + 'const a = 1;\n'.repeat(Math.ceil(MAX_LIVE_BLOCK_CHARS / 13) + 1);
    const { container, rerender } = render(<MarkdownRenderer text={code} live />);
    expect(container.querySelector('[data-plain]')).not.toBeNull();
    rerender(<MarkdownRenderer text={`${code}\`\`\`\n\nafter`} live />);
    expect(container.querySelector('[data-plain]')).toBeNull();
    expect(container.querySelector('code.hljs .hljs-keyword')).not.toBeNull();
  });

  it('keeps the elements of a block that finishes: a long code block is not drawn anew at its closing fence', () => {
    const code = 'x = 1\n'.repeat(Math.ceil(MAX_CODE_BLOCK_CHARS / 6));
    const opened = `intro\n\nbeing written\n\n\`\`\`python\n${code}`;
    const { container, rerender } = render(<MarkdownRenderer text={'intro\n\nbeing written'} live />);
    const [, paragraph] = container.querySelectorAll('p');
    rerender(<MarkdownRenderer text={opened} live />);
    expect(container.querySelectorAll('p')[1]).toBe(paragraph);
    const pre = container.querySelector('pre');
    const pieces = [...container.querySelectorAll('pre code[data-plain] > span')];
    expect(pieces.length).toBeGreaterThan(1);
    for (const [text, live] of [
      [`${opened}\`\`\`\n\nafter`, true],
      [`${opened}\`\`\`\n\nafter`, false],
    ] as const) {
      rerender(<MarkdownRenderer text={text} live={live} />);
      expect(container.querySelector('pre')).toBe(pre);
      const now = [...container.querySelectorAll('pre code[data-plain] > span')];
      expect(now.length).toBe(pieces.length);
      now.forEach((piece, i) => expect(piece).toBe(pieces[i]));
      expect(container.querySelectorAll('p')[1]).toBe(paragraph);
    }
    expect(container.textContent).toContain('after');
  });
});
