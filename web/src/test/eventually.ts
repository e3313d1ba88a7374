// Waiting in a page test for something the code under test does on its own
// (a promise that settles, a handler that runs). The ceiling is the one
// setup.ts gives Testing Library's waits, just under the test's own limit,
// and not Vitest's one second: it only decides how long a broken page takes
// to fail, never whether a working one passes on a machine busy with other
// suites.
import { vi } from 'vitest';

export const WAIT_CEILING_MS = 15_000;

export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_CEILING_MS });
}
