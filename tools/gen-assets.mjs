#!/usr/bin/env node
// Turns the page's dist folder into a C++ source holding the embedded asset
// table: every file as one brotli stream under "/<path>", the SHA-256 policy
// sources of every script (sorted), and per HTML page the sources of its
// inline scripts. Usage: node gen-assets.mjs <dist dir> <output .cpp>
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

function walk(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...walk(full));
    else out.push(full);
  }
  return out;
}

export const sha256Source = (bytes) =>
  `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

// Scripts written into the page itself (no src attribute) need their own source.
export function inlineScriptSources(html) {
  const sources = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const m of html.matchAll(re)) {
    if (/\bsrc\s*=/i.test(m[1]) || m[2].length === 0) continue;
    sources.push(sha256Source(Buffer.from(m[2], 'utf8')));
  }
  return sources.sort();
}

// The table's content: files in key order (the program finds keys by binary
// search), the sorted sources of every script, and each page's own sources.
export function describeDist(distDir) {
  const files = walk(distDir).map((full) => ({
    key: '/' + relative(distDir, full).split(sep).join('/'),
    bytes: readFileSync(full),
  }));
  files.sort((a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key)));
  const scriptSources = files
    .filter((f) => f.key.endsWith('.js') || f.key.endsWith('.mjs'))
    .map((f) => sha256Source(f.bytes))
    .sort();
  const pages = files
    .filter((f) => f.key.endsWith('.html'))
    .map((f) => ({ key: f.key, sources: inlineScriptSources(f.bytes.toString('utf8')) }));
  return { files, scriptSources, pages };
}

export function compress(bytes) {
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

const cString = (s) => JSON.stringify(s); // keys and sources are plain texts

function byteArray(name, bytes) {
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) {
    lines.push('  ' + Array.from(bytes.subarray(i, i + 24)).join(','));
  }
  return `const std::uint8_t ${name}[] = {\n${lines.join(',\n')}\n};\n`;
}

export function generateSource(distDir) {
  const { files, scriptSources, pages } = describeDist(distDir);
  let out = "// Generated from the page's dist folder by tools/gen-assets.mjs. Do not edit.\n";
  out += '#include <cstdint>\n\n#include "manifest/app_context.hpp"\n\n';
  out += 'namespace manifest {\nnamespace {\n\n';
  files.forEach((f, i) => {
    out += `// ${f.key}: ${f.bytes.length} bytes\n` + byteArray(`kStored${i}`, compress(f.bytes));
  });
  out += '\nconst AssetEntry kAssets[] = {\n';
  files.forEach((f, i) => {
    out += `  {${cString(f.key)}, kStored${i}},\n`;
  });
  out += '};\n\nconst PolicyHash kGlobalHashes[] = {\n';
  for (const s of scriptSources) out += `  {HashKind::Script, ${cString(s)}},\n`;
  if (scriptSources.length === 0) out += '  {HashKind::Script, ""},  // placeholder, not counted\n';
  out += '};\n\n';
  pages.forEach((p, i) => {
    if (p.sources.length === 0) return;
    out += `const PolicyHash kPage${i}[] = {\n`;
    for (const s of p.sources) out += `  {HashKind::Script, ${cString(s)}},\n`;
    out += '};\n';
  });
  out += '\nconst PageHashes kPages[] = {\n';
  pages.forEach((p, i) => {
    out += p.sources.length ? `  {${cString(p.key)}, kPage${i}},\n` : `  {${cString(p.key)}, {}},\n`;
  });
  out += '};\n\n}  // namespace\n\n';
  out += 'AssetTable embedded_assets() {\n';
  out += `  return AssetTable(kAssets, std::span<const PolicyHash>(kGlobalHashes, ${scriptSources.length}), kPages);\n`;
  out += '}\n\n}  // namespace manifest\n';
  return out;
}

export function main(args) {
  const [distDir, outFile] = args;
  if (!distDir || !outFile) {
    console.error('usage: node gen-assets.mjs <dist dir> <output .cpp>');
    return 2;
  }
  if (!existsSync(join(distDir, 'index.html'))) {
    console.error(
      `error: the page is not built (${join(distDir, 'index.html')} is missing).\n` +
        'Run `make` at the top of the repository: it builds the page (web/) before the program.\n' +
        'Or build it alone with `cd web && npm ci && npm run build`.',
    );
    return 1;
  }
  mkdirSync(dirname(outFile), { recursive: true });
  writeFileSync(outFile, generateSource(distDir));
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  process.exitCode = main(process.argv.slice(2));
}
