// The account records as the native commands answer them; their shapes are
// the bridge's, with every other command's answer.
export type { AuthProviders, CellRouteStatus, CoordinatorStatus, AgentReadiness, AgentLifecycleEvidence, AgentPlacement, AgentLifecycle, MyAgent, RosterSnapshot } from '../bridge';

import type { CoordinatorStatus, MyAgent } from '../bridge';

export type Provider = 'google' | 'apple' | 'email';

/** What the account provider offers the page: the status, the roster and the sign-in actions. */
export interface AccountState {
  /** The last status read, or null while none is known. */
  status: CoordinatorStatus | null;
  known: boolean;
  signedIn: boolean;
  /** A sign-in command is running. */
  busy: boolean;
  signingOut: boolean;
  errorText: string | null;
  setErrorText: (text: string | null) => void;
  agents: MyAgent[];
  /** When the agents shown came from the saved roster: its `savedAt`. */
  rosterSavedAt: number | null;
  /** The roster has been fetched since the last sign-in. */
  rosterLoaded: boolean;
  jobs: unknown[];
  isMobile: boolean;
  identityKey: string | null;
  /** The scope pending agent-settings changes belong to. */
  settingsScope: string | null;
  signIn: (provider: Provider) => Promise<void>;
  completeSignIn: (code: string) => Promise<void>;
  signOut: () => Promise<void>;
  openMyTeam: () => Promise<void>;
  /** Reads the status again (and the workspace when signed in). */
  refresh: () => Promise<void>;
  /** True once per sign-in: whether the start-up auto-open may still run. */
  consumeAutoOpen: () => boolean;
  /** Fetches the roster again; whether `list_my_agents` succeeded. */
  refreshRoster: () => Promise<boolean>;
}

export const PROVIDERS: readonly Provider[] = ['google', 'apple', 'email'];
