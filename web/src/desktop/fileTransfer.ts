// Files both ways over the desktop viewer's room: files dropped on the picture
// go to the agent's computer as byte streams read slice by slice from the
// drop grant, and files dragged out of the agent's desktop are brought over
// into a drop folder and handed to the user's desktop as a native drag. Every
// message goes to the publisher alone. Each drop keeps its own answers, so a
// second drop never makes the first miss its own.
import type { DropManifest, HeadersOf, Invoke, InvokeRaw } from '../bridge';
import type { Json } from './controlMessages';
import type { IncomingByteStream, OutgoingByteStream } from './roomPort';

export const SLICE_BYTES = 262_144;
/** The largest chunk one `remote_file_write` takes; the native side refuses a longer body. */
export const WRITE_MAX_BYTES = 4 * 1024 * 1024;
export const DRAG_MAX_ITEMS = 5000;
export const DRAG_MAX_BYTES = 2 ** 31;
export const EARLY_FETCH_BYTES = 64 * 1024 * 1024;
export const BEGIN_WAIT_MS = 15_000;
export const DELIVERY_WAIT_MS = 60_000;
export const SMALL_DRAG_WAIT_MS = 10_000;
export const LARGE_DRAG_WAIT_MS = 600_000;

const REASONS: Record<string, string> = {
  not_permitted: 'Only the Agent’s own team can move files to their computer.',
  too_large: 'That’s more than 2 GB — send fewer files at once.',
  too_many: 'That’s more than 5,000 items — send fewer at once.',
  no_space: 'The Agent’s computer doesn’t have room for those files.',
  busy: 'Another drop is still arriving. Try again in a moment.',
  invalid_path: 'Some of those names can’t be used on the Agent’s computer.',
  control_lost: 'Someone else took control, so the drop stopped.',
  another_viewer: 'Someone else is controlling this desktop, so the drop wasn’t sent.',
  stalled: 'The transfer stopped arriving, so it was cancelled.',
  drop_refused: 'That spot doesn’t accept files. The files weren’t moved.',
  no_drop_target: 'Nothing there accepts files.',
};

export function reasonText(code: string): string {
  return REASONS[code] ?? 'The files couldn’t be dropped there.';
}

export const NO_PUBLISHER = 'The Agent’s desktop isn’t connected yet. Try again in a moment.';
export const UNREADABLE = 'Corvane couldn’t read those files. If they’re in Desktop, Documents or Downloads, allow Corvane in System Settings → Privacy & Security → Files and Folders.';
export const NO_ANSWER = 'The Agent’s computer didn’t answer. Try again.';
export const READ_FAILED = 'A file couldn’t be read, so the drop was cancelled.';
export const BRING_FAILED = 'Those files couldn’t be brought over from the Agent’s computer.';
export const FILES_READY = 'Files are ready — drag them out again while holding the mouse button.';
export const DRAG_FAILED = 'Couldn’t start dragging those files here.';

/**
 * The page's rule for a relative path from the far side: the cleaned path, or
 * null. Invisible format characters are refused, so a name such as
 * "invoice\u202Efdp.exe" cannot pass for something it is not.
 */
export function cleanPath(raw: unknown): string | null {
  if (typeof raw !== 'string') return null;
  const p = raw.replace(/\/+$/, '');
  if (!p || p.startsWith('/') || p.includes('\\') || p.length > 4096 || /\p{Cf}/u.test(p)) return null;
  for (const part of p.split('/')) {
    // eslint-disable-next-line no-control-regex
    if (!part || part === '.' || part === '..' || part.length > 255 || /[\u0000-\u001f\u007f]/.test(part)) return null;
  }
  return p;
}

export interface Notice {
  tone: 'progress' | 'done' | 'error';
  text: string;
  progress?: number;
}

export interface FileTransferOptions {
  send(message: Json): void;
  streamBytes(options: { name: string; size: number; to: readonly string[]; attributes: Record<string, string> }): Promise<OutgoingByteStream>;
  publisher(): string | null;
  invoke: Invoke;
  invokeRaw: InvokeRaw;
  notify(notice: Notice | null): void;
  log(line: string): void;
  isHeld(): boolean;
  agentName: string;
  randomBytes?(n: number): Uint8Array;
}

interface Drop {
  id: string;
  events: Json[];
  pending: boolean;
}

