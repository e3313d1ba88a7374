// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { buildStamp, commitId } from './stamp.node.mjs';

describe('build stamp at build time', () => {
  it('takes the version from package.json, the short commit and the instant in UTC with milliseconds', () => {
    const stamp = buildStamp(new Date(Date.UTC(2026, 8, 30, 1, 26, 49, 935)));
    expect(stamp.version).toBe('0.8.146');
    expect(stamp.commit).toBe(execFileSync('git', ['rev-parse', '--short=7', 'HEAD'], { encoding: 'utf8' }).trim());
    expect(stamp.builtAt).toBe('2026-09-30T01:26:49.935Z');
  });

  it('falls back to seven zeros outside a repository', () => {
    const dir = mkdtempSync(join(tmpdir(), 'no-repo-'));
    try {
      expect(commitId(dir)).toBe('0000000');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
