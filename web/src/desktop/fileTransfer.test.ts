// Files both ways: drops streamed in slices with their reason texts, each
// drop with its own answers, and drag-outs written through the raw command.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke, invokeRaw } from '../test/fakeBridge';
import type { Json } from './controlMessages';
import { FakeRoom } from './fakePublisher';
import {
  BEGIN_WAIT_MS,
  BRING_FAILED,
  DELIVERY_WAIT_MS,
  cleanPath,
  DesktopFileTransfer,
  FILES_READY,
  NO_ANSWER,
  NO_PUBLISHER,
  READ_FAILED,
  SLICE_BYTES,
  UNREADABLE,
  WRITE_MAX_BYTES,
  type Notice,
} from './fileTransfer';
import type { IncomingByteStream } from './roomPort';

interface Rig {
  ft: DesktopFileTransfer;
  room: FakeRoom;
  sent: Json[];
  notices: (Notice | null)[];
  held: { value: boolean };
  publisher: { value: string | null };
}

function rig(): Rig {
  const room = new FakeRoom({ adaptiveStream: true, dynacast: true });
  const sent: Json[] = [];
  const notices: (Notice | null)[] = [];
  const held = { value: true };
  const publisher = { value: 'publisher' as string | null };
  let n = 0;
  const ft = new DesktopFileTransfer({
    send: (m) => sent.push(m),
    streamBytes: (o) => room.streamBytes('corvane.files.v1', o),
    publisher: () => publisher.value,
    invoke,
    invokeRaw,
    notify: (x) => notices.push(x),
    log: () => undefined,
    isHeld: () => held.value,
    agentName: 'Scout',
    randomBytes: (k) => new Uint8Array(k).fill(++n),
  });
  return { ft, room, sent, notices, held, publisher };
}

function file(path: string, size: number) {
  return { path, size, dir: false, source: `/home/u/${path}` };
}
function dir(path: string) {
  return { path, size: 0, dir: true, source: `/home/u/${path}` };
}

/** Answers reads with `size` bytes of the slice asked, shrinking a file to `shrinkTo` when given. */
function readsFrom(shrinkTo?: number) {
  fake.answer('file_drop_read', (args) => {
    const { offset, len } = args as { offset: number; len: number };
    const end = shrinkTo === undefined ? offset + len : Math.min(offset + len, shrinkTo);
    return new Uint8Array(Math.max(0, end - offset)).fill(7);
  });
}

async function flush() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

