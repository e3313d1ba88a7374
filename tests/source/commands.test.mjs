// The page's list of commands (web/src/bridge/commands.ts) against the one
// native code declares: every command the page names exists natively, and
// both halves name the same argument keys, with the same ones optional, on
// the same road (JSON arguments, or request headers of the raw-body road).
// Native code's half comes from the test build `quillon-test-commands`,
// which prints the joined table; the page's from the TypeScript compiler,
// which reads the contract as the page's own code sees it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import { program, repoRoot } from '../support/env.mjs';

const webRoot = join(repoRoot, 'web');
const contractFile = join(webRoot, 'src', 'bridge', 'commands.ts');

function nativeCommands() {
  const dump = program('quillon-test-commands');
  assert.ok(existsSync(dump), `${dump} is missing: build the program first (cmake --build build)`);
  return JSON.parse(execFileSync(dump, { encoding: 'utf8' }));
}

// name -> { keys, optional, raw } of every member of the interfaces
// `Commands` (keys of `args`) and `RawCommands` (keys of `headers`).
function pageCommands() {
  const ts = createRequire(join(webRoot, 'package.json'))('typescript');
  const config = ts.getParsedCommandLineOfConfigFile(join(webRoot, 'tsconfig.json'), {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} });
  const compiled = ts.createProgram([contractFile], { ...config.options, noEmit: true });
  const checker = compiled.getTypeChecker();
  const source = compiled.getSourceFile(contractFile);
  const commands = new Map();
  const read = (interfaceName, member, raw) => {
    const declared = source.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === interfaceName);
    assert.ok(declared, `commands.ts declares no interface ${interfaceName}`);
    for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(declared))) {
      const shape = checker.getTypeOfSymbolAtLocation(command, declared);
      const part = shape.getProperty(member);
      assert.ok(part, `${command.name}: no \`${member}\` in commands.ts`);
      const keys = checker.getPropertiesOfType(checker.getTypeOfSymbolAtLocation(part, declared));
      commands.set(command.name, {
        keys: keys.map((k) => k.name),
        optional: keys.filter((k) => k.flags & ts.SymbolFlags.Optional).map((k) => k.name),
        raw,
      });
    }
  };
  read('Commands', 'args', false);
  read('RawCommands', 'headers', true);
  return commands;
}

// Every way the page's half disagrees with native code's, one line each.
function disagreements(page, native) {
  const found = [];
  for (const [name, p] of page) {
    const n = native[name];
    if (!n) {
      found.push(`${name}: the page calls it, and native code declares no such command`);
      continue;
    }
    const road = (raw) => (raw ? 'the raw-body road' : 'JSON arguments');
    if (p.raw !== (n.raw === true)) found.push(`${name}: the page sends it on ${road(p.raw)}, native code reads ${road(n.raw === true)}`);
    for (const key of p.keys) if (!n.keys.includes(key)) found.push(`${name}: the page sends \`${key}\`, which native code does not read`);
    for (const key of n.keys) if (!p.keys.includes(key)) found.push(`${name}: native code reads \`${key}\`, which the page does not name`);
    for (const key of p.keys.filter((k) => n.keys.includes(k))) {
      const pageOptional = p.optional.includes(key);
      if (pageOptional !== n.optional.includes(key))
        found.push(`${name}: \`${key}\` is ${pageOptional ? 'optional' : 'required'} on the page, ${pageOptional ? 'required' : 'optional'} in native code`);
    }
  }
  return found;
}

test('the page calls only commands native code has, with the keys native code reads', (t) => {
  const native = nativeCommands();
  const page = pageCommands();
  assert.ok(page.size > 0, 'commands.ts names no command');
  assert.deepEqual(disagreements(page, native), []);
  const unused = Object.keys(native).filter((name) => !page.has(name) && !name.startsWith('plugin:'));
  t.diagnostic(`${page.size} commands agree; native commands the page never calls: ${unused.join(', ') || 'none'}`);
});

test('a disagreement is told by command and key', () => {
  const native = { a: { keys: ['x', 'y'], optional: ['y'] }, w: { keys: ['h'], optional: [], raw: true } };
  const page = new Map([
    ['a', { keys: ['x', 'z'], optional: ['x'], raw: false }],
    ['b', { keys: [], optional: [], raw: false }],
    ['w', { keys: ['h'], optional: [], raw: false }],
  ]);
  assert.deepEqual(disagreements(page, native), [
    'a: the page sends `z`, which native code does not read',
    'a: native code reads `y`, which the page does not name',
    'a: `x` is optional on the page, required in native code',
    'b: the page calls it, and native code declares no such command',
    'w: the page sends it on JSON arguments, native code reads the raw-body road',
  ]);
});
