// The page root's conversation state: the merged agent list, the records of
// open agents, live turns and their events, presence and warm-ups, all held
// for the life of the page and cleared with the account.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { StreamEvt } from '../a2a/streamMsg';
import type { AccountState } from '../model/account';
import { publishAgentStates, type AgentState } from '../model/agentStates';
import { noteAgentConnected, onIdentityChange, onSignedOut } from '../model/lifecycle';
import { invoke, listen, errorText } from '../bridge';
import { BUILD_STAMP } from '../build';
import { deviceId, readAgentMru, touchAgent, prefsStore } from '../storage';
import { keepAgentFiles } from './agentFileLists';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { useLatest } from '../lib/useLatest';
import { agentStatus, availability, type RowState } from '../roster/availability';
import { fleetShownName, mergeAgents, isAgentWithoutComputer, rosterRowFor, trimUrl, type AgentItem, type SavedAgent } from '../roster/merge';
import { applyPresenceEvent, type PresenceMap } from '../roster/presence';
import { askToWarm, WarmTracker } from '../roster/warm';
import { updateConversations } from './budget';
import { autoOpenOrder, Connections } from './connections';
import { readStoredContext, storeContext } from './contexts';
import { draftStore, type Drafts } from './drafts';
import { HistoryEngine, type HistoryDirection, type OpeningTurn } from './history';
import { notifyReply as notifyThroughAddOn } from './notify';
import { ReachOutBuffer, mergeReachOuts } from './reachouts';
import type { ChatMessage, Conversations } from '../model/conversation';
import { TurnEngine } from './turns';
import { pageReports } from '../work';
import { fetchLiveTurns, mirrorFromTurn, onChatEvent, reconcileMirrors, turnRunning } from './mirror';
import { HeldMessages } from './held';
import { useCoordinatorReachable } from '../model/coordinatorReach';

/** Past this age a roster shown from roster.json reads as "connecting". */
export const STALE_ROSTER_SECONDS = 90;

export interface ConversationsApi {
  items: AgentItem[];
  records: Conversations;
  selected: string | null;
  connecting: string | null;
  unread: Readonly<Record<string, number>>;
  open(item: AgentItem, show?: boolean): Promise<boolean>;
  close(id: string): void;
  /** Shows no conversation while keeping every one open (a room took the main area). */
  deselect(): void;
  forget(item: AgentItem): Promise<void>;
  hover(item: AgentItem): void;
  send(id: string, text: string): void;
  setDraft(id: string, text: string): void;
  /** The composers' drafts, which change without a new `records`. */
  drafts: Drafts;
  row(item: AgentItem): RowState;
  /** What `row` reads besides the agent's own record and `connecting`: another value whenever any of it changes. */
  rowInputs: unknown;
  hasComputer(item: AgentItem): boolean;
  /** Pages the selected conversation's history, or reloads its latest page. */
  loadHistoryPage(id: string, direction: HistoryDirection): void;
  refreshHistory(id: string): Promise<void>;
  startNewTopic(id: string): void;
  applyRetentionCutoff(agentName: string, cutoff: number, forced: boolean): void;
  /** Origin ids erased by retention cutoffs (one set for all agents). */
  erasedOrigins: ReadonlySet<string>;
  historyGeneration(id: string): number;
  resetTime(id: string): number;
  /** An agent's message outside any thread (coordinator stream or inbox). */
  addReachOut(agentName: string, eventId: string | null, message: ChatMessage): void;
  /** The agent's files and threads as last read (JSON values, null before the first read). */
  activity: Readonly<Record<string, { files: unknown; threads: unknown }>>;
  /** The coordinator stream's chat events and reconnections, for the mirrors of turns run elsewhere. */
  mirrors: { chatEvent(frame: Record<string, unknown>): void; reconcile(): void };
  /** The "New Agent" button: the console's hiring page in the browser. */
  newAgent(): void;
  /** Messages typed while a turn runs: sent into it, or held until the agent is free. */
  held: HeldMessages;
  /** A connection setup's pause keeps an agent's queued messages from going out on their own. */
  setupHold: { hold(id: string): void; release(id: string): void };
  /** The records as they are now (the state above may lag a render behind). */
  currentRecords(): Conversations;
  update(change: (old: Conversations) => Conversations): void;
}

