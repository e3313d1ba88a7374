// The settings commit queue: changes that wait a few seconds before they are
// sent (so "Undo" costs nothing), and the notices that confirm or report
// them. One queue serves the whole page, so a pending change outlives the
// sheet that scheduled it. A change runs only in the scope it was scheduled
// in: signing out or switching accounts cancels it.

import { snapshotStore } from '../lib/snapshotStore';

export type NoticeKind = 'pending' | 'done' | 'error';

export interface QueueNotice {
  id: string;
  kind: NoticeKind;
  text: string;
  /** Shown after the text of a pending commit, joined by " · ". */
  detail?: string;
  /** Pending commits and undoable done notices. */
  canUndo: boolean;
}

export const COMMIT_DELAY_MS = 5_000;
export const UNDOABLE_DONE_MS = 6_000;
export const DONE_MS = 4_000;
export const ERROR_MS = 4_000;
const MAX_NOTICES = 3;

interface Pending {
  run: () => void | Promise<void>;
  timer: ReturnType<typeof setTimeout>;
  scope: string | null;
}

export class CommitQueue {
  private readonly pending = new Map<string, Pending>();
  private readonly undos = new Map<string, () => void | Promise<void>>();
  private readonly expiry = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly notices = snapshotStore<QueueNotice[]>([]);
  private scope: string | null = null;
  private next = 1;

  subscribe = (listener: () => void): (() => void) => this.notices.subscribe(listener);

  snapshot = (): QueueNotice[] => this.notices.get();

  schedule(id: string, text: string, detail: string, run: () => void | Promise<void>, delay = COMMIT_DELAY_MS): void {
    this.cancel(id);
    const scope = this.scope;
    const timer = setTimeout(() => this.fire(id), delay);
    this.pending.set(id, { run, timer, scope });
    this.put({ id, kind: 'pending', text, detail, canUndo: true });
  }

  undo(id: string): void {
    if (this.pending.has(id)) {
      this.cancel(id);
      return;
    }
    const action = this.undos.get(id);
    if (!action) return;
    this.remove(id);
    void Promise.resolve()
      .then(action)
      .catch(() => undefined);
  }

  commitNow(id: string): void {
    if (this.pending.has(id)) this.fire(id);
  }

  done(text: string, undo?: () => void | Promise<void>): string {
    const id = `done:${this.next++}`;
    if (undo) this.undos.set(id, undo);
    this.put({ id, kind: 'done', text, canUndo: Boolean(undo) });
    this.expire(id, undo ? UNDOABLE_DONE_MS : DONE_MS);
    return id;
  }

  error(text: string): string {
    const id = `error:${this.next++}`;
    this.put({ id, kind: 'error', text, canUndo: false });
    this.expire(id, ERROR_MS);
    return id;
  }

  dismiss(id: string): void {
    if (this.pending.has(id)) return; // a pending commit ends only by undo or by running
    this.remove(id);
  }

  isPending(id: string): boolean {
    return this.pending.has(id);
  }

  /** Cancels every pending commit without running it. */
  dropAll(): void {
    for (const id of [...this.pending.keys()]) this.cancel(id);
  }

  /** A new scope cancels what was pending and what could still be undone. */
  setScope(scope: string | null): void {
    if (scope === this.scope) return;
    this.scope = scope;
    this.dropAll();
    for (const id of [...this.undos.keys()]) this.remove(id);
  }

  private fire(id: string): void {
    const entry = this.pending.get(id);
    if (!entry) return;
    clearTimeout(entry.timer);
    this.pending.delete(id);
    this.remove(id);
    if (entry.scope !== this.scope) return;
    void Promise.resolve()
      .then(entry.run)
      .catch(() => undefined);
  }

  private cancel(id: string): void {
    const entry = this.pending.get(id);
    if (!entry) return;
    clearTimeout(entry.timer);
    this.pending.delete(id);
    this.remove(id);
  }

  private expire(id: string, ms: number): void {
    this.expiry.set(
      id,
      setTimeout(() => this.remove(id), ms),
    );
  }

  private put(notice: QueueNotice): void {
    const kept = this.notices.get().filter((n) => n.id !== notice.id);
    kept.push(notice);
    // Only the newest few stay; a pending commit pushed out keeps its timer.
    for (const old of kept.splice(0, Math.max(0, kept.length - MAX_NOTICES))) this.forget(old.id);
    this.notices.set(kept);
  }

  private remove(id: string): void {
    const had = this.notices.get().some((n) => n.id === id);
    this.forget(id);
    if (had) this.notices.set(this.notices.get().filter((n) => n.id !== id));
  }

  private forget(id: string): void {
    const timer = this.expiry.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.expiry.delete(id);
    this.undos.delete(id);
  }
}

/** The page's one queue. */
export const settingsCommitQueue = new CommitQueue();

if (typeof window !== 'undefined') {
  // Leaving the page for good must not send what the user could still undo.
  window.addEventListener('pagehide', (event) => {
    if (!(event as PageTransitionEvent).persisted) settingsCommitQueue.dropAll();
  });
}
