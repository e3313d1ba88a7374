// The account records as the native commands answer them.

export type Provider = 'google' | 'apple' | 'email';

export interface AuthProviders {
  google: boolean;
  apple: boolean;
  email: boolean;
}

/** The tenant's Cell route as `coordinator_status` reports it. */
export interface CellRouteStatus {
  cellId: string;
  generation: number;
  routeRevision: number;
  deploymentProfile: string;
  routeKind: string;
  direct: boolean;
  dataCustody: string;
  dataTransit: string;
  assignmentExpiresAt: number;
  usingCachedAssignment: boolean;
}

/** The answer of `coordinator_status` and of the sign-in commands. */
export interface CoordinatorStatus {
  baseUrl: string;
  email: string | null;
  signedIn: boolean;
  providers: AuthProviders;
  cell: CellRouteStatus | null;
  isMobile: boolean;
  /** Present once when native code found local files it could not use or had to remove. */
  notices?: string[];
}

export interface AgentReadiness {
  online: boolean;
  authReady: boolean;
  transportReady: boolean;
  turnAdmitted: boolean | null;
  connectionState: string | null;
  durability: string;
}

export interface AgentLifecycleEvidence {
  runtimeAdmissionReasonCodes: string[];
  featureDegradationCodes: string[];
  observedAt: number | null;
  runtimeBootId: string | null;
  placementGeneration: number | null;
}

export interface AgentPlacement {
  desiredKind: string | null;
  generation: number;
}

export interface AgentLifecycle {
  version: number;
  phase: string;
  readiness: AgentReadiness;
  evidence: AgentLifecycleEvidence;
  placement: AgentPlacement | null;
  authStatus: string | null;
}

/** One agent of the signed-in user's roster. */
export interface MyAgent {
  name: string;
  displayName: string | null;
  url: string;
  online: boolean;
  lastSeen: number | null;
  version: string | null;
  lifecycle: AgentLifecycle | null;
}

/** What `cached_my_agents` answers when a roster was saved for this base. */
export interface RosterSnapshot {
  globalBase: string;
  savedAt: number;
  agents: MyAgent[];
}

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
