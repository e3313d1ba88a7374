// The Tasks tool's rules that need no screen.
import type { ScheduledTask } from '../bridge';

export type { ScheduledTask };

export function nextRunText(nextFireAt: number | null | undefined, nowMs: number): string {
  if (nextFireAt === null || nextFireAt === undefined) return 'No next run';
  const d = nextFireAt - nowMs / 1000;
  if (d <= 0) return 'Due now';
  if (d < 60) return `In ${Math.floor(d)}s`;
  if (d < 3600) return `In ${Math.floor(d / 60)}m`;
  if (d < 86_400) return `In ${Math.floor(d / 3600)}h`;
  return `In ${Math.floor(d / 86_400)}d`;
}

export const isActive = (t: ScheduledTask) => t.status === 'active';
export const isPaused = (t: ScheduledTask) => isActive(t) && t.enabled === false;

export const runsText = (t: ScheduledTask) => `${t.runs_count ?? 0}${t.max_runs !== null && t.max_runs !== undefined ? `/${t.max_runs}` : ''} runs`;

export interface TaskForm {
  title: string;
  instruction: string;
  kind: 'cron' | 'once';
  cron: string;
  when: string;
  tz: string;
  posture: 'reflective' | 'act';
  delivery: 'silent' | 'notify_owner';
}

export function initialForm(): TaskForm {
  let tz = 'UTC';
  try {
    tz = Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    // No time-zone data: UTC.
  }
  return { title: '', instruction: '', kind: 'cron', cron: '0 9 * * 1-5', when: '+1h', tz, posture: 'reflective', delivery: 'silent' };
}

export function createBody(f: TaskForm): Record<string, string> {
  const body: Record<string, string> = {
    title: f.title.trim(),
    prompt: f.instruction.trim(),
    tz: f.tz.trim() || 'UTC',
    posture: f.posture,
    delivery: f.delivery,
  };
  if (f.kind === 'cron') body.cron = f.cron.trim();
  else body.when = f.when.trim();
  return body;
}