const last = (r: Rig) => r.notices.at(-1);
const answer = (r: Rig, id: string, state: string, extra: Json = {}) => r.ft.onData({ type: 'file_drop_status', id, state, ...extra }, 'publisher');

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('dropping files', () => {
  it('streams a file in slices to the publisher alone and reports where it landed', async () => {
    const r = rig();
    const size = SLICE_BYTES * 2 + 5;
    fake.answer('file_drop_manifest', { items: [file('report.pdf', size)], totalBytes: size, skipped: 0 });
    readsFrom();
    const done = r.ft.dropLocal(0.25, 0.75);
    await flush();
    const begin = r.sent[0]!;
    expect(begin).toEqual({ kind: 'file_drop_begin', id: 'drop-0101010101010101', nx: 0.25, ny: 0.75, total_bytes: size, items: [{ path: 'report.pdf', size, dir: false }] });
    expect(last(r)).toEqual({ tone: 'progress', text: 'Sending report.pdf to Scout’s computer…', progress: 0 });
    answer(r, begin.id as string, 'accepted');
    await flush();
    expect(r.room.streams.map((s) => [s.name, s.to, s.attributes, s.size, s.chunks.map((c) => c.length), s.closed])).toEqual([
      ['report.pdf', ['publisher'], { id: begin.id, path: 'report.pdf' }, size, [SLICE_BYTES, SLICE_BYTES, 5], true],
    ]);
    expect(fake.callsOf('file_drop_read').map((a) => [a.offset, a.len])).toEqual([
      [0, SLICE_BYTES],
      [SLICE_BYTES, SLICE_BYTES],
      [SLICE_BYTES * 2, 5],
    ]);
    answer(r, begin.id as string, 'delivered', { target: 'Downloads' });
    await done;
    expect(last(r)).toEqual({ tone: 'done', text: 'Dropped report.pdf in Downloads on Scout’s computer.' });
  });

  it.each([
    ['a folder of three files', [dir('docs'), file('docs/a', 1), file('docs/b', 1), file('docs/c', 1)], 'Dropped 1 item on Scout’s computer.'],
    ['two folders', [dir('a'), dir('b')], 'Dropped 2 items on Scout’s computer.'],
  ])('labels %s', async (_n, items, text) => {
    const r = rig();
    fake.answer('file_drop_manifest', { items, totalBytes: 3, skipped: 0 });
    readsFrom();
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    const id = r.sent[0]!.id as string;
    answer(r, id, 'accepted');
    await flush();
    answer(r, id, 'delivered');
    await done;
    expect(last(r)?.text).toBe(text);
  });

  it('a file that shrinks while sent cancels the drop', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('grow.log', SLICE_BYTES * 2)], totalBytes: SLICE_BYTES * 2, skipped: 0 });
    readsFrom(SLICE_BYTES);
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    const id = r.sent[0]!.id as string;
    answer(r, id, 'accepted');
    await done;
    expect(r.sent.at(-1)).toEqual({ kind: 'file_drop_cancel', id });
    expect(last(r)).toEqual({ tone: 'error', text: READ_FAILED });
  });

  it('a silent agent gives "didn’t answer" after 15 s', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('a', 1)], totalBytes: 1, skipped: 0 });
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    await vi.advanceTimersByTimeAsync(BEGIN_WAIT_MS - 1);
    expect(last(r)?.tone).toBe('progress');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(last(r)).toEqual({ tone: 'error', text: NO_ANSWER });
  });

  it('control taken by another viewer refuses a waiting drop at once', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('a', 1)], totalBytes: 1, skipped: 0 });
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    expect(r.ft.onData({ type: 'control_status', granted: false }, 'publisher')).toBe(false);
    await done;
    expect(last(r)).toEqual({ tone: 'error', text: 'Someone else is controlling this desktop, so the drop wasn’t sent.' });
  });

  it('a second drop does not make the first miss its answers', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('a', 1)], totalBytes: 1, skipped: 0 });
    readsFrom();
    const first = r.ft.dropLocal(0.1, 0.1);
    await flush();
    const second = r.ft.dropLocal(0.9, 0.9);
    await flush();
    const [a, b] = r.sent.map((m) => m.id as string);
    expect(a).not.toBe(b);
    answer(r, a!, 'accepted');
    answer(r, b!, 'refused', { reason: 'busy' });
    await second;
    expect(last(r)).toEqual({ tone: 'error', text: 'Another drop is still arriving. Try again in a moment.' });
    await flush();
    answer(r, a!, 'delivered');
    await first;
    expect(last(r)).toEqual({ tone: 'done', text: 'Dropped a on Scout’s computer.' });
  });

  it.each([
    ['no publisher', null, undefined, NO_PUBLISHER],
    ['a manifest of nothing readable', 'publisher', { items: [], totalBytes: 0, skipped: 2 }, UNREADABLE],
  ])('with %s shows its error and sends nothing', async (_n, pub, manifest, text) => {
    const r = rig();
    r.publisher.value = pub;
    fake.answer('file_drop_manifest', manifest);
    await r.ft.dropLocal(0.5, 0.5);
    expect(r.sent).toEqual([]);
    expect(last(r)).toEqual({ tone: 'error', text });
  });

  it.each([
    ['too_many', 'That’s more than 5,000 items — send fewer at once.'],
    ['too_large', 'That’s more than 2 GB — send fewer files at once.'],
    ['something else', 'The files couldn’t be dropped there.'],
  ])('a manifest refused with %s', async (code, text) => {
    const r = rig();
    fake.fail('file_drop_manifest', code);
    await r.ft.dropLocal(0.5, 0.5);
    expect(last(r)).toEqual({ tone: 'error', text });
  });
});

interface FakeStream extends IncomingByteStream {
  /** Chunks handed to the reader so far. */
  pulled: number;
  /** The reader let the stream go before its end. */
  cancelled: boolean;
}

/** A stream that hands out `chunks` one at a time, as they are asked for (`log` records each). */
function incoming(id: string, path: string, chunks: Iterable<Uint8Array>, log?: string[]): FakeStream {
  const source = chunks[Symbol.iterator]();
  let ended = false;
  const s: FakeStream = {
    pulled: 0,
    cancelled: false,
    info: { id: 's', name: path, attributes: { id, path } },
    chunks: () => ({
      [Symbol.asyncIterator]: () => ({
        next: async () => {
          const n = source.next();
          if (n.done) {
            ended = true;
            return { done: true, value: undefined };
          }
          log?.push(`chunk ${s.pulled++}`);
          return { done: false, value: n.value };
        },
        return: async () => {
          if (!ended) s.cancelled = true;
          return { done: true, value: undefined };
        },
      }),
    }),
  };
  return s;
}

