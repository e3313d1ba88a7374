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

export const PROVIDERS: readonly Provider[] = ['google', 'apple', 'email'];
