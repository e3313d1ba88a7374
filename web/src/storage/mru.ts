import { AGENT_MRU_KEY } from './keys';
import { parseJson, readLocal, writeLocal } from './storage';

/** Agent identifier → when its conversation was last opened (ms since the epoch). */
export type AgentMru = Record<string, number>;

export function readAgentMru(): AgentMru {
  const value = parseJson(readLocal(AGENT_MRU_KEY));
  const mru: AgentMru = {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return mru;
  for (const [id, at] of Object.entries(value as Record<string, unknown>)) {
    if (typeof at === 'number' && Number.isFinite(at)) mru[id] = at;
  }
  return mru;
}

/** Records that the agent's conversation was opened now. */
export function touchAgent(id: string, now: number = Date.now()): void {
  const mru = readAgentMru();
  mru[id] = now;
  writeLocal(AGENT_MRU_KEY, JSON.stringify(mru));
}

interface Candidate {
  name: string;
  online: boolean;
}

/**
 * The agents to try, in order, when the page opens one by itself: the most
 * recently used (the first of the list when none was used), then the first
 * other agent not known to be offline.
 */
export function autoOpenCandidates<A extends Candidate>(agents: readonly A[], mru: AgentMru): A[] {
  if (agents.length === 0) return [];
  let best = agents[0];
  let bestAt = -Infinity;
  for (const agent of agents) {
    const at = mru[agent.name];
    if (at !== undefined && at > bestAt) {
      best = agent;
      bestAt = at;
    }
  }
  const fallback = agents.find((agent) => agent !== best && agent.online !== false);
  return fallback ? [best, fallback] : [best];
}

export interface AutoOpenGate {
  /** Whether the auto-open of this sign-in already happened. */
  done: boolean;
  agentOpen: boolean;
  connecting: boolean;
  agentCount: number;
  statusKnown: boolean;
  signedIn: boolean;
  rosterLoaded: boolean;
}

/** Whether the page should now open an agent by itself (once per sign-in). */
export function shouldAutoOpen(gate: AutoOpenGate): boolean {
  return !gate.done && !gate.agentOpen && !gate.connecting && gate.agentCount > 0 && gate.statusKnown && (gate.rosterLoaded || !gate.signedIn);
}
