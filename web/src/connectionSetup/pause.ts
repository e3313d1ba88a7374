// Bringing the agent to a stop before anything changes hands in a setup:
// hold queued messages, stop the running task, then wait until the agent
// reports no active task.
import { invoke } from '../bridge';

export const TASK_ID_WAIT_MS = 12_000;
export const TASK_ID_POLL_MS = 100;
export const IDLE_WAIT_MS = 12_000;
export const IDLE_POLL_MS = 300;

export interface PauseHost {
  scope: string | null;
  context: string | null;
  agentName: string;
  /** Whether the conversation is still the one the pause was asked for. */
  unchanged(scope: string | null, context: string | null): boolean;
  /** Keeps messages queued during the task from being sent on their own. */
  hold(): void;
  /** The active task id, else the mirrored one. */
  taskId(): string | null;
  /** A reply is streaming but has not named its task yet. */
  streamingWithoutId(): boolean;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function activityPath(agentName: string): string {
  return `/fleet/agents/${encodeURIComponent(agentName)}/introspect/activity`;
}

/** True once the agent is idle; rejects when the stop itself was refused. */
export async function rootPause(host: PauseHost): Promise<boolean> {
  const { scope, context, agentName } = host;
  if (!scope || !context) return false;
  const same = () => host.unchanged(scope, context);
  host.hold();
  let task = host.taskId();
  if (!task && host.streamingWithoutId()) {
    const until = Date.now() + TASK_ID_WAIT_MS;
    while (!task) {
      if (Date.now() >= until) return false;
      await sleep(TASK_ID_POLL_MS);
      if (!same()) return false;
      task = host.taskId();
    }
  }
  if (task) {
    await invoke('cancel_connection_task', { agentName, taskId: task });
    if (!same()) return false;
  }
  const until = Date.now() + IDLE_WAIT_MS;
  for (;;) {
    if (!same()) return false;
    try {
      const answer = await invoke('connection_request', { path: activityPath(agentName), method: 'GET', body: null });
      if (!same()) return false;
      if (answer && typeof answer === 'object' && (answer as Record<string, unknown>).active_tasks === 0) return true;
    } catch {
      // An unreadable poll counts as not idle yet.
    }
    if (Date.now() + IDLE_POLL_MS > until) return false;
    await sleep(IDLE_POLL_MS);
  }
}
