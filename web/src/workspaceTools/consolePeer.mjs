// Starts the fake console of tests/peers for the terminal's tests.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../tests/peers/console-peer.mjs');

export async function startConsolePeer() {
  const child = spawn(process.execPath, [script], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`console peer exited with ${code}`)));
    lines.once('line', (l) => resolve(JSON.parse(l).port));
  });
  return { port, stop: () => child.kill() };
}
