// The home-screen widget's data as the page builds it from the roster: the
// three Agents that matter most (those waiting on the user, then those at
// work, then the rest, in roster order among equals) and the total.
import type { WidgetSnapshot } from './device';

export const WIDGET_ROWS = 3;
export const WIDGET_AGENT_CHARS = 40;

export interface WidgetAgent {
  name: unknown;
  state: string;
  needsYou: unknown;
}

const LABELS: Readonly<Record<string, string>> = {
  'needs-you': 'Needs you',
  working: 'Working',
  free: 'Free',
  asleep: 'Asleep',
  offline: 'Offline',
  starting: 'Starting',
};

/** A count as a whole number: non-numbers and negatives are 0, fractions round down. */
export function wholeCount(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return value === Infinity ? Number.MAX_SAFE_INTEGER : 0;
  return Math.floor(value);
}

export function statusLabel(state: string, needsYou: number): string {
  if (needsYou > 0) return 'Needs you';
  return LABELS[state] ?? 'Free';
}

function rank(agent: WidgetAgent): number {
  if (wholeCount(agent.needsYou) > 0) return 0;
  return agent.state === 'working' ? 1 : 2;
}

export function widgetSnapshot(agents: readonly WidgetAgent[], needsYou: unknown): Omit<WidgetSnapshot, 'updatedAt'> {
  const named = agents.map((agent, order) => ({ agent, order })).filter(({ agent }) => typeof agent.name === 'string' && agent.name.trim() !== '');
  named.sort((a, b) => rank(a.agent) - rank(b.agent) || a.order - b.order);
  const rows = named.slice(0, WIDGET_ROWS).map(({ agent }) => {
    const count = wholeCount(agent.needsYou);
    return {
      agent: (agent.name as string).trim().slice(0, WIDGET_AGENT_CHARS),
      status: statusLabel(agent.state, count),
      needsYou: count,
    };
  });
  return { rows, needsYou: wholeCount(needsYou) };
}
