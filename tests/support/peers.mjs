// A peer server in a Node process of its own (tests/peers/…): started, its
// port read from the first line it prints, and stopped with the test.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

import { repoRoot } from './env.mjs';

export async function startPeer(relativePath, args = []) {
  const child = spawn(process.execPath, [join(repoRoot, relativePath), ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolvePort, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolvePort(JSON.parse(out.slice(0, nl)).port);
    });
    child.once('exit', (code) => reject(new Error(`${relativePath} exited with ${code}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    async json(path, init) {
      const r = await fetch(base + path, init);
      return r.json();
    },
    async stop() {
      // Ended by a signal, a child has no exit code but a signal code.
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

/** The card of a workspace agent the fake coordinator serves at `url`. */
export function workspaceAgentCard(url, name = 'scout') {
  return {
    name,
    description: 'a workspace agent',
    version: '1.0.0',
    protocolVersion: '0.3.0',
    url,
    capabilities: { streaming: true },
    skills: [],
    defaultInputModes: ['text/plain'],
  };
}
