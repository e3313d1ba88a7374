import { renderToStaticMarkup } from 'react-dom/server';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { markdownComponents } from './MarkdownRenderer';
import { markdownElements } from './pipeline';
import { plainBlockTree } from './plainBlock';

const reference = (block: string) =>
  renderToStaticMarkup(
    <ReactMarkdown remarkPlugins={[remarkGfm]} components={markdownComponents as Components} skipHtml>
      {block}
    </ReactMarkdown>,
  );
const ours = (block: string) => renderToStaticMarkup(markdownElements(block, markdownComponents));

describe('a block of plain text', () => {
  const PLAIN = [
    'Message 12: the launch plan needs a timeline, an owner for each step and a date we can keep.',
    'Two lines\nof one paragraph, with a well-known hyphen and 50% (or so) of it/them?',
    '## Stage 3 of the plan',
    '# Title: 2024 review!',
    'That is the whole plan, lastmark7x.',
    'Цена $5, «кавычки» — и многоточие…',
    'مرحبا بالعالم، كيف حالك؟',
    'Ünïcödé naïve café’s “quotes” – dashes',
    '2024 was a year\n10 things happened',
  ];
  it.each(PLAIN)('%j stands as the parser would make it, without the parser', (block) => {
    expect(plainBlockTree(block)).not.toBeNull();
    expect(ours(block)).toBe(reference(block));
  });

  // Each of these means something to Markdown, or may: they go to the parser.
  const MARKED = [
    '- a list item',
    '1. first',
    '3) third',
    'a line\n- and a list',
    'Setext title\n---',
    'Setext title\n===',
    'hard break  \nnext line',
    'trailing space ',
    '    indented code',
    'a\n  continued with spaces',
    'see www.example.org now',
    'see https://example.org now',
    'write to someone@example.org',
    'a &amp; b',
    'a < b > c',
    '**bold** and _under_ and ~strike~ and `code`',
    '[link](x) and ![img](y)',
    'back\\slash',
    'a | b',
    '# heading #',
    '#nospace',
    '#  two spaces',
    '####### seven',
    '+ plus item',
    'tab\there',
  ];
  it.each(MARKED)('%j goes to the parser', (block) => {
    expect(plainBlockTree(block)).toBeNull();
    expect(ours(block)).toBe(reference(block));
  });

  // Texts made of the characters that matter at random: whenever one is
  // taken as plain, it must render exactly as the parser renders it.
  it('never differs from the parser on texts it takes as plain', () => {
    // Mostly what may pass, so that many do; the rest must be turned away.
    const alphabet = ['a', 'Z', 'w', '1', '9', ' ', ' ', ' ', '\n', '-', '-', '.', '.', ')', '(', '#', '#', '/', ':', 'é', '’', '!', '$', '%', "'", '?', ',', '=', '*', '&', '@', '\t'];
    let seed = 0x2545f491;
    const next = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) / (1 << 24);
    let taken = 0;
    for (let n = 0; n < 20000; n++) {
      const length = 1 + Math.floor(next() * 12);
      let block = '';
      for (let i = 0; i < length; i++) block += alphabet[Math.floor(next() * alphabet.length)];
      if (block.trim() === '' || block.includes('\n\n')) continue;
      if (!plainBlockTree(block)) continue;
      taken++;
      expect(ours(block), JSON.stringify(block)).toBe(reference(block));
    }
    expect(taken).toBeGreaterThan(2000);
  });
});
