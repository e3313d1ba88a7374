import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { compress, describeDist, generateSource, main } from '../../tools/gen-assets.mjs';

const inline = 'document.documentElement.dataset.boot = "1";';
const files = {
  'index.html': `<html><head><script>${inline}</script><script type="module" src="/assets/z.js"></script></head></html>`,
  'assets/z.js': 'export const z = 1;\n',
  'assets/a.js': 'export const a = 2;\n',
  'assets/a.css': 'body{margin:0}',
  'corvane-appearance.js': '(function(){})();\n',
  'img/logo.svg': '<svg xmlns="http://www.w3.org/2000/svg"/>',
};
const source = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
let dist;

beforeAll(() => {
  dist = mkdtempSync(join(tmpdir(), 'gen-assets-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(join(dist, path, '..'), { recursive: true });
    writeFileSync(join(dist, path), text);
  }
});
afterAll(() => rmSync(dist, { recursive: true, force: true }));

describe('gen-assets', () => {
  it('keys every file by its path with a leading slash, in byte order', () => {
    const { files: found } = describeDist(dist);
    expect(found.map((f) => f.key)).toEqual(['/assets/a.css', '/assets/a.js', '/assets/z.js', '/corvane-appearance.js', '/img/logo.svg', '/index.html']);
  });

  it('hashes every script file, sorted, and the inline scripts per page', () => {
    const { scriptSources, pages } = describeDist(dist);
    const expected = ['assets/a.js', 'assets/z.js', 'corvane-appearance.js'].map((p) => source(files[p])).sort();
    expect(scriptSources).toEqual(expected);
    for (const s of scriptSources) expect(s).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(pages).toEqual([{ key: '/index.html', sources: [source(inline)] }]);
  });

  it('stores streams that decode to the file bytes', () => {
    for (const text of Object.values(files)) {
      expect(brotliDecompressSync(compress(Buffer.from(text))).toString()).toBe(text);
    }
    const out = generateSource(dist);
    expect(out).toContain('{"/index.html", kPage0}');
    expect(out).toContain(`std::span<const PolicyHash>(kGlobalHashes, 3)`);
  });

  it('refuses a dist folder without the document, saying how to build it', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(main([join(dist, 'missing'), join(dist, 'out.cpp')])).toBe(1);
    expect(error.mock.calls[0][0]).toMatch(/run `make`/i);
    error.mockRestore();
  });
});