interface RemoteDrag {
  id: string;
  items: { path: string; size: number; dir: boolean }[];
  total: number;
  received: number;
  files: Map<string, number>;
  finished: number;
  expected: number | null;
  fetchRequested: boolean;
  fetchDone: boolean;
  failed: string | null;
  left: boolean;
  waiters: (() => void)[];
}

function dropId(random: (n: number) => Uint8Array): string {
  return `drop-${[...random(8)].map((b) => b.toString(16).padStart(2, '0')).join('')}`;
}

/** Lets a stream go without reading it: its chunks are neither kept nor waited for. */
async function dropStream(stream: IncomingByteStream): Promise<void> {
  await stream.chunks()[Symbol.asyncIterator]().return?.();
}

function errText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === 'string' ? e : String(e);
}

export class DesktopFileTransfer {
  private drops = new Map<string, Drop>();
  private wakers = new Set<() => void>();
  private remote: RemoteDrag | null = null;

  constructor(private readonly o: FileTransferOptions) {}

  private wake(): void {
    for (const w of [...this.wakers]) w();
  }

  /** Waits for a status of `drop` in one of `states`, or gives the fallback after `ms`. */
  private waitFor(drop: Drop, states: string[], ms: number): Promise<Json> {
    return new Promise((resolve) => {
      const look = () => {
        const hit = drop.events.find((e) => states.includes(String(e.state)));
        if (!hit && this.drops.has(drop.id)) return;
        finish(hit ?? { id: drop.id, state: 'failed', reason: 'no_answer' });
      };
      const timer = setTimeout(() => finish({ id: drop.id, state: 'failed', reason: 'no_answer' }), ms);
      const finish = (status: Json) => {
        clearTimeout(timer);
        this.wakers.delete(look);
        resolve(status);
      };
      this.wakers.add(look);
      look();
    });
  }

  async dropLocal(nx: number, ny: number): Promise<void> {
    const to = this.o.publisher();
    if (!to) {
      this.o.log('dropLocal: no publisher bound');
      this.o.notify({ tone: 'error', text: NO_PUBLISHER });
      return;
    }
    let manifest: DropManifest;
    try {
      manifest = await this.o.invoke('file_drop_manifest');
    } catch (e) {
      this.o.log(`dropLocal: manifest failed ${errText(e)}`);
      this.o.notify({ tone: 'error', text: reasonText(errText(e)) });
      return;
    }
    const items = Array.isArray(manifest?.items) ? manifest.items : [];
    const files = items.filter((i) => !i.dir);
    this.o.log(`dropLocal: manifest items=${items.length} files=${files.length} bytes=${manifest.totalBytes} skipped=${manifest.skipped}`);
    if (items.length === 0) {
      this.o.notify({ tone: 'error', text: UNREADABLE });
      return;
    }
    const random = this.o.randomBytes ?? ((n: number) => crypto.getRandomValues(new Uint8Array(n)));
    const drop: Drop = { id: dropId(random), events: [], pending: true };
    this.drops.set(drop.id, drop);
    const destination = `${this.o.agentName}’s computer`;
    const top = items.filter((i) => !i.path.includes('/')).length;
    const label = items.length === 1 && !items[0]!.dir ? items[0]!.path : `${top} ${top === 1 ? 'item' : 'items'}`;
    const total = Number(manifest.totalBytes) || 0;
    try {
      this.o.notify({ tone: 'progress', text: `Sending ${label} to ${destination}…`, progress: 0 });
      const begun = this.waitFor(drop, ['accepted', 'refused', 'failed'], BEGIN_WAIT_MS);
      this.o.send({ kind: 'file_drop_begin', id: drop.id, nx, ny, total_bytes: manifest.totalBytes, items: items.map((i) => ({ path: i.path, size: i.size, dir: i.dir })) });
      this.o.log(`dropLocal: begin sent id=${drop.id} to=${to} at=${nx.toFixed(3)},${ny.toFixed(3)}`);
      const answer = await begun;
      const reason = typeof answer.reason === 'string' ? answer.reason : '';
      this.o.log(`dropLocal: begin answer state=${String(answer.state)} reason=${reason}`);
      drop.pending = false;
      if (answer.state !== 'accepted') {
        this.o.notify({ tone: 'error', text: reason === 'no_answer' ? NO_ANSWER : reasonText(reason) });
        return;
      }
      const delivered = this.waitFor(drop, ['delivered', 'failed'], DELIVERY_WAIT_MS);
      try {
        let sent = 0;
        for (const f of files) {
          const name = f.path.split('/').pop() || 'file';
          const stream = await this.o.streamBytes({ name, size: f.size, to: [to], attributes: { id: drop.id, path: f.path } });
          for (let offset = 0; offset < f.size; offset += SLICE_BYTES) {
            const len = Math.min(SLICE_BYTES, f.size - offset);
            const bytes = await this.o.invoke('file_drop_read', { source: f.source, offset, len });
            if (!bytes || bytes.length === 0) throw new Error('file changed while sending');
            await stream.write(bytes);
            sent += bytes.length;
            this.o.notify({ tone: 'progress', text: `Sending ${label} to ${destination}…`, progress: total === 0 ? 1 : sent / total });
          }
          await stream.close();
        }
      } catch (e) {
        this.o.log(`dropLocal: stream failed ${errText(e)}`);
        this.o.send({ kind: 'file_drop_cancel', id: drop.id });
        this.o.notify({ tone: 'error', text: READ_FAILED });
        return;
      }
      const result = await delivered;
      const why = typeof result.reason === 'string' ? result.reason : '';
      this.o.log(`dropLocal: result state=${String(result.state)} reason=${why}`);
      if (result.state === 'delivered') {
        const target = typeof result.target === 'string' && result.target ? ` in ${result.target}` : '';
        this.o.notify({ tone: 'done', text: `Dropped ${label}${target} on ${destination}.` });
      } else this.o.notify({ tone: 'error', text: reasonText(why) });
    } finally {
      this.drops.delete(drop.id);
    }
  }

