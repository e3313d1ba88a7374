// Computes the page build stamp at build time (run by the Vite config in Node).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const webDir = fileURLToPath(new URL('../../', import.meta.url));

/** The short commit of the tree being built, or seven zeros outside a repository. */
export function commitId(cwd = webDir) {
  try {
    const id = execFileSync('git', ['rev-parse', '--short=7', 'HEAD'], {
      cwd,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
    return /^[0-9a-f]{7,}$/.test(id) ? id : '0000000';
  } catch {
    return '0000000';
  }
}

export function buildStamp(now = new Date()) {
  const pkg = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));
  return { version: String(pkg.version), commit: commitId(), builtAt: now.toISOString() };
}
