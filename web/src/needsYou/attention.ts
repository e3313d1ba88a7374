// Tells the user that something new waits for their OK while they are away
// (one desktop notification a minute at most) and keeps the launcher badge on
// the count of decisions they may take. The first list of a signed-in period
// is the baseline: what was already there is never announced.

export const NOTIFY_GAP_MS = 60_000;
export const FOCUS_WINDOW_MS = 60_000;
export const BADGE_DELAY_MS = 400;
const SEEN_LIMIT = 2_000;

export const NOTIFY_TITLE = 'Corvane';
export const NOTIFY_BODY = 'Something is waiting for your OK in Corvane';

export interface AttentionDeps {
  now(): number;
  documentFocused(): boolean;
  /** Whether any window of the program has focus; a failure counts as none. */
  appFocused(): Promise<boolean>;
  prefs(): { notifyNeedsOk: boolean; appBadge: boolean };
  /** Shows the notification, asking for permission first when needed. */
  notify(title: string, body: string): Promise<void>;
  setBadge(count: number): void;
  openDeck(): void;
}

export class Attention {
  private scope: string | null = null;
  private generation = 0;
  private primed = false;
  private released = false;
  private seen = new Set<string>();
  private lastNotified = -Infinity;
  private focusWindowUntil = 0;
  private ids: string[] = [];
  private badgeSent = 0;
  private badgeTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: AttentionDeps) {}

  /** A new signed-in period (or none): the list shown now is its baseline. */
  setScope(scope: string | null, ids: readonly string[]): void {
    if (scope === this.scope) return;
    this.scope = scope;
    this.generation++;
    this.primed = false;
    this.released = false;
    this.seen = new Set();
    this.lastNotified = -Infinity;
    this.focusWindowUntil = 0;
    this.ids = [...ids];
    this.refreshBadge();
  }

  /** The needs list changed: `ids` are the sorted distinct ids the user may decide. */
  listChanged(ids: readonly string[]): void {
    if (this.scope === null) return;
    this.ids = [...ids];
    if (!this.primed) {
      this.primed = true;
      this.released = true;
      this.seen = new Set(ids);
      this.refreshBadge();
      return;
    }
    const fresh = ids.filter((id) => !this.seen.has(id));
    if (this.seen.size + fresh.length > SEEN_LIMIT) this.seen = new Set(ids);
    for (const id of fresh) this.seen.add(id);
    this.refreshBadge();
    if (fresh.length > 0) void this.maybeNotify();
  }

  /** A window of the program gained focus. */
  windowFocused(): void {
    const open = this.deps.now() <= this.focusWindowUntil;
    this.focusWindowUntil = 0;
    if (open) this.deps.openDeck();
  }

  /** Sends the badge count when it changed: 0 at once, others after a short settling. */
  refreshBadge(): void {
    const count = this.scope !== null && this.released && this.deps.prefs().appBadge !== false ? this.ids.length : 0;
    if (this.badgeTimer !== null) clearTimeout(this.badgeTimer);
    this.badgeTimer = null;
    const send = () => {
      this.badgeTimer = null;
      if (count === this.badgeSent) return;
      this.badgeSent = count;
      this.deps.setBadge(count);
    };
    if (count === 0) send();
    else this.badgeTimer = setTimeout(send, BADGE_DELAY_MS);
  }

  dispose(): void {
    if (this.badgeTimer !== null) clearTimeout(this.badgeTimer);
    this.badgeTimer = null;
  }

  private async maybeNotify(): Promise<void> {
    const generation = this.generation;
    if (this.deps.prefs().notifyNeedsOk === false || this.deps.documentFocused()) return;
    let focused: boolean;
    try {
      focused = await this.deps.appFocused();
    } catch {
      focused = false;
    }
    // The answer may come after a sign-out, a new scope or the preference turned off.
    if (focused || generation !== this.generation || this.deps.prefs().notifyNeedsOk === false) return;
    const now = this.deps.now();
    if (now - this.lastNotified < NOTIFY_GAP_MS) return;
    this.lastNotified = now;
    this.focusWindowUntil = now + FOCUS_WINDOW_MS;
    try {
      await this.deps.notify(NOTIFY_TITLE, NOTIFY_BODY);
    } catch {
      // A notification is a courtesy.
    }
  }
}
