// One live activity per Agent working on a turn, its phase following the
// turn. Each activity's device calls run one after another; a reset makes
// every queued call of the activities it forgets do nothing, and a start
// that answers after a reset ends the activity it would have adopted.
import type { ActivityPhase } from './device';

export const ACTIVITY_TITLE = 'Working on your request';

export interface TurnEntry {
  /** The Agent's fleet name; empty when unknown. */
  agent: string;
  name: string;
  castSeed: string;
  streaming: boolean;
  needsYou: boolean;
  lastState: string | null;
}

export interface ActivityCalls {
  start(agent: string, name: string, castSeed: string, title: string): Promise<string | null>;
  update(id: string, phase: ActivityPhase): Promise<unknown>;
  end(id: string, phase: ActivityPhase): Promise<unknown>;
  discard(): Promise<unknown>;
}

interface Activity {
  id: string | null;
  phase: ActivityPhase;
  chain: Promise<void>;
}

const NEEDS_YOU_STATES = new Set(['input-required', 'input_required']);
const STOPPED_STATES = new Set(['canceled', 'cancelled', 'aborted', 'stopped', 'failed', 'rejected']);

function finalPhase(turn: TurnEntry): ActivityPhase {
  if ((turn.lastState !== null && NEEDS_YOU_STATES.has(turn.lastState)) || turn.needsYou) return 'needs_you';
  if (turn.lastState !== null && STOPPED_STATES.has(turn.lastState)) return 'stopped';
  return 'done';
}

export class ActivityTracker {
  private readonly activities = new Map<string, Activity>();
  private latest: string | null = null;
  private generation = 0;

  constructor(private readonly calls: ActivityCalls) {}

  sync(turns: readonly TurnEntry[]): void {
    const present = new Set<string>();
    for (const turn of turns) {
      if (!turn.agent) continue;
      present.add(turn.agent);
      const activity = this.activities.get(turn.agent);
      if (!activity && turn.streaming) this.begin(turn);
      else if (activity && turn.streaming) {
        const wanted: ActivityPhase = turn.needsYou ? 'needs_you' : 'working';
        if (wanted !== activity.phase) {
          activity.phase = wanted;
          this.queue(activity, (id) => this.calls.update(id, wanted));
        }
      } else if (activity) {
        this.activities.delete(turn.agent);
        const phase = finalPhase(turn);
        this.queue(activity, (id) => this.calls.end(id, phase));
      }
    }
    for (const [agent, activity] of [...this.activities]) {
      if (present.has(agent)) continue;
      this.activities.delete(agent);
      this.queue(activity, (id) => this.calls.end(id, 'stopped'));
    }
  }

  latestAgent(): string | null {
    return this.latest;
  }

  reset(): void {
    this.generation += 1;
    for (const activity of this.activities.values()) activity.id = null;
    this.activities.clear();
    this.latest = null;
  }

  private begin(turn: TurnEntry): void {
    const generation = this.generation;
    const activity: Activity = { id: null, phase: 'working', chain: Promise.resolve() };
    this.activities.set(turn.agent, activity);
    activity.chain = (async () => {
      let id: string | null;
      try {
        id = await this.calls.start(turn.agent, turn.name, turn.castSeed, ACTIVITY_TITLE);
      } catch {
        return;
      }
      if (generation === this.generation) {
        activity.id = id ?? null;
        return;
      }
      // A reset came in between: this activity belongs to nobody now.
      if (id) {
        await this.calls.end(id, 'stopped').catch(() => undefined);
        await this.calls.discard().catch(() => undefined);
      }
    })();
    this.latest = turn.agent;
    if (turn.needsYou) {
      activity.phase = 'needs_you';
      this.queue(activity, (id) => this.calls.update(id, 'needs_you'));
    }
  }

  private queue(activity: Activity, call: (id: string) => Promise<unknown>): void {
    activity.chain = activity.chain.then(async () => {
      const id = activity.id;
      if (id === null) return;
      try {
        await call(id);
      } catch {
        // Device calls never hold up the next one.
      }
    });
  }
}
