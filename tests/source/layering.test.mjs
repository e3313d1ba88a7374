// The native folders include one another only downward: the folder graph of
// `#include "<folder>/…"` lines has no cycle. A cycle is reported with the
// include lines that close it, so the fix is plain.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { repoRoot } from '../support/env.mjs';

const srcRoot = join(repoRoot, 'src');

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(cpp|hpp|h|cc)$/.test(name) ? [path] : [];
  });
}

function folderGraph() {
  const folders = new Set(readdirSync(srcRoot).filter((f) => statSync(join(srcRoot, f)).isDirectory()));
  const edges = new Map([...folders].map((f) => [f, new Map()]));
  for (const folder of folders) {
    for (const file of sources(join(srcRoot, folder))) {
      for (const [, target] of readFileSync(file, 'utf8').matchAll(/^#include "([a-z_0-9]+)\//gm)) {
        if (target === folder || !folders.has(target)) continue;
        const why = edges.get(folder);
        if (!why.has(target)) why.set(target, file.slice(repoRoot.length + 1));
      }
    }
  }
  return edges;
}

// Strongly connected components (Tarjan); any with two or more folders is a cycle.
function cycles(edges) {
  let index = 0;
  const idx = new Map();
  const low = new Map();
  const stack = [];
  const on = new Set();
  const found = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index++);
    stack.push(v);
    on.add(v);
    for (const w of edges.get(v).keys()) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (on.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const scc = [];
      let w;
      do {
        w = stack.pop();
        on.delete(w);
        scc.push(w);
      } while (w !== v);
      if (scc.length > 1) found.push(scc.sort());
    }
  };
  for (const v of edges.keys()) if (!idx.has(v)) visit(v);
  return found;
}

test('native folders include only downward', () => {
  const edges = folderGraph();
  const report = cycles(edges).map((scc) => {
    const lines = scc.flatMap((a) => scc.filter((b) => edges.get(a).has(b)).map((b) => `  ${a} -> ${b} (${edges.get(a).get(b)})`));
    return `cycle through ${scc.join(', ')}:\n${lines.join('\n')}`;
  });
  assert.deepEqual(report, []);
});

test('the bottom folders include nothing of the program above them', () => {
  const edges = folderGraph();
  for (const bottom of ['core', 'glib_ref', 'paths', 'platform'])
    assert.deepEqual(
      [...edges.get(bottom).keys()].filter((f) => f !== 'core'),
      [],
      bottom,
    );
});
