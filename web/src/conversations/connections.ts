// Opening agents from the merged list: one connect at a time, reopening
// without a connect, the liveness probe of the selected agent, closing and
// forgetting.
import { errorText, type Invoke } from '../bridge';
import { fleetUrls as rosterUrls, trimUrl, type AgentItem } from '../roster/merge';
import { type RouteState, type AgentCard, type ConversationRecord, type Conversations, newRecord } from '../model/conversation';
import type { MyAgent } from '../model/account';

export const FIRST_PROBE_MS = 4_000;
export const PROBE_AFTER_SUCCESS_MS = 20_000;
export const PROBE_AFTER_FAILURE_MS = 5_000;

export interface ConnectHost {
  invoke: Invoke;
  signedIn(): boolean;
  roster(): readonly MyAgent[];
  records(): Conversations;
  update(change: (old: Conversations) => Conversations): void;
  selected(): string | null;
  select(id: string | null): void;
  openIds(): string[];
  setOpenIds(ids: string[]): void;
  setConnecting(id: string | null): void;
  touchMru(id: string): void;
  toast(text: string): void;
  resetUnread(id: string): void;
  storeContext(id: string, contextId: string | null): void;
  openHistory(id: string): void;
  /** The roster refresh; whether `list_my_agents` succeeded. */
  refreshRoster(): Promise<boolean>;
  /** Called when the page should show the conversation (switch view, close panels). */
  showConversation?(id: string): void;
  noteConnected?(id: string, connected: boolean): void;
}

function setRecord(map: Conversations, id: string, fn: (r: ConversationRecord | undefined) => ConversationRecord | undefined): Conversations {
  const next = new Map(map);
  const value = fn(map.get(id));
  if (value) next.set(id, value);
  else next.delete(id);
  return next;
}

export class Connections {
  private connecting: string | null = null;
  private readonly failures = new Map<string, number>();
  private probeTimer: ReturnType<typeof setTimeout> | null = null;
  // Each selection has its own loop; a probe of an older one schedules nothing.
  private loop = 0;

  constructor(private readonly host: ConnectHost) {}

  connectingId(): string | null {
    return this.connecting;
  }

  private setConnecting(id: string | null): void {
    this.connecting = id;
    this.host.setConnecting(id);
  }

  /** Opens an item: reopens an existing conversation, or connects (one at a time). */
  async open(item: AgentItem, show = true): Promise<boolean> {
    const host = this.host;
    if (show) host.showConversation?.(item.id);
    host.resetUnread(item.id);
    void host.invoke('mark_inbox_read', { agent: item.id }).catch(() => undefined);

    const existing = host.records().get(item.id);
    if (existing) {
      host.select(item.id);
      void this.reopenContext(item.id, existing.contextId);
      host.touchMru(item.id);
      return true;
    }
    // The test and the set come before the first request, so a second click
    // during a slow connect does nothing.
    if (this.connecting !== null) return false;
    this.setConnecting(item.id);
    try {
      let card: { card: AgentCard };
      if (item.kind === 'fleet') {
        card = await host.invoke('connect_my_agent', { url: item.id, agentName: item.fleetName ?? item.name });
      } else {
        const creds = (await host.invoke('load_saved_credentials', { url: item.id })) ?? {};
        const none = !creds.bearerToken && !creds.clientId && !creds.clientSecret;
        const byUrl = () =>
          host.invoke('connect', {
            url: item.id,
            creds: { bearerToken: creds.bearerToken ?? '', clientId: creds.clientId ?? '', clientSecret: creds.clientSecret ?? '' },
            remember: true,
          });
        if (none && host.signedIn()) {
          try {
            card = await host.invoke('connect_my_agent', { url: item.id, agentName: item.name });
          } catch (workspace) {
            // An agent that needs no credentials may be no workspace agent at
            // all; when its own address does not answer either, the workspace
            // road's words are the ones shown.
            card = await byUrl().catch(() => {
              throw workspace;
            });
          }
        } else {
          card = await byUrl();
        }
      }
      const received = (card?.card ?? {}) as AgentCard;
      host.update((map) => setRecord(map, item.id, (r) => (r ? { ...r, card: received } : newRecord(item.id, received))));
      if (!host.openIds().includes(item.id)) host.setOpenIds([...host.openIds(), item.id]);
      host.noteConnected?.(item.id, true);
      host.select(item.id);
      host.openHistory(item.id);
      host.touchMru(item.id);
      return true;
    } catch (failure) {
      host.toast(`Couldn't connect to ${item.name}: ${errorText(failure)}`);
      return false;
    } finally {
      this.setConnecting(null);
    }
  }

