import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { fake, invoke } from '../../test/fakeBridge';
import { absoluteImageSource, openableUrl } from '../links';
import { splitBlocks } from './blocks';
import MarkdownRenderer, { nextSlice } from './MarkdownRenderer';
import { eventually } from '../../test/eventually';

beforeEach(() => {
  // Each case starts with a frame's parsing allowance of its own.
  nextSlice();
  fake.reset();
  fake.otherwise(null);
});
afterEach(cleanup);

describe('link schemes', () => {
  it.each([
    ['https://example.org/a?b', 'https://example.org/a?b'],
    ['http://example.org', 'http://example.org/'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['data:text/html,<b>x</b>', null],
    ['ipc://localhost/disconnect', null],
    ['app://localhost/', null],
    ['/relative/path', null],
    ['', null],
  ])('%s opens as %s', (href, expected) => {
    expect(openableUrl(href)).toBe(expected);
  });

  it.each([
    ['https://x.org/a.png', true],
    ['//cdn.example.org/a.png', true],
    ['c+d.e-f:thing', true],
    ['images/a.png', false],
    ['./a.png', false],
    ['/a.png', false],
    ['1http://x', false],
  ])('image source %s is absolute: %s', (src, expected) => {
    expect(absoluteImageSource(src)).toBe(expected);
  });
});

describe('blocks', () => {
  it.each([
    ['one', ['one']],
    ['a\n\nb', ['a\n', 'b']],
    ['```\na\n\nb\n```\n\nc', ['```\na\n\nb\n```\n', 'c']],
    ['- a\n\n- b\n\nc', ['- a\n\n- b\n', 'c']],
    ['para\n\n    indented code\n\nnext', ['para\n\n    indented code\n', 'next']],
  ])('%j splits as %j', (text, blocks) => {
    expect(splitBlocks(text)).toEqual(blocks);
  });
});

// Hostile agent text: every row must render inert.
const HOSTILE = [
  '<script>window.__pwned = 1</script>',
  '<img src="https://x.org/a.png" onerror="window.__pwned = 1">',
  '<iframe src="https://x.org/"></iframe>',
  '[click](javascript:window.__pwned=1)',
  '[data](data:text/html;base64,PHNjcmlwdD4=)',
  '![x](javascript:alert(1))',
  '<a href="https://x.org" onclick="window.__pwned=1">a</a>',
  '<div style="position:fixed" onmouseover="x()">over</div>',
];

describe('hostile Markdown', () => {
  it.each(HOSTILE)('%s renders inert', async (text) => {
    const { container } = render(<MarkdownRenderer text={text} />);
    expect(container.querySelector('script, iframe, object, embed, style, div[style]')).toBeNull();
    for (const el of container.querySelectorAll('*')) {
      for (const attr of el.getAttributeNames()) expect(attr.startsWith('on')).toBe(false);
      const href = el.getAttribute('href') ?? el.getAttribute('src') ?? '';
      expect(href.toLowerCase()).not.toMatch(/^\s*(javascript|data):/);
    }
    for (const a of container.querySelectorAll('a')) fireEvent.click(a);
    expect(invoke).not.toHaveBeenCalled();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it('a javascript: link shows its text without a link', () => {
    const { container } = render(<MarkdownRenderer text="[click me](javascript:alert(1))" />);
    expect(screen.getByText('click me')).toBeTruthy();
    expect(container.querySelector('a')).toBeNull();
  });
});

describe('rendering', () => {
  it('opens http links through the opener and never navigates', () => {
    render(<MarkdownRenderer text="see [docs](https://example.org/docs)" />);
    const link = screen.getByRole('link', { name: 'docs' });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.org/docs' });
  });

  it('drops an image with a relative source', () => {
    const { container } = render(<MarkdownRenderer text="![chart](chart.png)" />);
    expect(container.querySelector('img')).toBeNull();
  });

  it('keeps an absolute image', () => {
    const { container } = render(<MarkdownRenderer text="![chart](https://x.org/chart.png)" />);
    expect(container.querySelector('img')?.getAttribute('src')).toBe('https://x.org/chart.png');
  });

  it('highlights a known language and leaves an unknown one plain, both with a copy button', () => {
    const { container } = render(<MarkdownRenderer text={'```python\ndef f(): return 1\n```\n\n```klingon\nqapla\n```\n\n```nohighlight\nx = 1\n```'} />);
    const codes = container.querySelectorAll('pre code');
    expect(codes).toHaveLength(3);
    expect(codes[0].querySelector('.hljs-keyword')).not.toBeNull();
    expect(codes[1].querySelector('span')).toBeNull();
    expect(codes[1].textContent).toBe('qapla\n');
    expect(codes[2].querySelector('span')).toBeNull();
    expect(screen.getAllByRole('button', { name: 'Copy code' })).toHaveLength(3);
  });

  it('renders GitHub tables, task lists and strikethrough; tables scroll sideways', () => {
    const { container } = render(<MarkdownRenderer text={'| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~old~~'} />);
    expect(container.querySelector('div.overflow-x-auto > table')).not.toBeNull();
    expect(container.querySelector('input[type=checkbox]')).not.toBeNull();
    expect(container.querySelector('del')?.textContent).toBe('old');
  });

  it('copies the plain text of a code block', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<MarkdownRenderer text={'```js\nconst a = 1;\n```'} />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await eventually(() => expect(writeText).toHaveBeenCalledWith('const a = 1;'));
    // The check mark has words too: the button's name, and a polite announcement.
    await eventually(() => expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy());
    expect(screen.getByRole('status').textContent).toBe('Copied');
  });
});
