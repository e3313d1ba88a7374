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

/** The application version: the project's one version, in the top CMakeLists.txt. */
export function projectVersion(cmakeLists = new URL('../../../CMakeLists.txt', import.meta.url)) {
  const found = /project\(\s*quillon\s+VERSION\s+([0-9][0-9A-Za-z.+-]*)/.exec(readFileSync(cmakeLists, 'utf8'));
  if (!found) throw new Error('no project version in CMakeLists.txt');
  return found[1];
}

export function buildStamp(now = new Date()) {
  return { version: projectVersion(), commit: commitId(), builtAt: now.toISOString() };
}
