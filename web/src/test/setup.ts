// A test that waits on the page waits for something to happen, not for time
// to pass: how long a machine busy with other suites takes to get there is no
// fault of the page. So the ceiling on findBy… and waitFor is set just under
// the test's own time limit instead of at the library's one second, which
// failed whole-view tests on a loaded machine while the page was right.
import { WAIT_CEILING_MS } from './eventually';

if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: WAIT_CEILING_MS });
}
