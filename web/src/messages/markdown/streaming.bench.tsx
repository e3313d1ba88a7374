// Streaming a 100 KB Markdown reply in 1 KB flushes against rendering the
// same text once. The split renderer re-renders only the growing last block,
// so the streamed total stays within a small factor of the single render;
// a whole-text re-render on every flush is the reference it must beat. A
// frame passes between flushes, as it does for a paced stream.
// Run: npx vitest bench --run src/chat/markdown/streaming.bench.tsx
import { act, cleanup, render } from '@testing-library/react';
import ReactMarkdown from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { bench, describe } from 'vitest';

import MarkdownRenderer, { forgetBlocks, nextSlice } from './MarkdownRenderer';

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

const TEXT = reply(100 * 1024);
const FLUSH = 1024;

/** Lets the page's frames pass until every block is parsed. */
function settle(container: HTMLElement): void {
  while (container.querySelector('[data-plain]')) act(() => nextSlice());
}

function stream(Renderer: (p: { text: string; live?: boolean }) => React.ReactNode) {
  forgetBlocks();
  const { rerender, container } = render(<Renderer text="" live />);
  for (let end = FLUSH; end < TEXT.length + FLUSH; end += FLUSH) {
    act(() => nextSlice());
    rerender(<Renderer text={TEXT.slice(0, end)} live />);
  }
  settle(container);
  cleanup();
}

function Whole({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={[remarkGfm]} rehypePlugins={[[rehypeHighlight, { detect: false }]]} skipHtml>
      {text}
    </ReactMarkdown>
  );
}

const once = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 };

describe('a streamed 100 KB Markdown reply', () => {
  bench(
    'rendered once, cold',
    () => {
      forgetBlocks();
      settle(render(<MarkdownRenderer text={TEXT} />).container);
      cleanup();
    },
    once,
  );

  bench(
    'finished reply rendered after its live turn',
    () => {
      forgetBlocks();
      settle(render(<MarkdownRenderer text={TEXT} live />).container);
      cleanup();
      settle(render(<MarkdownRenderer text={TEXT} />).container);
      cleanup();
    },
    once,
  );

  bench('streamed in 1 KB flushes, finished blocks kept', () => stream(MarkdownRenderer), { iterations: 2, time: 0, warmupIterations: 0, warmupTime: 0 });

  bench('streamed in 1 KB flushes, whole text re-rendered', () => stream(Whole), { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 });
});