/** Chunks of `size` bytes without end: a peer that never stops sending. */
function* endless(size: number): Generator<Uint8Array> {
  for (;;) yield new Uint8Array(size);
}

describe('dragging files out', () => {
  it.each([
    ['docs/a.txt', 'docs/a.txt'],
    ['dir/', 'dir'],
    ['/abs', null],
    ['a/../b', null],
    ['a\\b', null],
    ['a//b', null],
    ['bell\u0007', null],
    ['invoice\u202Efdp.exe', null],
    ['docs/\u2066hidden\u2069.txt', null],
    ['zero\u200Bwidth', null],
    ['\uFEFFbom.txt', null],
    ['soft\u00ADhyphen', null],
    ['résumé/日本.txt', 'résumé/日本.txt'],
    ['x'.repeat(256), null],
    [42, null],
  ])('path %j cleans to %j', (raw, want) => {
    expect(cleanPath(raw)).toBe(want);
  });

  it('fetches a small drag at once, writes each file holding one chunk back, and starts the native drag', async () => {
    const r = rig();
    fake.answers({ remote_file_write: null, remote_dir_create: null, start_file_drag: null });
    r.ft.onData(
      {
        type: 'remote_file_drag',
        id: 'drag_1234',
        items: [
          { path: 'out', size: 0, dir: true },
          { path: 'out/my file.txt', size: 6 },
          { path: 'empty', size: 0 },
        ],
      },
      'publisher',
    );
    expect(r.sent).toEqual([{ kind: 'remote_file_fetch', id: 'drag_1234' }]);
    await r.ft.receive(incoming('drag_1234', 'out/my file.txt', [new Uint8Array(4), new Uint8Array(2)]), 'publisher');
    await r.ft.receive(incoming('drag_1234', 'empty', []), 'publisher');
    const writes = fake.callsOf('remote_file_write').map((c) => [(c.body as Uint8Array).length, c.headers]);
    expect(writes).toEqual([
      [4, { 'x-corvane-id': 'drag_1234', 'x-corvane-path': 'out%2Fmy%20file.txt', 'x-corvane-first': '1', 'x-corvane-last': '0' }],
      [2, { 'x-corvane-id': 'drag_1234', 'x-corvane-path': 'out%2Fmy%20file.txt', 'x-corvane-first': '0', 'x-corvane-last': '1' }],
      [0, { 'x-corvane-id': 'drag_1234', 'x-corvane-path': 'empty', 'x-corvane-first': '1', 'x-corvane-last': '1' }],
    ]);
    r.ft.onData({ type: 'remote_file_fetch_status', id: 'drag_1234', state: 'done', files: 2 }, 'publisher');
    expect(r.ft.hasRemoteDrag()).toBe(true);
    expect(await r.ft.pointerLeft()).toBe(true);
    expect(r.sent).toContainEqual({ kind: 'remote_file_drag_leave', id: 'drag_1234' });
    expect(fake.callsOf('remote_dir_create')).toEqual([{ id: 'drag_1234', path: 'out' }]);
    expect(fake.callsOf('start_file_drag')).toEqual([{ id: 'drag_1234', names: ['out', 'empty'] }]);
    expect(await r.ft.pointerLeft()).toBe(false);
  });

  it('a stream for an unannounced path, another drag, another sender or without a drag is let go unread and changes nothing', async () => {
    const r = rig();
    const before = incoming('drag_1234', 'a', endless(1));
    await r.ft.receive(before, 'publisher');
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 1 }] }, 'publisher');
    fake.answer('remote_file_write', null);
    const streams = [before, incoming('drag_1234', 'b', endless(1)), incoming('other_12', 'a', endless(1))];
    for (const s of streams.slice(1)) await r.ft.receive(s, 'publisher');
    const foreign = incoming('drag_1234', 'a', endless(1));
    await r.ft.receive(foreign, 'someone-else');
    streams.push(foreign);
    expect(streams.map((s) => [s.pulled, s.cancelled])).toEqual(streams.map(() => [0, true]));
    expect(fake.callsOf('remote_file_write')).toEqual([]);
  });

  it('a second stream for a path already received is let go unread', async () => {
    const r = rig();
    fake.answer('remote_file_write', null);
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 1 }] }, 'publisher');
    await r.ft.receive(incoming('drag_1234', 'a', [new Uint8Array(1)]), 'publisher');
    const again = incoming('drag_1234', 'a', endless(1));
    await r.ft.receive(again, 'publisher');
    expect([again.pulled, again.cancelled]).toEqual([0, true]);
    expect(fake.callsOf('remote_file_write')).toHaveLength(1);
  });

  it.each([
    ['one chunk far past it', 15_000, 1, ['chunk 0']],
    ['the second chunk past it', 6, 2, ['chunk 0', 'chunk 1']],
  ])('a stream longer than announced is let go at %s, one slice held back at most', async (_n, chunkSize, pulled, order) => {
    const r = rig();
    const log: string[] = [];
    fake.answer('remote_file_write', (args) => void log.push(`write ${(args as { body: Uint8Array }).body.length}`));
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 10 }] }, 'publisher');
    const left = r.ft.pointerLeft();
    const s = incoming('drag_1234', 'a', endless(chunkSize), log);
    await r.ft.receive(s, 'publisher');
    expect([s.pulled, s.cancelled]).toEqual([pulled, true]);
    // The held slice is never written once the stream has run past its size,
    // so no part of an over-long file reaches the disk as its last slice.
    expect(fake.callsOf('remote_file_write')).toEqual([]);
    expect(log).toEqual(order);
    expect(await left).toBe(false);
    expect(last(r)).toEqual({ tone: 'error', text: BRING_FAILED });
  });

  it('writes each chunk in order as it comes, cut to the largest write', async () => {
    const r = rig();
    const log: string[] = [];
    fake.answer('remote_file_write', (args) => void log.push(`write ${(args as { body: Uint8Array }).body.length}`));
    const big = new Uint8Array(2 * WRITE_MAX_BYTES + 1).map((_, i) => i % 251);
    const chunks = [new Uint8Array([1, 2, 3]), big, new Uint8Array([9, 9])];
    const size = 3 + big.length + 2;
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size }] }, 'publisher');
    await r.ft.receive(incoming('drag_1234', 'a', chunks, log), 'publisher');
    const writes = fake.callsOf('remote_file_write');
    const headers = (c: { headers?: unknown }) => c.headers as Record<string, string>;
    expect(writes.map((c) => [(c.body as Uint8Array).length, headers(c)['x-corvane-first'], headers(c)['x-corvane-last']])).toEqual([
      [3, '1', '0'],
      [WRITE_MAX_BYTES, '0', '0'],
      [WRITE_MAX_BYTES, '0', '0'],
      [1, '0', '0'],
      [2, '0', '1'],
    ]);
    // Each slice is written once the next one is in hand, so the last is marked.
    expect(log).toEqual(['chunk 0', 'chunk 1', 'write 3', `write ${WRITE_MAX_BYTES}`, `write ${WRITE_MAX_BYTES}`, 'chunk 2', 'write 1', 'write 2']);
    const joined = new Uint8Array(size);
    let at = 0;
    for (const c of writes) {
      joined.set(c.body as Uint8Array, at);
      at += (c.body as Uint8Array).length;
    }
    const sent = new Uint8Array(size);
    sent.set(chunks[0]!, 0);
    sent.set(big, 3);
    sent.set(chunks[2]!, 3 + big.length);
    expect(joined.every((b, i) => b === sent[i])).toBe(true);
  });

  it.each([
    ['5,001 items', { items: Array.from({ length: 5001 }, (_, i) => ({ path: `f${i}`, size: 1 })) }, true],
    ['more than 2 GB', { items: [{ path: 'big', size: 2 ** 31 + 1 }] }, true],
    ['only invalid paths', { items: [{ path: '../x', size: 1 }] }, true],
    ['only names with format characters', { items: [{ path: 'invoice\u202Efdp.exe', size: 1 }] }, true],
    ['the button up', { items: [{ path: 'a', size: 1 }] }, false],
  ])('ignores a drag of %s', (_n, extra, heldDown) => {
    const r = rig();
    r.held.value = heldDown;
    expect(r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', ...extra }, 'publisher')).toBe(true);
    expect(r.sent).toEqual([]);
    expect(r.ft.hasRemoteDrag()).toBe(false);
  });

  it('a large drag is fetched only when the pointer leaves', async () => {
    const r = rig();
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'big', size: 100 * 1024 * 1024 }] }, 'publisher');
    expect(r.sent).toEqual([]);
    void r.ft.pointerLeft();
    await flush();
    expect(r.sent).toEqual([
      { kind: 'remote_file_drag_leave', id: 'drag_1234' },
      { kind: 'remote_file_fetch', id: 'drag_1234' },
    ]);
  });

  it('a released button ends with the files ready and no native drag', async () => {
    const r = rig();
    fake.answer('remote_file_write', null);
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 1 }] }, 'publisher');
    const left = r.ft.pointerLeft();
    r.held.value = false;
    await r.ft.receive(incoming('drag_1234', 'a', [new Uint8Array(1)]), 'publisher');
    r.ft.onData({ type: 'remote_file_fetch_status', id: 'drag_1234', state: 'done', files: 1 }, 'publisher');
    expect(await left).toBe(false);
    expect(last(r)).toEqual({ tone: 'done', text: FILES_READY });
    expect(fake.callsOf('start_file_drag')).toEqual([]);
  });

  it.each([
    ['writes refused (a drag id the native side refuses)', () => fake.fail('remote_file_write', 'bad_id'), [new Uint8Array(1)]],
    ['a file longer than announced', () => fake.answer('remote_file_write', null), [new Uint8Array(1), new Uint8Array(1)]],
  ])('fails the drag out on %s', async (_n, arrange, chunks) => {
    const r = rig();
    arrange();
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 1 }] }, 'publisher');
    const left = r.ft.pointerLeft();
    await r.ft.receive(incoming('drag_1234', 'a', chunks), 'publisher');
    expect(await left).toBe(false);
    expect(last(r)).toEqual({ tone: 'error', text: BRING_FAILED });
  });

  it('a silent publisher fails the drag out after 10 s', async () => {
    const r = rig();
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 1 }] }, 'publisher');
    const left = r.ft.pointerLeft();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await left).toBe(false);
    expect(last(r)).toEqual({ tone: 'error', text: BRING_FAILED });
  });

  it('a fetch status done with no files completes at once', async () => {
    const r = rig();
    fake.answer('start_file_drag', null);
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'd', size: 0, dir: true }] }, 'publisher');
    r.ft.onData({ type: 'remote_file_fetch_status', id: 'drag_1234', state: 'done', files: 0 }, 'publisher');
    fake.answer('remote_dir_create', null);
    expect(await r.ft.pointerLeft()).toBe(true);
  });

  it('a publisher trickling a file slower than the wait fails the drag out at 10 s', async () => {
    const r = rig();
    fake.answer('remote_file_write', null);
    r.ft.onData({ type: 'remote_file_drag', id: 'drag_1234', items: [{ path: 'a', size: 10 }] }, 'publisher');
    const left = r.ft.pointerLeft();
    // One byte a second: the stream has not ended when the wait runs out.
    let release: (chunks: Uint8Array[]) => void = () => undefined;
    const arrived = new Promise<Uint8Array[]>((res) => (release = res));
    async function* trickle() {
      yield* await arrived;
    }
    const slow = { info: { id: 's', name: 'a', attributes: { id: 'drag_1234', path: 'a' } }, chunks: trickle };
    void r.ft.receive(slow, 'publisher');
    await vi.advanceTimersByTimeAsync(9_999);
    expect(last(r)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(await left).toBe(false);
    expect(last(r)).toEqual({ tone: 'error', text: BRING_FAILED });
    release([new Uint8Array(10)]);
    await flush();
    expect(fake.callsOf('start_file_drag')).toEqual([]);
  });
});

