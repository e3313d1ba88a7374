// Both halves are built in floors, declared once in `docs/floors.json`: a
// folder may use only folders on floors below its own, never one beside it
// on the same floor and never one above. Each import or include that breaks
// the order is reported with its file and line, so the fix is plain.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from '../support/env.mjs';

const floors = JSON.parse(readFileSync(join(repoRoot, 'docs', 'floors.json'), 'utf8'));

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

function floorOf(half) {
  const at = new Map();
  floors[half].forEach((floor, level) => {
    for (const folder of floor.folders) {
      assert.ok(!at.has(folder), `${half}: ${folder} is declared on two floors`);
      at.set(folder, level);
    }
  });
  return at;
}

// One use of another folder: where it is written and which folder it names.
function* lineUses(file, text, pattern, folderOfUse) {
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    for (const match of lines[i].matchAll(pattern)) {
      const target = folderOfUse(match);
      if (target !== null) yield { at: `${relative(repoRoot, file)}:${i + 1}`, target };
    }
  }
}

function violations(half, uses) {
  const at = floorOf(half);
  const found = [];
  for (const { folder, at: where, target } of uses) {
    if (target === folder) continue;
    if (!at.has(folder)) found.push(`${where}: folder ${folder} is on no floor`);
    else if (!at.has(target)) found.push(`${where}: uses ${target}, which is on no floor`);
    else if (at.get(target) === at.get(folder)) found.push(`${where}: ${folder} uses ${target}, beside it on the same floor`);
    else if (at.get(target) > at.get(folder)) found.push(`${where}: ${folder} uses ${target}, above it`);
  }
  return found;
}

const srcRoot = join(repoRoot, 'src');
const pluginsRoot = join(repoRoot, 'plugins');
const subfolders = (dir) => readdirSync(dir).filter((f) => statSync(join(dir, f)).isDirectory());
// A native folder as code includes it: "core" for src/core, "plugins/device"
// for plugins/device.
const nativeFolders = () => [
  ...subfolders(srcRoot).map((f) => ({ name: f, path: join(srcRoot, f) })),
  ...subfolders(pluginsRoot).map((f) => ({ name: `plugins/${f}`, path: join(pluginsRoot, f) })),
];

function nativeUses() {
  const uses = [];
  for (const { name: folder, path } of nativeFolders()) {
    for (const file of filesUnder(path).filter((f) => /\.(cpp|hpp|h|cc)$/.test(f))) {
      const text = readFileSync(file, 'utf8');
      for (const use of lineUses(file, text, /^#include "((?:plugins\/)?[a-z_0-9]+)\//gm, (m) => m[1])) uses.push({ folder, ...use });
    }
  }
  return uses;
}

const pageRoot = join(repoRoot, 'web', 'src');
// Test code and the test support folder may reach anything they test.
const isPageCode = (file) => /\.(ts|tsx)$/.test(file) && !/\.(test|bench)\.tsx?$/.test(file) && !file.includes('/__tests__/') && !file.startsWith(join(pageRoot, 'test') + '/');
// The folder a page path belongs to; null outside the page's sources (the
// public folder's scripts, packages).
const pageFolder = (path) => {
  const parts = relative(pageRoot, path).split('/');
  if (parts[0] === '..') return null;
  if (parts.length > 1) return parts[0];
  return existsSync(path) && statSync(path).isDirectory() ? parts[0] : '.';
};

function resolveModule(spec, from) {
  const base = resolve(dirname(from), spec.replace(/\?.*$/, ''));
  for (const ending of ['', '.ts', '.tsx', '/index.ts', '/index.tsx']) {
    const path = base + ending;
    if (existsSync(path) && statSync(path).isFile()) return path;
  }
  return base;
}

function pageUses() {
  const uses = [];
  for (const file of filesUnder(pageRoot).filter(isPageCode)) {
    const text = readFileSync(file, 'utf8');
    const folder = pageFolder(file);
    const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|^import\s*)['"](\.\.?\/[^'"]*)['"]/gm;
    for (const use of lineUses(file, text, pattern, (m) => pageFolder(resolveModule(m[1], file)))) uses.push({ folder, ...use });
  }
  return uses;
}

// Where a folder has an index, the other folders come in through it, so what
// a folder offers is written down once; a lazy `import()` may name a module
// of its own, since it is loaded apart.
function pageIndexBypasses() {
  const found = [];
  for (const file of filesUnder(pageRoot).filter(isPageCode)) {
    const text = readFileSync(file, 'utf8');
    const folder = pageFolder(file);
    const pattern = /(?:\bfrom\s*|^import\s*)['"](\.\.?\/[^'"]*)['"]/gm;
    for (const use of lineUses(file, text, pattern, (m) => {
      const target = resolveModule(m[1], file);
      const other = pageFolder(target);
      if (other === null || other === folder || other === '.') return null;
      const index = ['index.ts', 'index.tsx'].map((n) => join(pageRoot, other, n)).find((p) => existsSync(p));
      return index && target !== index ? other : null;
    }))
      found.push(`${use.at}: comes into ${use.target} past its index`);
  }
  return found;
}

test('native folders include only the floors below them', () => {
  assert.deepEqual(violations('native', nativeUses()), []);
});

test('every native folder is on a floor', () => {
  const at = floorOf('native');
  assert.deepEqual(
    nativeFolders()
      .map((f) => f.name)
      .filter((f) => !at.has(f)),
    [],
  );
});

test('page folders import only the floors below them', () => {
  assert.deepEqual(violations('page', pageUses()), []);
});

test('every page folder is on a floor', () => {
  const at = floorOf('page');
  const folders = readdirSync(pageRoot).filter((f) => f !== 'test' && statSync(join(pageRoot, f)).isDirectory());
  assert.deepEqual(
    folders.filter((f) => !at.has(f)),
    [],
  );
});

test('page folders with an index are entered through it', () => {
  assert.deepEqual(pageIndexBypasses(), []);
});

// Within a folder the files form no circle either: a module never needs one
// that needs it back, so each can be read, and loaded, after what it uses.
function pageModuleCircles() {
  const files = filesUnder(pageRoot).filter(isPageCode);
  const edges = new Map(files.map((f) => [f, new Set()]));
  for (const file of files)
    for (const [, spec] of readFileSync(file, 'utf8').matchAll(/(?:\bfrom\s*|^import\s*)['"](\.\.?\/[^'"]*)['"]/gm)) {
      const target = resolveModule(spec, file);
      if (edges.has(target)) edges.get(file).add(target);
    }
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v)) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const circle = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      circle.push(relative(repoRoot, w));
    } while (w !== v);
    if (circle.length > 1) circles.push(`circle through ${circle.sort().join(', ')}`);
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return circles;
}

test('page modules import one another without a circle', () => {
  assert.deepEqual(pageModuleCircles(), []);
});