  private async reopenContext(id: string, contextId: string | null): Promise<void> {
    try {
      const answer = await this.host.invoke('set_context', { agentId: id, contextId, reason: 'reopen' });
      if (typeof answer === 'string' && answer !== contextId) {
        this.host.storeContext(id, answer);
        this.host.update((map) => setRecord(map, id, (r) => (r ? { ...r, contextId: answer } : r)));
      }
    } catch {
      // The conversation goes on in the context it had.
    }
  }

  close(id: string): void {
    const host = this.host;
    void host.invoke('disconnect', { agentId: id }).catch(() => undefined);
    host.noteConnected?.(id, false);
    host.update((map) => setRecord(map, id, () => undefined));
    const rest = host.openIds().filter((x) => x !== id);
    host.setOpenIds(rest);
    if (host.selected() === id) host.select(rest.length > 0 ? rest[rest.length - 1] : null);
  }

  /** The saved list after forgetting, or null when forgetting failed. */
  async forget(item: AgentItem): Promise<Array<{ url: string; name: string }> | null> {
    let left: Array<{ url: string; name: string }>;
    try {
      left = await this.host.invoke('forget_agent', { url: item.id });
    } catch (failure) {
      this.host.toast(errorText(failure));
      return null;
    }
    if (this.host.records().has(item.id)) this.close(item.id);
    return Array.isArray(left) ? left : [];
  }

  /** Starts the liveness loop of the newly selected agent (none stops it). */
  watch(id: string | null): void {
    if (this.probeTimer !== null) clearTimeout(this.probeTimer);
    this.probeTimer = null;
    const loop = ++this.loop;
    if (id !== null) this.probeTimer = setTimeout(() => void this.probe(id, loop), FIRST_PROBE_MS);
  }

  dispose(): void {
    this.watch(null);
  }

  private isFleet(id: string): boolean {
    return rosterUrls(this.host.roster()).has(trimUrl(id));
  }

  /** One probe; the next is scheduled while the agent stays selected. */
  async probe(id: string, loop = this.loop): Promise<boolean> {
    const host = this.host;
    const fleet = this.isFleet(id);
    let ok: boolean;
    try {
      ok = fleet ? await host.refreshRoster() : (await host.invoke('ping_agent', { agentId: id }), true);
    } catch {
      ok = false;
    }
    const count = ok ? 0 : (this.failures.get(id) ?? 0) + 1;
    this.failures.set(id, count);
    const record = host.records().get(id);
    if (record) {
      let next: RouteState = record.routeState;
      if (ok) next = 'connected';
      else if (count >= 2) next = fleet ? 'reconnecting' : 'unreachable';
      if (next !== record.routeState) {
        host.update((map) => setRecord(map, id, (r) => (r ? { ...r, routeState: next } : r)));
        if (next === 'connected' && (record.routeState === 'reconnecting' || record.routeState === 'unreachable')) host.toast(`Reconnected to ${record.card.name ?? id}`);
      }
    }
    if (loop === this.loop) this.probeTimer = setTimeout(() => void this.probe(id, loop), ok ? PROBE_AFTER_SUCCESS_MS : PROBE_AFTER_FAILURE_MS);
    return ok;
  }
}

/**
 * The item the page opens by itself: the greatest MRU time (never opened
 * counts 0, ties go to the earlier item), then the first other item not
 * known to be offline.
 */
export function autoOpenOrder(items: readonly AgentItem[], mru: Readonly<Record<string, number>>): AgentItem[] {
  if (items.length === 0) return [];
  let best = items[0];
  let bestAt = mru[best.id] ?? 0;
  for (const item of items) {
    const at = mru[item.id] ?? 0;
    if (at > bestAt) {
      best = item;
      bestAt = at;
    }
  }
  const fallback = items.find((i) => i !== best && i.online !== false);
  return fallback ? [best, fallback] : [best];
}
