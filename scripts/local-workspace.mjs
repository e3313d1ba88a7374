#!/usr/bin/env node
// The program on this machine with nothing outside it: starts the local
// workspace (tests/support/workspace.mjs), runs a command in it, and when the
// command ends (or this launcher is interrupted) stops everything and
// removes the throwaway folders.
//
//   node scripts/local-workspace.mjs [COMMAND [ARG...]]
//
// COMMAND defaults to the program's build whose web views trust the
// workspace's throwaway certificate (build/quillon-test-trusted-cell: the
// page opens sockets and frames only over TLS, and the workspace is one
// HTTPS origin on this machine). It runs with the throwaway XDG folders,
// that certificate trusted, the private session bus and the browser
// stand-in on PATH, in a process
// group of its own, so whatever it starts ends with it. Once everything
// listens, one JSON line on standard output describes the workspace
// ({coordinator, agents: [{name, base}], folders}); the exit status is the
// command's (128 + the signal number when a signal ended it).
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { constants } from 'node:os';

import { repoRoot } from '../tests/support/env.mjs';
import { WORKSPACE_PROGRAM, startLocalWorkspace } from '../tests/support/workspace.mjs';

const [command = join(repoRoot, 'build', WORKSPACE_PROGRAM), ...args] = process.argv.slice(2);

let stopping = null;
let child = null;
const interrupted = new Promise((resolve) => {
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => resolve(signal));
});

function endChild() {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((r) => child.once('exit', r));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  return exited;
}

async function main() {
  const starting = startLocalWorkspace();
  const first = await Promise.race([starting, interrupted.then((signal) => ({ signal }))]);
  if (first.signal) {
    // Interrupted while starting: what did start is stopped all the same.
    const started = await starting.catch(() => null);
    await started?.stop();
    return 128 + constants.signals[first.signal];
  }
  const workspace = first;
  const stop = () => (stopping ??= workspace.stop());
  try {
    process.stdout.write(
      `${JSON.stringify({
        coordinator: workspace.coordinator.base,
        agents: workspace.agents.map(({ name, base }) => ({ name, base })),
        folders: workspace.folders,
      })}\n`,
    );
    process.stderr.write(
      `local workspace: coordinator ${workspace.coordinator.base}, agents ${workspace.agents.map((a) => a.display_name).join(' and ')}\n` +
        'local workspace: sign in with any provider; a stand-in browser completes it as ' +
        `${workspace.email}\n` +
        'local workspace: rooms answer live, each agent has an app, files, a terminal, scheduled tasks and a ' +
        'desktop; voice, dictation and the recorder speak with espeak-ng; there are no updates\n',
    );
    child = spawn(command, args, { env: workspace.env, stdio: 'inherit', detached: true });
    const ended = new Promise((resolve) => {
      child.once('error', (e) => {
        process.stderr.write(`local workspace: cannot start ${command}: ${e.message}\n`);
        resolve(127);
      });
      child.once('exit', (code, signal) => resolve(code ?? 128 + (constants.signals[signal] ?? 0)));
    });
    const end = await Promise.race([ended, interrupted.then((signal) => ({ signal }))]);
    if (typeof end === 'number') return end;
    await endChild();
    return 128 + constants.signals[end.signal];
  } finally {
    await endChild();
    await stop();
  }
}

main().then(
  (status) => process.exit(status),
  (error) => {
    process.stderr.write(`local workspace: ${error.stack ?? error}\n`);
    process.exit(1);
  },
);
