import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { invoke, errorText as failureText } from '../bridge';
import { deviceSignOut } from '../device';
import { snapshotStore, useSnapshot } from '../lib/snapshotStore';
import { mainRoomList } from '../rooms/list/roomList';
import { mainJobList, useJobEventReload } from '../work';
import { clearConversationKeys, identityKey as identityKeyOf, isIdentitySwitch, settingsScope as settingsScopeOf } from '../model/identity';
import { announceIdentityChange, announceSignedOut, connectedAgentIds } from '../model/lifecycle';
import type { AccountState, CoordinatorStatus, MyAgent, Provider } from '../model/account';

const ROSTER_REFRESH_MS = 30_000;
const ROSTER_FOCUS_GAP_MS = 5_000;

const AccountContext = createContext<AccountState | null>(null);

export function useAccount(): AccountState {
  const account = useContext(AccountContext);
  if (!account) throw new Error('useAccount needs an AccountProvider above it');
  return account;
}

/** The account when there is a provider above, else null. */
export function useOptionalAccount(): AccountState | null {
  return useContext(AccountContext);
}

export interface AccountProviderProps {
  children?: ReactNode;
}

/** What the provider holds; one store, so the async flows read it as it is now. */
interface Held {
  /** The last status read, without its one-time notices. */
  status: CoordinatorStatus | null;
  busy: boolean;
  signingOut: boolean;
  errorText: string | null;
  agents: MyAgent[];
  rosterSavedAt: number | null;
  rosterLoaded: boolean;
  jobs: unknown[];
}

const NOTHING_HELD: Held = { status: null, busy: false, signingOut: false, errorText: null, agents: [], rosterSavedAt: null, rosterLoaded: false, jobs: [] };