describe('a drop whose delivery never comes', () => {
  it('gives the default text after 60 s', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('a', 1)], totalBytes: 1, skipped: 0 });
    readsFrom();
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    answer(r, r.sent[0]!.id as string, 'accepted');
    await flush();
    await vi.advanceTimersByTimeAsync(DELIVERY_WAIT_MS - 1);
    expect(last(r)?.tone).toBe('progress');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(last(r)).toEqual({ tone: 'error', text: 'The files couldn’t be dropped there.' });
  });

  it('garbage statuses for other drops or without an id change nothing', async () => {
    const r = rig();
    fake.answer('file_drop_manifest', { items: [file('a', 1)], totalBytes: 1, skipped: 0 });
    const done = r.ft.dropLocal(0.5, 0.5);
    await flush();
    for (const m of [
      { type: 'file_drop_status', state: 'accepted' },
      { type: 'file_drop_status', id: 'drop-ffffffffffffffff', state: 'accepted' },
      { type: 'file_drop_status', id: 42, state: 'accepted' },
    ])
      expect(r.ft.onData(m, 'publisher')).toBe(true);
    expect(r.ft.onData({ type: 'file_drop_status', id: r.sent[0]!.id, state: 'accepted' }, 'someone-else')).toBe(false);
    await vi.advanceTimersByTimeAsync(BEGIN_WAIT_MS);
    await done;
    expect(last(r)).toEqual({ tone: 'error', text: NO_ANSWER });
  });
});
