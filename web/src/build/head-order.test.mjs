// @vitest-environment node
// The built document's head, in the order the page relies on: the blocking
// appearance script before any module, then the entry, its preloads and the
// style sheets.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'vite';
import { afterAll, describe, expect, it } from 'vitest';

const webDir = fileURLToPath(new URL('../../', import.meta.url));
const outDir = mkdtempSync(join(tmpdir(), 'page-head-'));
afterAll(() => rmSync(outDir, { recursive: true, force: true }));

function headTags(html) {
  const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
  return [...head.matchAll(/<(meta|link|title|script)\b([^>]*)>/g)].map(([, tag, attrs]) => {
    const attr = (name) => new RegExp(`\\b${name}="([^"]*)"`).exec(attrs)?.[1];
    if (tag === 'meta') return `meta ${attr('charset') ? 'charset' : attr('name')}`;
    if (tag === 'link') return `${attr('rel')} ${attr('href').replace(/-[A-Za-z0-9_-]{8}\./, '.')}`;
    if (tag === 'script') return `script${attr('type') ? ` ${attr('type')}` : ''} ${attr('src').replace(/-[A-Za-z0-9_-]{8}\./, '.')}`;
    return tag;
  });
}

describe('built document', () => {
  it('orders the head as the page needs it', { timeout: 60_000 }, async () => {
    await build({ root: webDir, logLevel: 'silent', build: { outDir, emptyOutDir: true } });
    const html = readFileSync(join(outDir, 'index.html'), 'utf8');
    expect(headTags(html)).toEqual([
      'meta charset',
      'icon /corvane-favicon.svg',
      'apple-touch-icon /corvane-touch-icon.png',
      'meta theme-color',
      'meta viewport',
      'title',
      'script /corvane-appearance.js',
      'script module /assets/index.js',
      'modulepreload /assets/rolldown-runtime.js',
      'modulepreload /assets/vendor.js',
      'modulepreload /assets/App.js',
      'stylesheet /assets/App.css',
      'stylesheet /assets/index.css',
    ]);
    expect(html).toContain('<html lang="en" class="corvane-app" data-corvane-theme-legacy="quillon-theme">');
    expect(html).toContain('content="width=device-width, initial-scale=1, viewport-fit=cover"');
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });
});
