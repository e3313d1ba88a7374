// The room's short-cut for plain lines: it must draw exactly what the Markdown
// renderer would, and take the short-cut for the lines a room is made of.
import { cleanup, render } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';

import { markdownComponents } from '../../messages/markdown/MarkdownRenderer';
import { markdownElements } from '../../messages/markdown/pipeline';
import { markdownWork, resetMarkdownWork } from '../../messages/markdown/work';
import { isPlainParagraph, MessageText, PLAIN_MAX_CHARS } from './MessageText';

afterEach(cleanup);

const rendered = (text: string) => renderToStaticMarkup(markdownElements(text, markdownComponents));
const paragraph = (text: string) => renderToStaticMarkup(<p>{text}</p>);

const cases: Array<[string, boolean]> = [
  ['Message 12: the launch plan needs a timeline, an owner for each step and a date we can keep.', true],
  ['Sounds good! See you at 3pm (UTC), right?', true],
  ['Ça marche — à demain 👋', true],
  ['a - b + c = d # e', true],
  ['"quoted" and \'single\'', true],
  ['2 things', false],
  ['1. first', false],
  ['# Heading', false],
  ['> quote', false],
  ['- item', false],
  ['+ item', false],
  ['* item', false],
  ['---', false],
  ['=== ', false],
  ['    indented code', false],
  [' leading space', false],
  ['trailing space ', false],
  ['two\nlines', false],
  ['some **bold**', false],
  ['some _em_', false],
  ['`code`', false],
  ['a [link](https://example.org)', false],
  ['see https://example.org', false],
  ['see www.example.org', false],
  ['mail ada@example.org', false],
  ['a <b>tag</b>', false],
  ['fish &amp; chips', false],
  ['escaped \\*', false],
  ['~~struck~~', false],
  ['a | b', false],
  ['', false],
  ['x'.repeat(PLAIN_MAX_CHARS + 1), false],
];

describe('plain lines of a room', () => {
  it.each(cases)('%j is plain: %s', (text, plain) => {
    expect(isPlainParagraph(text)).toBe(plain);
    // Whatever it says, a line it calls plain is one paragraph to the renderer too.
    if (plain) expect(rendered(text)).toBe(paragraph(text));
  });

  it('never calls a line plain that the renderer reads otherwise', () => {
    // Random lines of words and the characters Markdown gives meaning to.
    const alphabet = [
      'word',
      ' ',
      ' ',
      '.',
      ',',
      ':',
      '!',
      '?',
      '(',
      ')',
      '-',
      '+',
      '=',
      '#',
      '>',
      '<',
      '*',
      '_',
      '`',
      '[',
      ']',
      '~',
      '|',
      '&',
      '\\',
      '@',
      '/',
      '1',
      '2',
      "'",
      '"',
      '^',
      '$',
      '%',
      'é',
      '\t',
      '\n',
      'www.',
      'http://',
    ];
    let seed = 41;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    let plain = 0;
    for (let n = 0; n < 3000; n++) {
      let text = '';
      const parts = 1 + Math.floor(next() * 12);
      for (let i = 0; i < parts; i++) text += alphabet[Math.floor(next() * alphabet.length)];
      if (!isPlainParagraph(text)) continue;
      plain += 1;
      expect(rendered(text), JSON.stringify(text)).toBe(paragraph(text));
    }
    expect(plain).toBeGreaterThan(100);
  });

  it('draws a room of plain lines without parsing any, and the rest as Markdown', () => {
    resetMarkdownWork();
    const lines = Array.from({ length: 500 }, (_, i) => `Message ${i}: the launch plan needs a timeline.`);
    const { container } = render(
      <>
        {lines.map((t) => (
          <MessageText key={t} text={t} />
        ))}
      </>,
    );
    expect(markdownWork.blocksRendered).toBe(0);
    expect(container.querySelectorAll('[data-testid="markdown"] > p')).toHaveLength(500);
    cleanup();
    const { container: other } = render(<MessageText text="some **bold**" />);
    expect(other.querySelector('[data-testid="markdown"] p')).toBeNull();
    expect(other.querySelector('[data-testid="markdown"]')).not.toBeNull();
  });
});