function notifyReply(title: string, body: string): void {
  void notifyThroughAddOn({ invoke, enabled: () => prefsStore.get().notifyReplyDone, focused: () => document.hasFocus() }, title, body);
}

function parsedJson(text: unknown): unknown {
  if (typeof text !== 'string') return text;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function useConversations(account: AccountState, toast: (text: string) => void): ConversationsApi {
  // The records, the selection and the open agents live in stores: the
  // engines outlive renders and read them at once, the views redraw on each change.
  const [stores] = useState(() => ({
    records: snapshotStore<Conversations>(new Map()),
    selected: snapshotStore<string | null>(null),
    openIds: snapshotStore<string[]>([]),
    drafts: draftStore(),
  }));
  const records = useSnapshot(stores.records);
  const selected = useSnapshot(stores.selected);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [unread, setUnread] = useState<Record<string, number>>({});
  const [saved, setSaved] = useState<SavedAgent[]>([]);
  const [presence, setPresence] = useState<PresenceMap>(() => new Map());
  const [activity, setActivity] = useState<Record<string, { files: unknown; threads: unknown }>>({});

  // The engines read the latest props through these.
  const accountRef = useLatest(account);
  const toastRef = useLatest(toast);
  const resetTimes = useRef(new Map<string, number>());
  const warm = useRef(new WarmTracker());
  const reachOuts = useRef(new ReachOutBuffer());
  const setupHeld = useRef(new Set<string>());

  const update = useCallback(
    (change: (old: Conversations) => Conversations) => {
      const old = stores.records.get();
      const next = updateConversations(old, change, { resetTimes: resetTimes.current, selected: stores.selected.get() });
      if (next === old) return;
      stores.records.set(next);
      // A draft goes with its conversation's record, as when it was part of it.
      stores.drafts.retain((id) => next.has(id));
    },
    [stores],
  );
  const select = stores.selected.set;
  const setOpenIds = stores.openIds.set;
  const scope = () => accountRef.current.identityKey;

  const recordIdFor = useCallback(
    (agentName: string): string | undefined => {
      const row = accountRef.current.agents.find((a) => a.name === agentName);
      if (!row) return undefined;
      for (const id of stores.records.get().keys()) if (trimUrl(id) === trimUrl(row.url)) return id;
      return row.url;
    },
    [stores, accountRef],
  );
  const agentNameOf = (id: string) => rosterRowFor(accountRef.current.agents, id)?.name;
  const readActivity = (id: string, which: 'files' | 'threads') => {
    const read = which === 'files' ? invoke('agent_files', { agentId: id, sessionId: null }) : invoke('agent_threads', { agentId: id });
    void read
      .then((text) => {
        // The Files tool lists what this read found.
        if (which === 'files') keepAgentFiles(id, text);
        setActivity((a) => ({ ...a, [id]: { ...(a[id] ?? { files: null, threads: null }), [which]: parsedJson(text) } }));
      })
      .catch(() => undefined);
  };

  const [engines] = useState((): { turns: TurnEngine; connections: Connections; history: HistoryEngine; held: HeldMessages } => {
    const turns = new TurnEngine({
      invoke,
      reports: pageReports,
      scope,
      resetTime: (id) => resetTimes.current.get(id) ?? 0,
      records: () => stores.records.get(),
      update,
      drafts: stores.drafts,
      selected: () => stores.selected.get(),
      deviceId,
      touchMru: (id) => touchAgent(id),
      storeContext: (id, ctx) => storeContext(scope(), id, ctx),
      bumpUnread: (id) => setUnread((u) => ({ ...u, [id]: (u[id] ?? 0) + 1 })),
      notifyReply,
      fleetName: (id) => rosterRowFor(accountRef.current.agents, id)?.name,
      checkLiveness: (id) => void connections.probe(id, -1),
      drainHeld: (id) => held.drain(id),
      beforeEvent: (evt) => held.beforeEvent(evt),
      disposition: (evt) => held.onDisposition(evt),
      clientVersion: () => BUILD_STAMP.label,
      platform: () => 'linux',
    });
    const connections = new Connections({
      invoke,
      signedIn: () => accountRef.current.signedIn,
      roster: () => accountRef.current.agents,
      records: () => stores.records.get(),
      update,
      selected: () => stores.selected.get(),
      select,
      openIds: () => stores.openIds.get(),
      setOpenIds,
      setConnecting,
      touchMru: (id) => touchAgent(id),
      toast: (text) => toastRef.current(text),
      resetUnread: (id) => setUnread((u) => (u[id] ? { ...u, [id]: 0 } : u)),
      storeContext: (id, ctx) => storeContext(scope(), id, ctx),
      openHistory: (id) => void history.openConversationHistory(id),
      refreshRoster: () => accountRef.current.refreshRoster(),
      noteConnected: noteAgentConnected,
    });
    const liveTurnsHost = {
      invoke,
      scope,
      resetTime: (id: string) => resetTimes.current.get(id) ?? 0,
      recordIdFor,
      applyRetentionCutoff: (name: string, cutoff: number, forced: boolean) => history.applyRetentionCutoff(name, cutoff, forced),
    };
    const openingTurn = async (id: string): Promise<OpeningTurn | null> => {
      const name = agentNameOf(id);
      if (!name) return null;
      const turns = await fetchLiveTurns(liveTurnsHost, name);
      const running = turns.filter((t) => t.agent === name && turnRunning(t)).pop();
      if (!running) return null;
      const user: ChatMessage | null = running.user_text
        ? {
            role: 'user',
            text: running.user_text,
            ts: running.user_ts ?? 0,
            ...(running.origin_message_id ? { originMessageId: running.origin_message_id } : {}),
          }
        : null;
      return { user, mirror: mirrorFromTurn(running), mirrorTaskId: running.task_id ?? null, seq: running.seq ?? 0 };
    };
    const history = new HistoryEngine({
      invoke,
      scope,
      records: () => stores.records.get(),
      update,
      resetTimes: resetTimes.current,
      turns,
      readStoredContext: (id) => readStoredContext(scope(), id),
      storeContext: (id, ctx) => storeContext(scope(), id, ctx),
      openingTurn,
      takeReachOuts: (id) => {
        const name = agentNameOf(id);
        return name ? reachOuts.current.take(name) : [];
      },
      recordIdFor,
      loadFiles: (id) => readActivity(id, 'files'),
      loadThreads: (id) => readActivity(id, 'threads'),
      notice: (text) => toastRef.current(text),
    });
    const held = new HeldMessages({
      invoke,
      records: () => stores.records.get(),
      update,
      drafts: stores.drafts,
      scope,
      resetTime: (id) => resetTimes.current.get(id) ?? 0,
      deviceId,
      locale: () => navigator.language || undefined,
      toast: (text) => toastRef.current(text),
      normalSend: (id, text, attachments, contextId, voiceContext) => turns.sendTurn(id, text, attachments, contextId, voiceContext ?? null),
      registerTurn: (origin, agentId, startedAt, turnScope) => turns.registry.register(origin, { agentId, startedAt, scope: turnScope }),
      unregisterTurn: (origin) => turns.registry.remove(origin),
      forgetCurrent: (id, origin) => turns.forgetCurrent(id, origin),
      setCurrent: (id, origin, startedAt) => turns.setCurrent(id, origin, startedAt),
      registeredStart: (origin) => turns.registry.entries.get(origin)?.startedAt,
      turnExtras: (id) => {
        const b = turns.bufferOf(id);
        return { steps: b.steps, engine: b.engine, providerError: b.providerError };
      },
      forgetProviderError: (id) => void (turns.bufferOf(id).providerError = null),
      dropPacedText: (id) => turns.pacer.cancel(id),
      noteOwnTask: (taskId) => void turns.ownTaskIds.add(taskId),
      reportFailure: (id, prompt, state, text) => turns.reportFailure(id, prompt, state, text),
      paused: (id) => setupHeld.current.has(id),
    });
    return { turns, connections, history, held };
  });

  useEffect(() => {
    const { turns, connections } = engines;
    let stopStream: (() => void) | null = null;
    let stopCoord: (() => void) | null = null;
    let alive = true;
    void listen<StreamEvt>('a2a://stream', (e) => turns.onStreamEvent(e.payload))
      .then((stop) => (alive ? (stopStream = stop) : stop()))
      .catch(() => undefined);
    void listen<unknown>('coord://stream', (e) => setPresence((map) => applyPresenceEvent(map, e.payload)))
      .then((stop) => (alive ? (stopCoord = stop) : stop()))
      .catch(() => undefined);
    void invoke('list_saved_agents')
      .then((list) => alive && Array.isArray(list) && setSaved(list))
      .catch(() => undefined);
    return () => {
      alive = false;
      stopStream?.();
      stopCoord?.();
      turns.dispose();
      connections.dispose();
      engines.history.dispose();
    };
  }, [engines]);

  // A new scope starts with no reset times and no turns.
  useEffect(
    () =>
      onIdentityChange(() => {
        engines.history.resetScope();
        engines.turns.resetScope();
      }),
    [engines.history, engines.turns],
  );

  useEffect(
    () =>
      onSignedOut(() => {
        for (const id of stores.openIds.get()) void invoke('disconnect', { agentId: id }).catch(() => undefined);
        stores.records.set(new Map());
        stores.drafts.retain(() => false);
        setOpenIds([]);
        select(null);
        setUnread({});
        setActivity({});
      }),
    [select, setOpenIds, stores.openIds, stores.records, stores.drafts],
  );

  // The liveness loop follows the selection.
  useEffect(() => engines.connections.watch(selected), [engines.connections, selected]);
  // A held message goes out as soon as its agent is free.
  useEffect(() => engines.held.drainAll(records), [engines.held, records]);

  // The selected conversation never stays evicted: its history comes back.
  const selectedEvicted = selected !== null && !!records.get(selected)?.historyEvicted;
  useEffect(() => {
    if (selected !== null && selectedEvicted) void engines.history.openConversationHistory(selected);
  }, [engines.history, selected, selectedEvicted]);

  // Reach-outs that waited for a conversation's history join it once it is loaded.
  useEffect(() => {
    const buffer = reachOuts.current;
    for (const name of buffer.names()) {
      const id = recordIdFor(name);
      const r = id ? records.get(id) : undefined;
      if (!id || !r || !r.historyTouched) continue;
      const waiting = buffer.take(name);
      update((map) => {
        const x = map.get(id);
        if (!x) return map;
        const messages = mergeReachOuts(x.messages, waiting);
        return messages === x.messages ? map : new Map(map).set(id, { ...x, messages });
      });
    }
  }, [records, update, recordIdFor]);

  const items = useMemo(() => mergeAgents(account.agents, saved), [account.agents, saved]);

  // A rename in the roster shows in open conversations without reconnecting.
  useEffect(() => {
    update((map) => {
      let next: Map<string, ReturnType<Conversations['get']> & object> | null = null;
      for (const [id, r] of map) {
        const row = rosterRowFor(account.agents, id);
        if (!row) continue;
        const name = fleetShownName(row);
        if (r.card.name === name) continue;
        next ??= new Map(map);
        next.set(id, { ...r, card: { ...r.card, name } });
      }
      return next ?? map;
    });
  }, [account.agents, update]);

  // Warm the roster's agents that have a computer whenever that set changes:
  // a new roster with the same names is the same set.
  const warmKey = JSON.stringify(
    account.agents
      .filter((a) => !isAgentWithoutComputer(a))
      .map((a) => a.name)
      .sort(),
  );
  const warmNames = useMemo(() => JSON.parse(warmKey) as string[], [warmKey]);
  const rosterLive = account.signedIn && account.rosterLoaded && account.rosterSavedAt === null;
  useEffect(() => {
    if (rosterLive && warmNames.length > 0) askToWarm(warm.current, invoke, warmNames, 'roster');
  }, [rosterLive, warmNames]);

  // Once, open the most recently used agent without showing it.
  useEffect(() => {
    if (selected !== null || connecting !== null || items.length === 0) return;
    if (!account.known || !(account.rosterLoaded || !account.signedIn)) return;
    if (!account.consumeAutoOpen()) return;
    const [first, fallback] = autoOpenOrder(items, readAgentMru());
    const conn = engines.connections;
    void conn.open(first, false).then((ok) => {
      if (!ok && fallback) void conn.open(fallback, false);
    });
  }, [engines.connections, items, selected, connecting, account]);

  const coordinatorReachable = useCoordinatorReachable();
  const stale = account.rosterSavedAt !== null && Date.now() / 1000 - account.rosterSavedAt > STALE_ROSTER_SECONDS;

  const row = useCallback(
    (item: AgentItem): RowState => {
      const r = records.get(item.id);
      const rosterRow = item.kind === 'fleet' ? rosterRowFor(account.agents, item.id) : undefined;
      const a = availability({
        name: rosterRow ? fleetShownName(rosterRow) : item.name,
        kind: item.kind,
        row: rosterRow,
        presence: rosterRow ? presence.get(rosterRow.name) : null,
        routeState: r?.routeState ?? null,
        lastTurnSuccessAt: r?.lastTurnSuccessAt ?? null,
        working: !!r && (r.live.streaming || !!r.mirror),
        coordinatorReachable,
      });
      const last = r?.messages[r.messages.length - 1];
      const help = last?.role === 'agent' && Array.isArray(last.capabilityHelp) ? last.capabilityHelp.length : 0;
      const status = agentStatus(a, {
        connecting: connecting === item.id || (item.kind === 'fleet' && stale && !r?.live.streaming && !r?.mirror),
        streaming: !!r?.live.streaming,
        task: r?.live.voice || null,
        needsYou: help,
      });
      return { availability: a, status };
    },
    [records, account.agents, presence, connecting, stale, coordinatorReachable],
  );
  // Every view that names a workspace agent's state reads this one reading.
  useEffect(() => {
    const next = new Map<string, AgentState>();
    for (const item of items) if (item.kind === 'fleet' && item.fleetName) next.set(item.fleetName, row(item).status);
    publishAgentStates(next);
  }, [items, row]);
  // The connecting agent is not among them: it concerns one row, which the
  // sidebar works out again by itself.
  const rowInputs = useMemo(() => [account.agents, presence, stale, coordinatorReachable], [account.agents, presence, stale, coordinatorReachable]);

  const hasComputer = useCallback((item: AgentItem) => !isAgentWithoutComputer(rosterRowFor(account.agents, item.id)), [account.agents]);

  const hover = useCallback(
    (item: AgentItem) => {
      if (!accountRef.current.signedIn || item.kind !== 'fleet' || !item.fleetName) return;
      if (isAgentWithoutComputer(rosterRowFor(accountRef.current.agents, item.id))) return;
      askToWarm(warm.current, invoke, [item.fleetName], 'hover');
    },
    [accountRef],
  );

  const send = useCallback(
    (id: string, text: string) => {
      const r = stores.records.get().get(id);
      const trimmed = text.trim();
      if (!r || !trimmed || r.live.streaming) return;
      stores.drafts.set(id, '');
      update((map) => new Map(map).set(id, { ...map.get(id)!, attachments: [] }));
      void invoke('me_typing', { deviceId: deviceId(), agent: rosterRowFor(accountRef.current.agents, id)?.name ?? id, typing: false, contextId: r.contextId }).catch(() => undefined);
      void engines.turns.sendTurn(id, trimmed, r.attachments, r.contextId);
    },
    [engines.turns, stores.records, stores.drafts, update, accountRef],
  );

  const setDraft = useCallback(
    (id: string, text: string) => {
      if (stores.records.get().has(id)) stores.drafts.set(id, text);
    },
    [stores],
  );

  return {
    items,
    records,
    selected,
    connecting,
    unread,
    open: (item, show) => engines.connections.open(item, show),
    close: (id) => engines.connections.close(id),
    deselect: () => select(null),
    forget: async (item) => {
      const left = await engines.connections.forget(item);
      if (left) setSaved(left);
    },
    hover,
    send,
    setDraft,
    drafts: stores.drafts,
    held: engines.held,
    setupHold: {
      hold: (id) => void setupHeld.current.add(id),
      release: (id) => {
        if (setupHeld.current.delete(id)) engines.held.drainAll(stores.records.get());
      },
    },
    currentRecords: () => stores.records.get(),
    update,
    row,
    rowInputs,
    hasComputer,
    loadHistoryPage: (id, direction) => void engines.history.loadHistoryPage(id, direction),
    refreshHistory: (id) => engines.history.refreshConversationHistory(id),
    startNewTopic: (id) => void engines.history.startNewTopic(id),
    applyRetentionCutoff: (name, cutoff, forced) => engines.history.applyRetentionCutoff(name, cutoff, forced),
    erasedOrigins: engines.history.erasedOrigins,
    historyGeneration: (id) => engines.history.generation(id),
    resetTime: (id) => resetTimes.current.get(id) ?? 0,
    addReachOut: (agentName, eventId, message) => {
      const id = recordIdFor(agentName);
      const r = id ? stores.records.get().get(id) : undefined;
      if (!id || !r || !r.historyTouched) {
        reachOuts.current.add(agentName, eventId, message);
        return;
      }
      reachOuts.current.note(eventId);
      update((map) => {
        const x = map.get(id);
        if (!x) return map;
        const messages = mergeReachOuts(x.messages, [message]);
        return messages === x.messages ? map : new Map(map).set(id, { ...x, messages });
      });
    },
    activity,
    mirrors: {
      chatEvent: (frame) =>
        onChatEvent(
          {
            deviceId,
            ownTaskIds: engines.turns.ownTaskIds,
            erasedOrigins: () => engines.history.erasedOrigins,
            resetTime: (id) => resetTimes.current.get(id) ?? 0,
            recordIdFor: (name) => {
              const id = recordIdFor(name);
              return id && stores.records.get().has(id) ? id : undefined;
            },
            applyRetentionCutoff: (name, cutoff, forced) => engines.history.applyRetentionCutoff(name, cutoff, forced),
            update,
          },
          frame,
        ),
      reconcile: () =>
        void reconcileMirrors({
          invoke,
          scope,
          resetTime: (id) => resetTimes.current.get(id) ?? 0,
          recordIdFor,
          applyRetentionCutoff: (name, cutoff, forced) => engines.history.applyRetentionCutoff(name, cutoff, forced),
          records: () => stores.records.get(),
          historyGeneration: (id) => engines.history.generation(id),
          refreshHistory: (id) => engines.history.refreshConversationHistory(id),
          agentNameOf,
          update,
        }).catch(() => undefined),
    },
    newAgent: () => void newAgent(accountRef.current),
  };
}

/** Opens the console's page for hiring an agent; a failure shows as the sign-in error. */
async function newAgent(account: AccountState): Promise<void> {
  try {
    const base = await invoke('console_base_url');
    await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/$/, '')}/agents?hire=1` });
  } catch (failure) {
    account.setErrorText(errorText(failure));
  }
}
