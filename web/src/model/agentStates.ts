// What every view says of a workspace agent's state: the one reading the
// sidebar's row makes (from the roster, presence and the page's own
// connection), published here so that faces, profiles, the phone list and
// the needs-you rows show the same words and the same dot, never a second
// guess from the roster's bare `online` flag.
import { useSyncExternalStore } from 'react';

import { snapshotStore } from '../lib/snapshotStore';

export type AgentStateKind = 'starting' | 'working' | 'needs-you' | 'asleep' | 'offline' | 'free' | 'unknown';

export interface AgentState {
  state: AgentStateKind;
  sentence: string;
  mood: string;
}

/** The reading while nothing current is known of the agent. */
export const UNKNOWN_STATE: AgentState = { state: 'unknown', sentence: 'Status unknown', mood: 'calm' };

const states = snapshotStore<ReadonlyMap<string, AgentState>>(new Map());

function same(a: AgentState | undefined, b: AgentState): boolean {
  return !!a && a.state === b.state && a.sentence === b.sentence && a.mood === b.mood;
}

/**
 * Publishes the states by fleet name. Unchanged entries keep their objects,
 * so a view of one agent draws again only when that agent's state changes.
 */
export function publishAgentStates(next: ReadonlyMap<string, AgentState>): void {
  const current = states.get();
  let changed = current.size !== next.size;
  const merged = new Map<string, AgentState>();
  for (const [name, state] of next) {
    const before = current.get(name);
    if (same(before, state)) merged.set(name, before!);
    else {
      merged.set(name, state);
      changed = true;
    }
  }
  if (changed) states.set(merged);
}

export function agentStateOf(name: string): AgentState | null {
  return states.get().get(name) ?? null;
}

/** The published state of one agent, or null before the page has read it. */
export function useAgentState(name: string): AgentState | null {
  return useSyncExternalStore(
    states.subscribe,
    () => states.get().get(name) ?? null,
    () => null,
  );
}

/** The dot's colour: green only when the agent can take a message now. */
const DOT: Record<AgentStateKind, string> = {
  free: 'bg-success',
  working: 'bg-sky-500',
  'needs-you': 'bg-amber-500',
  starting: 'bg-amber-500',
  asleep: 'bg-muted-foreground/60',
  offline: 'bg-muted-foreground/60',
  unknown: 'bg-transparent ring-1 ring-inset ring-muted-foreground/60',
};

/** The dot of a state, read from any text a view holds; one it does not know is grey. */
export function agentDotClass(state: string | undefined): string {
  return state !== undefined && Object.hasOwn(DOT, state) ? DOT[state as AgentStateKind] : DOT.offline;
}

/** The state of an agent the page has no reading of: the roster's flag alone. */
export function rosterOnlyState(online: boolean | null | undefined): AgentState {
  if (online === true) return { state: 'free', sentence: 'Active now', mood: 'calm' };
  if (online === false) return { state: 'offline', sentence: 'Offline', mood: 'away' };
  return UNKNOWN_STATE;
}

/** The shown state of a roster agent: the published reading, else the roster's flag. */
export function useShownAgentState(agent: { name: string; online?: boolean | null }): AgentState {
  return useAgentState(agent.name) ?? rosterOnlyState(agent.online);
}
