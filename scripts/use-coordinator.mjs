#!/usr/bin/env node
// Points the program at a coordinator in the user's own configuration: the
// `baseUrl` of coordinator.json. A file that already names that base is left
// as it is; otherwise the file is written anew with only the base, since the
// e-mail address and the Cell route stored there belong to the coordinator
// they were signed in to.
//
//   node scripts/use-coordinator.mjs BASE
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';

// The base as the program compares it: trimmed, without trailing slashes.
const normal = (text) => text.trim().replace(/\/+$/, '');

const given = process.argv[2] ?? '';
let base;
try {
  const url = new URL(normal(given));
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new Error('not http(s)');
  base = normal(given);
} catch {
  process.stderr.write(`COORDINATOR must be an http(s) base URL, not "${given}"\n`);
  process.exit(2);
}

const configHome = process.env.XDG_CONFIG_HOME?.startsWith('/') ? process.env.XDG_CONFIG_HOME : join(homedir(), '.config');
const dir = join(configHome, 'ai.corvane.quillon');
const file = join(dir, 'coordinator.json');
let stored = null;
try {
  stored = JSON.parse(readFileSync(file, 'utf8'));
} catch {
  // missing or unreadable: written anew below
}
if (typeof stored?.baseUrl === 'string' && normal(stored.baseUrl) === base) process.exit(0);

mkdirSync(dir, { recursive: true, mode: 0o700 });
const temporary = `${file}.${process.pid}.tmp`;
writeFileSync(temporary, JSON.stringify({ baseUrl: base, email: null, cellRoute: null }, null, 2), { flag: 'wx' });
renameSync(temporary, file);
process.stderr.write(`coordinator.json now names ${base}\n`);
