// The records native commands answer with, as the page reads them: the
// results of `commands.ts` that are more than a line. Feature modules take
// them from here (most re-export them under their old homes), so the bridge
// needs nothing from the folders above it.
import type { FileLink, JsonValue } from '../a2a/streamMsg';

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

export interface PlatformCapabilities {
  os: string;
  arch: string;
  mobile: boolean;
  primaryModifier: 'command' | 'control' | string;
  windowChrome: string;
  credentialStore: string;
  accessibilityApi: string;
  externalOpener: string;
  selfUpdate: boolean;
  singleInstance: boolean;
  xdgPortals: boolean;
  sameDeviceDesktop: boolean;
}

export interface UpdateCheck {
  available: boolean;
  currentVersion: string;
  latestVersion: string;
  notes: string | null;
}

export interface SettingsAnswer {
  manageable: boolean;
  effective_settings: unknown;
  directory_profile: unknown;
}

export interface DeviceCapabilities {
  platform: string;
  available: boolean;
  haptics: boolean;
  authentication: boolean;
  /** "faceID", "touchID" or "opticID" where the device has one of them. */
  biometry: string | null;
  posture: boolean;
  liveActivities: boolean;
  widgets: boolean;
  notifications: boolean;
}

export interface StoredCreds {
  bearerToken?: string | null;
  clientId?: string | null;
  clientSecret?: string | null;
}

export interface AgentCard {
  name?: string;
  description?: string;
  url?: string;
  capabilities?: { streaming?: boolean; [key: string]: unknown };
  [key: string]: unknown;
}

/** The result of `send_message_stream` and `send_message`. */
export interface SendResult {
  recovery_context_id: string | null;
  task_id: string;
  context_id: string | null;
  state: string;
  text: string;
  files: FileLink[];
  error: string | null;
  delivery_interrupted: boolean;
  /** Present and true when the turn was interrupted and no attempt to recover it reached the agent. */
  agent_unreachable?: boolean;
  provider_error: JsonValue | null;
  receipt: JsonValue | null;
}

export interface MidTaskOutcome {
  outcome: 'accepted' | 'queued' | 'queued_timeout' | string;
  reason?: string | null;
  state?: string;
  text?: string;
  files?: FileLink[];
  provider_error?: unknown;
}

export interface SavedAgent {
  url: string;
  name: string;
}

export interface ConsoleInfo {
  websocket_url: string;
  ticket: string;
}

export interface ScheduledTask {
  id: number;
  title?: string;
  status?: string;
  enabled?: boolean;
  recurring?: boolean;
  cron?: string;
  tz?: string;
  next_fire_at?: number | null;
  posture?: string;
  delivery?: string;
  runs_count?: number;
  max_runs?: number | null;
  last_status?: string;
  consec_errors?: number;
}

export interface PackageSource {
  content_hash?: string;
  files?: Record<string, string>;
}

export interface LocalDesktopRoute {
  ws_base: string;
  target: string;
  token: string;
}

export interface Point {
  x: number;
  y: number;
}

export interface MonitorAnswer {
  scaleFactor?: number;
  position?: Point;
  size?: { width: number; height: number };
  workArea?: { position: Point; size: { width: number; height: number } };
}

export interface PushTokenRecord {
  token?: unknown;
  env?: unknown;
}

/** A turn of an agent running elsewhere (another device or client), as `chat_live_turns` answers it. */
export interface LiveTurn {
  agent: string;
  user_ts?: number | null;
  started_ts?: number | null;
  updated_ts?: number | null;
  done?: boolean;
  state?: string | null;
  text?: string | null;
  status?: string | null;
  voice?: string | null;
  progress?: unknown;
  steps?: Array<{ kind?: string; text?: string }>;
  seq?: number | null;
  task_id?: string | null;
  user_text?: string | null;
  origin_message_id?: string | null;
  receipt?: unknown;
}

/** What `chat_live_turns` answers: the running turns, and the agents whose older history was cut away. */
export interface LiveTurns {
  turns?: LiveTurn[];
  retention_policies?: Array<{ agent: string; cutoff: number }>;
}

/** One file or folder of a drop onto a window, as `file_drop_manifest` lists it. */
export interface ManifestItem {
  path: string;
  size: number;
  dir: boolean;
  source: string;
}

/** What `file_drop_manifest` answers: the drop's files and folders, their bytes, and how many were left out. */
export interface DropManifest {
  items: ManifestItem[];
  totalBytes: number;
  skipped: number;
}

/** One entry of the shell's popup menu: an item, a separator or a submenu. */
export type PopupMenuItem = { id: string; text: string; checked?: boolean } | { separator: true } | { text: string; items: PopupMenuItem[] };
