// From an item's asking agent to the roster entry that shows its name and face.
import type { MyAgent } from '../model/account';
import type { AgentInfo } from './Deck';
import type { NeedsYouItem } from '../model/needsYou';

/** The percent-decoded name after a final "/a/" of an agent's URL. */
export function nameFromAgentId(url: string): string | null {
  const m = /\/a\/([^/]+)\/?$/.exec(url);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return null;
  }
}

export function findAgent(agents: readonly MyAgent[], key: string): MyAgent | null {
  if (!key) return null;
  const trimmed = key.replace(/\/+$/, '');
  return (
    agents.find((a) => a.name === key) ??
    agents.find((a) => nameFromAgentId(a.url) === key) ??
    agents.find((a) => a.url.replace(/\/+$/, '') === trimmed) ??
    agents.find((a) => a.displayName?.trim() === key) ??
    null
  );
}

export function agentLookup(agents: readonly MyAgent[]): (item: NeedsYouItem) => AgentInfo | null {
  return (item) => {
    const agent = findAgent(agents, item.agent);
    return agent ? { name: agent.displayName?.trim() || agent.name, agent } : null;
  };
}
