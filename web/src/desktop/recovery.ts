// The screen check behind the recovery panel: while an Agent's screen is
// stalled it asks the service whether the screen can be restored, follows a
// restart it asked for every 1.5 s for at most 125 s, and starts a new attempt
// once the service says the computer is ready.
import type { Invoke } from '../bridge';
import type { Json } from './controlMessages';

export const RECOVERY_POLL_MS = 1500;
export const RECOVERY_LIMIT_MS = 125_000;

const IN_PROGRESS = new Set(['queued', 'restarting']);
const FAILED = new Set(['failed', 'interrupted', 'expired', 'stale']);

export interface RecoveryState {
  reply: Json | null;
  awaited: boolean;
  expired: boolean;
  confirming: boolean;
  requesting: boolean;
  checkFailed: boolean;
  confirmFailed: boolean;
}

function stateOf(reply: Json | null): string {
  const r = reply?.recovery as Json | undefined;
  return r && typeof r === 'object' && typeof r.state === 'string' ? r.state : '';
}

export class RecoveryCheck {
  state: RecoveryState = { reply: null, awaited: false, expired: false, confirming: false, requesting: false, checkFailed: false, confirmFailed: false };
  private began = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;

  constructor(private readonly o: { invoke: Invoke; agentId: string; onReady(): void; onChange?(): void; now?(): number }) {}

  private now(): number {
    return this.o.now ? this.o.now() : Date.now();
  }

  private set(patch: Partial<RecoveryState>): void {
    this.state = { ...this.state, ...patch };
    this.o.onChange?.();
  }

  get inProgress(): boolean {
    return IN_PROGRESS.has(stateOf(this.state.reply)) && !this.state.expired;
  }

  get failed(): boolean {
    return this.state.expired || FAILED.has(stateOf(this.state.reply));
  }

  get canRestart(): boolean {
    return this.state.reply?.can_restart === true && !this.inProgress && !this.failed;
  }

  /** Starts checking; the view calls it when the screen stalls. */
  begin(): void {
    this.began = this.now();
    void this.poll();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private async poll(): Promise<void> {
    let reply: Json;
    try {
      const r = await this.o.invoke('desktop_recovery', { agentId: this.o.agentId, body: null });
      reply = r && typeof r === 'object' ? (r as Json) : {};
    } catch {
      if (!this.stopped) this.set({ checkFailed: true });
      return;
    }
    if (this.stopped) return;
    const state = stateOf(reply);
    this.set({ reply, checkFailed: false });
    if (IN_PROGRESS.has(state)) {
      this.set({ awaited: true });
      if (this.now() - this.began >= RECOVERY_LIMIT_MS) {
        this.set({ expired: true });
        return;
      }
      this.timer = setTimeout(() => void this.poll(), RECOVERY_POLL_MS);
    } else if (state === 'ready' && this.state.awaited) {
      this.stop();
      this.o.onReady();
    }
  }

  openConfirm(open: boolean): void {
    this.set({ confirming: open, confirmFailed: false });
  }

  async confirm(): Promise<void> {
    const expected = this.state.reply?.expected;
    if (expected === undefined || this.state.requesting) return;
    this.set({ requesting: true });
    try {
      const r = await this.o.invoke('desktop_recovery', { agentId: this.o.agentId, body: { confirmed: true, expected } });
      if (this.stopped) return;
      this.set({ requesting: false, confirming: false, awaited: true, reply: r && typeof r === 'object' ? (r as Json) : this.state.reply });
      this.begin();
    } catch {
      if (!this.stopped) this.set({ requesting: false, confirming: false, confirmFailed: true });
    }
  }

  /** The panel's title and text for a stalled or connecting screen. */
  texts(stalled: boolean): { title: string; text: string } {
    const s = this.state;
    const title = s.confirming ? 'Restart the Agent’s computer?' : this.inProgress ? 'Restarting the computer…' : stalled ? 'The screen hasn’t connected' : 'Connecting to the screen…';
    let text: string;
    if (s.confirming) text = 'This interrupts the Agent’s current work. Unsaved changes may be lost. The screen will reconnect when the computer is ready.';
    else if (this.inProgress) text = 'The Host is restoring the screen connection. This viewer will reconnect when it is ready.';
    else if (this.failed && s.awaited) text = 'The restart did not finish or could not be confirmed. Open Corvane Host to check the Agent’s computer.';
    else if (stalled) text = typeof s.reply?.message === 'string' && s.reply.message ? s.reply.message : 'The Agent’s video hasn’t arrived. Try reconnecting this viewer.';
    else text = 'Preparing a live view of the Agent’s computer.';
    return { title, text };
  }
}

export const CHECK_FAILED = 'The screen check couldn’t connect. Try reconnecting the screen.';
export const CONFIRM_FAILED = 'The restart couldn’t be confirmed. Check the screen again before trying anything else.';