export function AccountProvider({ children }: AccountProviderProps) {
  const [store] = useState(() => snapshotStore<Held>(NOTHING_HELD));
  const held = useSnapshot(store);
  const { status, busy, signingOut, errorText, agents, rosterSavedAt, rosterLoaded, jobs } = held;

  const autoOpenRef = useRef(true);
  const alive = useRef(true);
  useJobEventReload(mainJobList);

  const put = useCallback(
    (patch: Partial<Held> | ((h: Held) => Partial<Held>)) => {
      const now = store.get();
      const change = typeof patch === 'function' ? patch(now) : patch;
      const keys = Object.keys(change) as Array<keyof Held>;
      if (keys.every((k) => Object.is(now[k], change[k]))) return;
      store.set({ ...now, ...change });
    },
    [store],
  );
  const setErrorText = useCallback((text: string | null) => put({ errorText: text }), [put]);

  // Native code tells once about files it found unusable or removed; the
  // notices join whatever the error line already says.
  const showNotices = useCallback(
    (texts: unknown) => {
      if (!Array.isArray(texts)) return;
      const lines = texts.filter((t): t is string => typeof t === 'string' && t.length > 0);
      if (lines.length === 0) return;
      put((h) => ({ errorText: [h.errorText, ...lines].filter(Boolean).join('\n') }));
    },
    [put],
  );

  const keepStatus = useCallback(
    (next: CoordinatorStatus) => {
      const { notices, ...record } = next;
      put({ status: record });
      showNotices(notices);
    },
    [put, showNotices],
  );

  const loadRoomsAndJobs = useCallback(() => {
    // Each list keeps its own load error; neither load waits for the other.
    void mainRoomList.reload();
    void mainJobList.reload().then(() => alive.current && put({ jobs: [...mainJobList.get().jobs] }));
  }, [put]);

  const loadWorkspace = useCallback(async (): Promise<boolean> => {
    let ok = false;
    try {
      const list = await invoke('list_my_agents');
      if (!alive.current) return false;
      put({ agents: Array.isArray(list) ? list : [], rosterSavedAt: null });
      ok = true;
    } catch {
      // Signed in, the previous list stays visible through an outage.
      if (alive.current && !store.get().status?.signedIn) put({ agents: [] });
    }
    if (alive.current) put({ rosterLoaded: true });
    loadRoomsAndJobs();
    return ok;
  }, [put, store, loadRoomsAndJobs]);

  const readStatus = useCallback(async () => {
    try {
      const cached = await invoke('cached_my_agents');
      if (alive.current && cached && Array.isArray(cached.agents) && cached.agents.length > 0 && store.get().agents.length === 0)
        put({ agents: cached.agents, rosterSavedAt: typeof cached.savedAt === 'number' ? cached.savedAt : null });
    } catch {
      // The saved roster only fills the list early; the status decides.
    }
    let next: CoordinatorStatus;
    try {
      next = await invoke('coordinator_status');
    } catch {
      return;
    }
    if (!alive.current || !next || typeof next !== 'object') return;
    keepStatus(next);
    if (next.signedIn) {
      await loadWorkspace();
    } else {
      put({ agents: [], rosterSavedAt: null, rosterLoaded: false });
    }
  }, [keepStatus, loadWorkspace, put, store]);

  useEffect(() => {
    alive.current = true;
    void readStatus();
    return () => {
      alive.current = false;
    };
  }, [readStatus]);

  const finishSignIn = useCallback(
    async (run: () => Promise<CoordinatorStatus>) => {
      put({ busy: true });
      try {
        const next = await run();
        if (!alive.current) return;
        keepStatus(next);
        autoOpenRef.current = true;
        if (next.signedIn) {
          put({ rosterLoaded: false });
          await loadWorkspace();
        }
      } catch (failure) {
        if (alive.current) put({ errorText: failureText(failure, { record: 'detail' }) });
      } finally {
        if (alive.current) put({ busy: false });
      }
    },
    [keepStatus, loadWorkspace, put],
  );

  const signIn = useCallback(
    async (provider: Provider) => {
      put({ errorText: null });
      const current = store.get().status;
      if (current?.isMobile) {
        try {
          const url = await invoke('mobile_login_url', { provider });
          await invoke('plugin:opener|open_url', { url });
        } catch (failure) {
          if (alive.current) put({ errorText: failureText(failure, { record: 'detail' }) });
        }
        return;
      }
      await finishSignIn(() => invoke('coordinator_sign_in', { provider, baseUrl: current?.baseUrl ?? null }));
    },
    [finishSignIn, put, store],
  );

  const completeSignIn = useCallback(
    async (code: string) => {
      put({ errorText: null });
      await finishSignIn(() => invoke('coordinator_complete_sign_in', { code }));
    },
    [finishSignIn, put],
  );

  // The device layer ends its live activities and resets first (for at most a few seconds).
  const signOut = useCallback(
    () =>
      deviceSignOut(async () => {
        put({ signingOut: true });
        try {
          let leftBehind: string | null = null;
          try {
            await invoke('coordinator_sign_out');
          } catch (failure) {
            // Signed out locally all the same; what native code could not remove is said.
            leftBehind = failureText(failure, { record: 'detail' });
          }
          for (const agentId of connectedAgentIds()) void invoke('disconnect', { agentId }).catch(() => undefined);
          clearConversationKeys();
          put({ agents: [], rosterSavedAt: null, rosterLoaded: false });
          mainRoomList.clear();
          put({ jobs: [] });
          announceSignedOut();
          if (alive.current) put({ errorText: leftBehind });
          // Until the status is read again (or when that fails) the page shows
          // the signed-out state it just made.
          const current = store.get().status;
          if (current && alive.current) keepStatus({ ...current, signedIn: false, email: null, cell: null });
          await readStatus();
        } finally {
          if (alive.current) put({ signingOut: false });
        }
      }),
    [keepStatus, readStatus, put, store],
  );

  const openMyTeam = useCallback(async () => {
    try {
      const base = await invoke('console_base_url');
      await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/+$/, '')}/agents` });
    } catch (failure) {
      if (alive.current) put({ errorText: failureText(failure, { record: 'detail' }) });
    }
  }, [put]);

  // While signed in the roster stays current: every 30 s, and on a window
  // focus at most once per 5 s; the coordinator stream carries presence.
  const signedInNow = !!status?.signedIn;
  useEffect(() => {
    if (!signedInNow) return;
    void invoke('start_coord_stream').catch(() => undefined);
    const timer = setInterval(() => void loadWorkspace(), ROSTER_REFRESH_MS);
    let lastFocus = -Infinity;
    const onFocus = () => {
      const now = Date.now();
      if (now - lastFocus < ROSTER_FOCUS_GAP_MS) return;
      lastFocus = now;
      void loadWorkspace();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [signedInNow, loadWorkspace]);

  const consumeAutoOpen = useCallback(() => {
    const allowed = autoOpenRef.current;
    autoOpenRef.current = false;
    return allowed;
  }, []);

  const identityKey = identityKeyOf(status);
  const previousKey = useRef<string | null>(null);
  useEffect(() => {
    const previous = previousKey.current;
    if (previous === identityKey) return;
    previousKey.current = identityKey;
    if (isIdentitySwitch(previous, identityKey)) clearConversationKeys();
    announceIdentityChange(previous, identityKey);
  }, [identityKey]);

  const settingsScope = settingsScopeOf(status);
  const value = useMemo<AccountState>(
    () => ({
      status,
      known: status !== null,
      signedIn: !!status?.signedIn,
      busy,
      signingOut,
      errorText,
      setErrorText,
      agents,
      rosterSavedAt,
      rosterLoaded,
      jobs,
      isMobile: !!status?.isMobile,
      identityKey,
      settingsScope,
      signIn,
      completeSignIn,
      signOut,
      openMyTeam,
      refresh: readStatus,
      consumeAutoOpen,
      refreshRoster: loadWorkspace,
    }),
    [
      status,
      busy,
      signingOut,
      errorText,
      setErrorText,
      agents,
      rosterSavedAt,
      rosterLoaded,
      jobs,
      identityKey,
      settingsScope,
      signIn,
      completeSignIn,
      signOut,
      openMyTeam,
      readStatus,
      consumeAutoOpen,
      loadWorkspace,
    ],
  );

  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
