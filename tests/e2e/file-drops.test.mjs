// Files dropped onto the real window by another X client with a real
// pointer: the drop becomes the window's grant, and the page lists and reads
// back exactly what was dropped, and nothing else.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { buildDir } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { startXvfb, x } from '../support/xserver.mjs';

describe('files dropped onto the window', () => {
  let run, screen, files;
  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'quillon-dropped-'));
    mkdirSync(join(files, 'folder', 'inner'), { recursive: true });
    writeFileSync(join(files, 'folder', 'a.txt'), 'first file');
    writeFileSync(join(files, 'folder', 'inner', 'b.bin'), Buffer.from([0, 1, 2, 255]));
    writeFileSync(join(files, 'not-dropped.txt'), 'secret');
    screen = await startXvfb();
    run = await launchProgram({ xdgPrefix: 'quillon-file-drops-', env: { DISPLAY: screen.display } });
  });
  after(async () => {
    await run?.stop();
    await screen?.stop();
    rmSync(files, { recursive: true, force: true });
  });

  it('grants the dropped folder to its window and nothing more', async () => {
    assert.deepEqual(await callThroughBridge(run.session, 'file_drop_manifest'), {
      status: 200,
      value: { items: [], totalBytes: 0, skipped: 0 },
    });
    const source = spawn(join(buildDir, 'quillon-test-drop-target'), ['1250', '100', join(files, 'folder')], {
      env: { ...process.env, DISPLAY: screen.display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    source.stdout.on('data', (d) => (out += d));
    try {
      await waitFor('the drag source', () => out.includes('"ready"'), { timeoutMs: 10000 });
      // Dropped where no drop zone is: the page stays the program's page.
      const page = await run.session.execute('return location.href');
      await x(screen.display, 'xdotool', [
        'mousemove',
        '1400',
        '250',
        'mousedown',
        '1',
        'sleep',
        '0.2',
        'mousemove',
        '1380',
        '240',
        'sleep',
        '0.2',
        'mousemove',
        '1360',
        '230',
        'sleep',
        '0.2',
        'mousemove',
        '900',
        '300',
        'sleep',
        '0.2',
        'mousemove',
        '420',
        '310',
        'sleep',
        '0.2',
        'mousemove',
        '400',
        '300',
        'sleep',
        '0.3',
        'mouseup',
        '1',
      ]);
      const manifest = await waitFor(
        'the dropped folder in the manifest',
        async () => {
          const m = await callThroughBridge(run.session, 'file_drop_manifest');
          return m.value?.items?.length ? m.value : null;
        },
        { timeoutMs: 15000 },
      );
      assert.equal(await run.session.execute('return location.href'), page);
      const folder = join(files, 'folder');
      assert.deepEqual(manifest, {
        items: [
          { path: 'folder', size: 0, dir: true, source: folder },
          { path: 'folder/a.txt', size: 10, dir: false, source: join(folder, 'a.txt') },
          { path: 'folder/inner', size: 0, dir: true, source: join(folder, 'inner') },
          { path: 'folder/inner/b.bin', size: 4, dir: false, source: join(folder, 'inner', 'b.bin') },
        ],
        totalBytes: 14,
        skipped: 0,
      });
      // A slice comes back as raw bytes.
      const slice = await callThroughBridge(run.session, 'file_drop_read', {
        source: join(folder, 'inner', 'b.bin'),
        offset: 1,
        len: 262144,
      });
      assert.equal(slice.status, 200);
      assert.deepEqual([...Buffer.from(slice.value, 'base64')], [1, 2, 255]);
      const outside = await callThroughBridge(run.session, 'file_drop_read', {
        source: join(files, 'not-dropped.txt'),
        offset: 0,
        len: 10,
      });
      assert.deepEqual(outside, { status: 400, value: 'not_granted' });
    } finally {
      source.kill();
    }
  });
});
