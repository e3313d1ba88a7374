// An X server of a test's own, for tests that change the whole screen (a
// compositor) or drive the pointer, so they never disturb another test's
// display; and the few X tools those tests read the screen with.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

import { waitFor } from './webdriver.mjs';

const run = promisify(execFile);

export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => stopChild(child) };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
}

// A tool's standard output on `display`.
export async function x(display, tool, args) {
  const { stdout } = await run(tool, args, { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

// Plain xcompmgr (not -a, which reports compositing but draws black); ready
// once its selection window exists.
export async function startCompositor(display) {
  const child = spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await waitFor('the compositor', async () => /"xcompmgr"/.test(await x(display, 'xwininfo', ['-root', '-tree'])), {
    timeoutMs: 10000,
  });
  return { stop: () => stopChild(child) };
}

// The top-level windows of the screen: {id, name, width, height, x, y}.
export async function topWindows(display) {
  const tree = await x(display, 'xwininfo', ['-root', '-children']);
  const out = [];
  for (const m of tree.matchAll(/^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm))
    out.push({ id: m[1], name: m[2] ?? null, width: Number(m[3]), height: Number(m[4]), x: Number(m[5]), y: Number(m[6]) });
  return out;
}

// What xwininfo says of one window: map state, depth, absolute corner.
export async function windowInfo(display, id) {
  const text = await x(display, 'xwininfo', ['-id', id]);
  const field = (name) => new RegExp(`${name}:\\s+(.+)`).exec(text)?.[1].trim();
  return {
    viewable: field('Map State') === 'IsViewable',
    depth: Number(field('Depth')),
    x: Number(field('Absolute upper-left X')),
    y: Number(field('Absolute upper-left Y')),
  };
}
