// The program started in a signed development environment against the fake
// coordinator: the environment's session is the global session, and a
// discovery of the legacy profile makes the coordinator the tenant base, so
// the page's commands reach the coordinator without a sign-in.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { callThroughBridge } from './bridge.mjs';
import { launchProgram } from './launch.mjs';
import { coordinatorEnvironment, signedDiscovery, startFakeCoordinator } from './signin.mjs';

export function legacyDiscovery(coordinator) {
  return {
    method: 'GET',
    path: '/v1/cells/discovery',
    body: signedDiscovery({ routes: [{ kind: 'direct', url: `${coordinator.base}/d`, priority: 1 }], profile: 'legacy_monolith' }),
  };
}

// `rules` are scripted before the start, after the discovery; `env(scratch)`
// adds to the program's environment, with a folder of the suite's own.
export async function launchInDevelopment({ xdgPrefix, token, name, rules = null, env = () => ({}) }) {
  const scratch = mkdtempSync(join(tmpdir(), xdgPrefix));
  const parts = {};
  const stop = async () => {
    await parts.launched?.stop();
    await parts.coordinator?.stop();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const coordinator = (parts.coordinator = await startFakeCoordinator());
    if (rules) await coordinator.script([legacyDiscovery(coordinator), ...rules]);
    parts.launched = await launchProgram({
      ...(name ? { name } : {}),
      xdgPrefix,
      keyring: true,
      env: { ...coordinatorEnvironment(join(scratch, 'environment'), coordinator.base), CORVANE_DEVELOPMENT_SESSION: token, ...env(scratch) },
    });
    const { session } = parts.launched;
    return {
      coordinator,
      launched: parts.launched,
      session,
      scratch,
      stop,
      call: (cmd, args) => callThroughBridge(session, cmd, args),
      // What reached one path; the page's own loads go elsewhere or come at any time.
      sentTo: async (path) => (await coordinator.requests()).filter((r) => r.path === path),
      // A clean script: the discovery, then `rules`. One step, so the page's
      // own discoveries never meet a coordinator with nothing scripted.
      fresh: (more) => coordinator.reset([legacyDiscovery(coordinator), ...more]),
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