  /** Offered every message of the publisher first; true when it was this object's. */
  onData(m: Json, sender: string): boolean {
    if (sender !== this.o.publisher()) return false;
    switch (m.type) {
      case 'file_drop_status': {
        const drop = typeof m.id === 'string' ? this.drops.get(m.id) : undefined;
        if (drop) drop.events.push(m);
        this.wake();
        return true;
      }
      case 'control_status':
        if (m.granted === false) {
          for (const d of this.drops.values()) if (d.pending) d.events.push({ id: d.id, state: 'refused', reason: 'another_viewer' });
          this.wake();
        }
        return false;
      case 'remote_file_drag':
        this.remoteDrag(m);
        return true;
      case 'remote_file_fetch_status': {
        const r = this.remote;
        if (r && m.id === r.id) {
          if (m.state === 'done') {
            r.fetchDone = true;
            r.expected = typeof m.files === 'number' ? m.files : 0;
          } else r.failed = typeof m.reason === 'string' && m.reason ? m.reason : 'fetch_failed';
          this.settle(r);
        }
        return true;
      }
    }
    return false;
  }

  private remoteDrag(m: Json): void {
    if (!this.o.isHeld() || typeof m.id !== 'string') return;
    if (m.refused !== undefined && m.refused !== null) {
      this.remote = null;
      this.o.notify({ tone: 'error', text: reasonText(String(m.refused)) });
      return;
    }
    const items: RemoteDrag['items'] = [];
    let total = 0;
    for (const raw of Array.isArray(m.items) ? (m.items as Json[]) : []) {
      const path = cleanPath(raw?.path);
      const size = raw?.size;
      if (!path || typeof size !== 'number' || !Number.isFinite(size) || size < 0) continue;
      const dir = raw.dir === true;
      items.push({ path, size, dir });
      if (!dir) total += size;
    }
    if (items.length === 0 || items.length > DRAG_MAX_ITEMS || total > DRAG_MAX_BYTES) return;
    this.remote = { id: m.id, items, total, received: 0, files: new Map(), finished: 0, expected: null, fetchRequested: false, fetchDone: false, failed: null, left: false, waiters: [] };
    if (total <= EARLY_FETCH_BYTES) this.fetch();
  }

  fetch(): void {
    const r = this.remote;
    if (!r || r.fetchRequested || !this.o.publisher()) return;
    r.fetchRequested = true;
    this.o.send({ kind: 'remote_file_fetch', id: r.id });
  }

  private complete(r: RemoteDrag): boolean {
    return r.failed !== null || (r.fetchDone && r.expected !== null && r.finished >= r.expected);
  }

