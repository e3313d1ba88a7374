// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { buildStamp, commitId, projectVersion } from './stamp.node.mjs';

describe('build stamp at build time', () => {
  it('takes the project version, the short commit and the instant in UTC with milliseconds', () => {
    const stamp = buildStamp(new Date(Date.UTC(2026, 8, 30, 1, 26, 49, 935)));
    expect(stamp.version).toMatch(/^\d+\.\d+\.\d+/);
    expect(stamp.version).toBe(projectVersion());
    expect(stamp.commit).toBe(execFileSync('git', ['rev-parse', '--short=7', 'HEAD'], { encoding: 'utf8' }).trim());
    expect(stamp.builtAt).toBe('2026-09-30T01:26:49.935Z');
  });

  it('reads the version from the project line, and refuses a file without one', () => {
    const dir = mkdtempSync(join(tmpdir(), 'cmake-'));
    try {
      writeFileSync(join(dir, 'a.txt'), 'cmake_minimum_required(VERSION 3.25)\nproject(quillon VERSION 2.10.3 LANGUAGES C CXX)\n');
      expect(projectVersion(join(dir, 'a.txt'))).toBe('2.10.3');
      writeFileSync(join(dir, 'b.txt'), 'cmake_minimum_required(VERSION 3.25)\n');
      expect(() => projectVersion(join(dir, 'b.txt'))).toThrow('no project version');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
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
