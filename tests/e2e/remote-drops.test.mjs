// Files from an agent's desktop written chunk by chunk through the raw-body
// road, and dragged out of the window onto another X client with a real
// pointer: the drop target receives the file's URI, in copy mode.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { callThroughBridge } from '../support/bridge.mjs';
import { buildDir } from '../support/env.mjs';
import { launchProgram } from '../support/launch.mjs';
import { waitFor } from '../support/webdriver.mjs';
import { startXvfb, x } from '../support/xserver.mjs';

const DROP = 'drop-e2e-0001';

// One chunk as the viewer sends it: raw bytes with the drop's headers.
function writeChunk(session, path, text, { first = true, last = true, type = 'application/octet-stream' } = {}) {
  return session.executeAsync(
    `const [path, text, first, last, type, id, done] = arguments;
     fetch('ipc://localhost/remote_file_write', {
       method: 'POST',
       headers: { 'Content-Type': type, 'x-corvane-id': id, 'x-corvane-path': path,
                  'x-corvane-first': first ? '1' : '0', 'x-corvane-last': last ? '1' : '0' },
       body: type === 'application/json' ? '{}' : new TextEncoder().encode(text),
     }).then(async (r) => done({ status: r.status, value: JSON.parse(await r.text()) }),
             (e) => done({ status: 0, value: String(e) }));`,
    [path, text, first, last, type, DROP],
  );
}

describe('remote drops and the drag-out', () => {
  let run, screen, cache;
  before(async () => {
    screen = await startXvfb();
    run = await launchProgram({ xdgPrefix: 'quillon-drops-', env: { DISPLAY: screen.display } });
    cache = join(run.xdg.env.XDG_CACHE_HOME, 'ai.corvane.quillon', 'remote-drops', DROP);
  });
  after(async () => {
    await run?.stop();
    await screen?.stop();
  });

  it('writes chunks into the drop folder and refuses what would leave it', async () => {
    assert.deepEqual(await writeChunk(run.session, 'docs%2Fhello.txt', 'hello ', { last: false }), { status: 200, value: null });
    // Until its last chunk the file has no name a drag could offer.
    assert.equal(existsSync(join(cache, 'docs', 'hello.txt')), false);
    assert.deepEqual(await writeChunk(run.session, 'docs%2Fhello.txt', 'from the agent', { first: false }), {
      status: 200,
      value: null,
    });
    assert.equal(readFileSync(join(cache, 'docs', 'hello.txt'), 'utf8'), 'hello from the agent');
    assert.deepEqual(await writeChunk(run.session, '%2E%2E%2Fescape', 'x'), { status: 400, value: 'bad_path' });
    assert.deepEqual(await writeChunk(run.session, 'a.txt', 'x', { type: 'application/json' }), {
      status: 400,
      value: 'bad_body',
    });
    assert.deepEqual(await callThroughBridge(run.session, 'remote_dir_create', { id: DROP, path: 'empty/inner' }), {
      status: 200,
      value: null,
    });
    assert.deepEqual(await callThroughBridge(run.session, 'start_file_drag', { id: DROP, names: ['docs/hello.txt'] }), {
      status: 400,
      value: 'bad_path',
    });
    assert.deepEqual(await callThroughBridge(run.session, 'start_file_drag', { id: DROP, names: ['nothing-here'] }), {
      status: 400,
      value: 'missing',
    });
  });

  it('refuses a chunk past the largest one a write takes, and a raw body to a command that takes none', async () => {
    const send = (command, size, type = 'application/octet-stream') =>
      run.session.executeAsync(
        `const [command, size, type, id, done] = arguments;
         fetch('ipc://localhost/' + command, {
           method: 'POST',
           headers: { 'Content-Type': type, 'x-corvane-id': id, 'x-corvane-path': 'big.bin', 'x-corvane-first': '1', 'x-corvane-last': '1' },
           body: new Uint8Array(size),
         }).then(async (r) => done({ status: r.status, value: JSON.parse(await r.text()) }),
                 (e) => done({ status: 0, value: String(e) }));`,
        [command, size, type, DROP],
      );
    const cap = 4 * 1024 * 1024;
    assert.deepEqual(await send('remote_file_write', cap + 1), { status: 413, value: 'command remote_file_write: the body is larger than 4194304 bytes' });
    assert.equal(existsSync(join(cache, 'big.bin')), false);
    assert.deepEqual(await send('remote_file_write', cap), { status: 200, value: null });
    assert.equal(statSync(join(cache, 'big.bin')).size, cap);
    assert.deepEqual(await send('remote_dir_create', 1), { status: 400, value: 'command remote_dir_create takes no raw body' });
    // The program goes on answering.
    assert.deepEqual(await callThroughBridge(run.session, 'remote_dir_create', { id: DROP, path: 'after' }), { status: 200, value: null });
  });

  it('drags the files that exist out to another program', async () => {
    const target = spawn(join(buildDir, 'quillon-test-drop-target'), ['1250', '100'], {
      env: { ...process.env, DISPLAY: screen.display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    target.stdout.on('data', (d) => (out += d));
    try {
      await waitFor('the drop target', () => out.includes('"ready"'), { timeoutMs: 10000 });
      // The button is held in the main window when the viewer asks for the drag.
      await x(screen.display, 'xdotool', ['mousemove', '300', '300', 'mousedown', '1']);
      assert.deepEqual(await callThroughBridge(run.session, 'start_file_drag', { id: DROP, names: ['docs', 'gone.txt'] }), { status: 200, value: null });
      // Moves paced like a hand, a few inside each window so a drag that
      // began a moment late still sees the pointer enter, then the release
      // over the target.
      await x(screen.display, 'xdotool', [
        'sleep',
        '0.3',
        'mousemove',
        '320',
        '310',
        'sleep',
        '0.1',
        'mousemove',
        '360',
        '300',
        'sleep',
        '0.1',
        'mousemove',
        '700',
        '260',
        'sleep',
        '0.2',
        'mousemove',
        '1200',
        '220',
        'sleep',
        '0.2',
        'mousemove',
        '1320',
        '230',
        'sleep',
        '0.2',
        'mousemove',
        '1380',
        '240',
        'sleep',
        '0.2',
        'mousemove',
        '1400',
        '250',
        'sleep',
        '0.3',
        'mouseup',
        '1',
      ]);
      await waitFor('the drop', () => out.includes('"uris"'), { timeoutMs: 15000 });
      const drop = JSON.parse(out.split('\n').find((l) => l.includes('"uris"')));
      assert.deepEqual(drop, { action: 'copy', uris: [`file://${join(cache, 'docs')}`] });
    } finally {
      target.kill();
    }
  });
});