  private settle(r: RemoteDrag): void {
    if (!this.complete(r)) return;
    const waiters = r.waiters.splice(0);
    for (const w of waiters) w();
  }

  hasRemoteDrag(): boolean {
    return this.remote !== null && !this.remote.left;
  }

  /**
   * One incoming byte stream of the files topic. Each chunk is written as it
   * comes, one slice held back so the last can be marked; a stream that is not one
   * of the drag out's files is cancelled unread, and one that runs past its
   * announced size is cancelled at the chunk that does.
   */
  async receive(stream: IncomingByteStream, sender: string): Promise<void> {
    const r = this.remote;
    const path = cleanPath(stream.info.attributes.path);
    const item = r && path ? r.items.find((i) => !i.dir && i.path === path) : undefined;
    if (!r || sender !== this.o.publisher() || stream.info.attributes.id !== r.id || !path || !item || r.files.has(path)) {
      await dropStream(stream);
      return;
    }
    r.files.set(path, 0);
    const encoded = encodeURIComponent(path);
    let first = true;
    const write = (body: Uint8Array, last: boolean) => {
      const headers: HeadersOf<'remote_file_write'> = {
        'x-corvane-id': r.id,
        'x-corvane-path': encoded,
        'x-corvane-first': first ? '1' : '0',
        'x-corvane-last': last ? '1' : '0',
      };
      first = false;
      return this.o.invokeRaw('remote_file_write', body, headers);
    };
    try {
      // One slice is held back until the next arrives, so that the last one
      // is marked: native code gives the file its name only with that one.
      // Leaving this loop, by the end or by a throw, lets the stream go.
      let held: Uint8Array | null = null;
      for await (const chunk of stream.chunks()) {
        const count = (r.files.get(path) ?? 0) + chunk.length;
        if (count > item.size) throw new Error('oversize');
        r.files.set(path, count);
        r.received += chunk.length;
        this.progressRemote(r);
        for (let at = 0; at < chunk.length; at += WRITE_MAX_BYTES) {
          if (held) await write(held, false);
          held = chunk.subarray(at, at + WRITE_MAX_BYTES);
        }
      }
      // An empty file is made by one empty slice, first and last at once.
      await write(held ?? new Uint8Array(0), true);
      if (r.files.get(path) === item.size) r.finished++;
      else r.failed = 'truncated';
    } catch {
      r.failed = 'write_failed';
    }
    this.settle(r);
  }

  private progressRemote(r: RemoteDrag): void {
    if (!r.left || r.total <= EARLY_FETCH_BYTES) return;
    this.o.notify({ tone: 'progress', text: 'Bringing the files over…', progress: r.total === 0 ? 1 : r.received / r.total });
  }

  /** The pointer left the window during a drag out: bring the files over and start the native drag. */
  async pointerLeft(): Promise<boolean> {
    const r = this.remote;
    if (!r || r.left || !this.o.publisher()) return false;
    r.left = true;
    this.o.send({ kind: 'remote_file_drag_leave', id: r.id });
    this.fetch();
    for (const dir of r.items.filter((i) => i.dir)) await this.o.invoke('remote_dir_create', { id: r.id, path: dir.path }).catch(() => undefined);
    const ms = r.total <= EARLY_FETCH_BYTES ? SMALL_DRAG_WAIT_MS : LARGE_DRAG_WAIT_MS;
    const done = await new Promise<boolean>((resolve) => {
      if (this.complete(r)) return resolve(true);
      const timer = setTimeout(() => resolve(false), ms);
      r.waiters.push(() => {
        clearTimeout(timer);
        resolve(true);
      });
    });
    if (!done || r.failed !== null) {
      this.o.notify({ tone: 'error', text: BRING_FAILED });
      return false;
    }
    if (!this.o.isHeld()) {
      this.o.notify({ tone: 'done', text: FILES_READY });
      return false;
    }
    const names = [...new Set(r.items.map((i) => i.path.split('/')[0]!))];
    try {
      await this.o.invoke('start_file_drag', { id: r.id, names });
      this.o.notify(null);
      return true;
    } catch {
      this.o.notify({ tone: 'error', text: DRAG_FAILED });
      return false;
    }
  }

  reset(): void {
    this.remote = null;
    this.drops.clear();
    this.wake();
  }
}
