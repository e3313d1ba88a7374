// One list of the agents the user can open: their workspace agents (the
// roster) and the agents saved by URL that the roster does not already hold.
import type { MyAgent } from '../model/account';
import type { SavedAgent } from '../bridge';

export type { SavedAgent };

export type AgentKind = 'fleet' | 'saved';

export interface AgentItem {
  /** The agent id of every later command: the roster or saved URL as given. */
  id: string;
  name: string;
  /** The roster name (fleet items only), the key of per-agent coordinator requests. */
  fleetName?: string;
  online: boolean | null;
  kind: AgentKind;
}

/** URLs are compared without their closing slashes. */
export function trimUrl(url: string): string {
  return url.replace(/\/+$/, '');
}

/**
 * The seed of an agent's cast figure, the same wherever it is drawn (the
 * sidebar, a drag, its desktop window): its fleet name, else its name.
 */
export function castIdOf(item: Pick<AgentItem, 'fleetName' | 'name'>): string {
  return item.fleetName ?? item.name;
}

/** A fleet agent's shown name: its display name, else its roster name. */
export function fleetShownName(agent: Pick<MyAgent, 'name' | 'displayName'>): string {
  return agent.displayName?.trim() || agent.name;
}

function fleetItem(agent: MyAgent): AgentItem {
  const transport = agent.lifecycle?.readiness?.transportReady;
  return {
    id: agent.url,
    name: agent.displayName || agent.name,
    fleetName: agent.name,
    online: typeof transport === 'boolean' ? transport : agent.online,
    kind: 'fleet',
  };
}

const collator = typeof Intl !== 'undefined' ? new Intl.Collator() : null;

function byNameThenId(a: AgentItem, b: AgentItem): number {
  const byName = collator ? collator.compare(a.name, b.name) : a.name.localeCompare(b.name);
  if (byName !== 0) return byName;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Fleet items first, then saved ones, each kind by name and then id. */
export function mergeAgents(roster: readonly MyAgent[], saved: readonly SavedAgent[]): AgentItem[] {
  const rosterUrls = fleetUrls(roster);
  const fleet = roster.map(fleetItem).sort(byNameThenId);
  const others = saved
    .filter((s) => !rosterUrls.has(trimUrl(s.url)))
    .map((s): AgentItem => ({ id: s.url, name: s.name, online: null, kind: 'saved' }))
    .sort(byNameThenId);
  return [...fleet, ...others];
}

/** Roster URLs without closing slashes: an id in this set is a workspace agent. */
export function fleetUrls(roster: readonly MyAgent[]): Set<string> {
  return new Set(roster.map((a) => trimUrl(a.url)));
}

// Each roster's rows by URL, made on the first look-up: the sidebar, the Now
// view and the conversation look a row up for every agent on every render, so
// a scan per look-up made a large team cost the square of its size.
const byUrl = new WeakMap<readonly MyAgent[], Map<string, MyAgent>>();

/** The roster row whose URL matches the id, closing slashes aside (the first such row). */
export function rosterRowFor(roster: readonly MyAgent[], id: string): MyAgent | undefined {
  let index = byUrl.get(roster);
  if (!index) {
    index = new Map();
    for (const a of roster) {
      const url = trimUrl(a.url);
      if (!index.has(url)) index.set(url, a);
    }
    byUrl.set(roster, index);
  }
  return index.get(trimUrl(id));
}

/** The name shown for an item: the matching roster row's shown name, else its own. */
export function shownName(item: AgentItem, roster: readonly MyAgent[]): string {
  const row = rosterRowFor(roster, item.id);
  return row ? fleetShownName(row) : item.name;
}

/**
 * Whether the agent waits for a computer: parked with no runtime and no
 * placement; such an agent is never warmed and cannot chat yet.
 */
export function isAgentWithoutComputer(agent: MyAgent | null | undefined): boolean {
  const lifecycle = agent?.lifecycle;
  const placement = lifecycle?.placement;
  if (!lifecycle || !placement) return false;
  if (lifecycle.phase !== 'parked') return false;
  if (lifecycle.evidence?.runtimeBootId) return false;
  if ((placement.desiredKind ?? 'parked') !== 'parked') return false;
  return !placement.generation;
}
