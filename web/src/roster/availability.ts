// Whether an agent can take a message now, and how its row and avatar say so.
// Both are pure derivations of what the roster, the presence events and the
// page's own connection know; neither sends anything.
import type { MyAgent } from '../model/account';
import type { RouteState } from '../model/conversation';
import { activityText } from '../i18n';
import { isAgentWithoutComputer } from './merge';
import type { Presence } from './presence';

export type AvailabilityKind = 'working' | 'reconnecting' | 'unavailable' | 'available' | 'parked' | 'unknown';

export interface Availability {
  kind: AvailabilityKind;
  reason: string;
  label: string;
  banner: string | null;
}

export interface AvailabilityInput {
  name: string;
  kind: 'fleet' | 'saved';
  /** The roster row (fleet agents only). */
  row?: MyAgent | null;
  /** The presence map's entry for the agent's name, when there is one. */
  presence?: Presence | null;
  routeState?: RouteState | null;
  /** Milliseconds since the epoch. */
  lastTurnSuccessAt?: number | null;
  working?: boolean;
  /** False while the coordinator, which carries presence, cannot be reached. */
  coordinatorReachable?: boolean;
  /** Seconds since the epoch; for tests. */
  nowSeconds?: number;
}

const STRICT_ADMISSION_CODES = new Set([
  'cell_runtime_admission_unavailable',
  'runtime_placement_generation_failed',
  'runtime_placement_settled_failed',
  'runtime_configuration_healthy_failed',
  'runtime_software_effective_failed',
  'runtime_tool_manifest_effective_failed',
  'runtime_placement_runtime_failed',
  'runtime_revision_acknowledged_failed',
  'runtime_protocol_supported_failed',
  'runtime_running_requested_failed',
]);

// Codes that follow from a spent allowance and say nothing of their own.
const ALLOWANCE_SHADOW_CODES = new Set([
  'runtime_auth_ready_failed',
  'runtime_revision_effective_failed',
  'runtime_sandbox_effective_failed',
  'runtime_runtime_release_effective_failed',
  'runtime_model_qualified_failed',
]);

const ADMISSION_GROUPS: Array<{ codes: string[]; reason: string; label: string; banner: string }> = [
  {
    codes: ['runtime_placement_generation_failed', 'runtime_placement_settled_failed'],
    reason: 'admission_placement',
    label: 'Updating computer…',
    banner: '{name} is waiting for their computer to be ready.',
  },
  {
    codes: ['runtime_auth_ready_failed'],
    reason: 'admission_auth',
    label: 'AI not connected',
    banner: "{name} can't reply until their AI is connected.",
  },
  {
    codes: ['runtime_configuration_healthy_failed'],
    reason: 'admission_configuration',
    label: 'Configuration needs attention',
    banner: '{name} has a settings problem. Open their profile for details.',
  },
  {
    codes: ['runtime_sandbox_effective_failed', 'runtime_tool_manifest_effective_failed'],
    reason: 'admission_computer',
    label: 'Computer needs attention',
    banner: '{name} has a problem on their computer. Check it in Corvane Host.',
  },
  {
    codes: ['runtime_software_effective_failed', 'runtime_runtime_release_effective_failed'],
    reason: 'admission_software',
    label: 'Updating runtime…',
    banner: '{name} is waiting for an update to finish.',
  },
];

function fill(text: string, name: string): string {
  return text.replaceAll('{name}', name);
}

/** The next midnight UTC as a local hour and minute. */
function nextUtcMidnight(nowSeconds: number): string {
  const now = new Date(nowSeconds * 1000);
  const midnight = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + 1);
  try {
    return new Date(midnight).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  } catch {
    const d = new Date(midnight);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  }
}

function admission(row: MyAgent, name: string, nowSeconds: number): Availability {
  const lifecycle = row.lifecycle;
  let codes = [...(lifecycle?.evidence?.runtimeAdmissionReasonCodes ?? [])];
  const authStatus = lifecycle?.phase === 'failed' ? null : (lifecycle?.authStatus ?? null);
  if (authStatus === 'budget_exhausted') {
    if (!codes.some((c) => STRICT_ADMISSION_CODES.has(c))) {
      return {
        kind: 'unavailable',
        reason: 'admission_allowance',
        label: 'Daily allowance used',
        banner: `${name} has used today's model allowance and is paused until ${nextUtcMidnight(nowSeconds)}. A workspace owner or admin can reset it for today.`,
      };
    }
    codes = codes.filter((c) => !ALLOWANCE_SHADOW_CODES.has(c));
  }
  for (const group of ADMISSION_GROUPS) {
    if (group.codes.some((c) => codes.includes(c))) return { kind: 'unavailable', reason: group.reason, label: group.label, banner: fill(group.banner, name) };
  }
  return {
    kind: 'unavailable',
    reason: 'admission_not_ready',
    label: 'Not ready for messages',
    banner: `${name} isn’t ready for messages yet.`,
  };
}

/** The first matching rule wins. */
export function availability(input: AvailabilityInput): Availability {
  const { name } = input;
  const nowSeconds = input.nowSeconds ?? Date.now() / 1000;
  const row = input.kind === 'fleet' ? (input.row ?? null) : null;
  const lifecycle = row?.lifecycle ?? null;
  const readiness = lifecycle?.readiness;
  const evidence = lifecycle?.evidence;
  const phase = lifecycle?.phase;

  const online: boolean | null = input.presence?.online ?? row?.online ?? (typeof readiness?.online === 'boolean' ? readiness.online : null) ?? null;
  const lastSeen: number | null = input.presence?.lastSeen ?? row?.lastSeen ?? evidence?.observedAt ?? null;
  const evidenceMs = Math.max(lastSeen ?? 0, evidence?.observedAt ?? 0) * 1000;
  const recentlyActive = typeof input.lastTurnSuccessAt === 'number' && input.lastTurnSuccessAt > evidenceMs;
  const none = { banner: null };

  if (input.working) return { kind: 'working', reason: 'working', label: 'Working…', ...none };
  // Without the coordinator nothing current is known of a workspace agent.
  if (input.kind === 'fleet' && input.coordinatorReachable === false) return { kind: 'unknown', reason: 'coordinator_unreachable', label: 'Status unknown', ...none };
  if (readiness?.connectionState === 'reconnecting') return { kind: 'reconnecting', reason: 'reconnecting', label: 'Reconnecting…', banner: 'Getting back in touch with this Agent.' };
  if (readiness?.connectionState === 'stale_generation')
    return {
      kind: 'unavailable',
      reason: 'stale_generation',
      label: 'Updating route…',
      banner: `${name} is moving to their computer. Messages will send when they’re settled.`,
    };
  if (recentlyActive) return { kind: 'available', reason: 'active', label: 'Active now', ...none };

  if (input.kind === 'fleet') {
    const notAdmitted = readiness?.turnAdmitted === false || phase === 'failed' || phase === 'degraded';
    if (row && isAgentWithoutComputer(row)) return { kind: 'unavailable', reason: 'no_computer', label: 'No computer yet', ...none };
    if (phase === 'parked' && online === false && readiness?.transportReady !== true)
      return { kind: 'parked', reason: 'parked', label: 'Parked', banner: `${name} is asleep. Send a message to wake them.` };
    if (online === false && phase !== 'provisioning')
      return {
        kind: 'unavailable',
        reason: 'offline',
        label: activityText(false, lastSeen) ?? 'Offline',
        banner: `${name} is offline. Check their computer in Corvane Host.`,
      };
    if (notAdmitted && phase === 'provisioning')
      return {
        kind: 'unavailable',
        reason: 'provisioning',
        label: 'Setting up…',
        banner: `${name} is getting a computer ready. Chat unlocks when it’s done.`,
      };
    if (notAdmitted && row) return admission(row, name, nowSeconds);
    if (input.routeState === 'reconnecting') return { kind: 'reconnecting', reason: 'route_reconnecting', label: 'Reconnecting…', banner: 'The connection dropped. Reconnecting.' };
    if (readiness?.transportReady)
      return {
        kind: 'available',
        reason: 'active',
        label: 'Active now',
        banner: evidence?.featureDegradationCodes?.includes('memory_models_unavailable') ? `${name} can chat, but their memory search is limited. Check their memory settings.` : null,
      };
    // A roster that says online and reports no readiness at all has nothing
    // that suggests a start: "Starting up" would stand there for good.
    if (online === true && !readiness) return { kind: 'available', reason: 'active', label: 'Active now', ...none };
    if (online === true) {
      const restoring = phase === 'restoring';
      return {
        kind: 'reconnecting',
        reason: restoring ? 'restoring' : 'starting',
        label: restoring ? 'Restoring…' : 'Starting…',
        banner: `${name} is starting up. Messages will send when they’re ready.`,
      };
    }
    return { kind: 'unknown', reason: 'status_unavailable', label: 'Status unavailable', ...none };
  }

  if (input.routeState === 'unreachable') return { kind: 'unavailable', reason: 'unreachable', label: 'Unreachable', banner: `Can’t reach ${name}. Messages may not get through.` };
  if (input.routeState === 'reconnecting') return { kind: 'reconnecting', reason: 'route_reconnecting', label: 'Reconnecting…', banner: 'Connection interrupted — reconnecting…' };
  if (input.routeState === 'connected') return { kind: 'available', reason: 'reachable', label: 'Reachable', ...none };
  return { kind: 'unknown', reason: 'saved', label: 'Saved Agent', ...none };
}

const REASON_SENTENCES: Record<string, string> = {
  working: 'On it',
  reconnecting: 'Reconnecting',
  route_reconnecting: 'Reconnecting',
  stale_generation: 'Getting back in touch',
  active: 'Active now',
  parked: 'Asleep until you message them',
  no_computer: 'No computer yet',
  offline: 'Offline',
  unreachable: 'Offline',
  provisioning: 'Getting a computer ready',
  admission_placement: 'Getting a computer ready',
  admission_auth: 'AI not connected',
  admission_allowance: "Paused: today's model allowance is used up",
  admission_configuration: 'Needs a settings check',
  admission_computer: 'Their computer needs attention',
  admission_software: 'Updating',
  admission_not_ready: 'Getting ready',
  starting: 'Starting up',
  restoring: 'Waking up',
  reachable: 'Free',
  saved: 'Connected by URL',
};

export function reasonSentence(reason: string): string {
  return REASON_SENTENCES[reason] ?? 'Status unknown';
}

/** The task line as a short sentence; empty when nothing is left. */
export function shortenTask(line: string | null | undefined): string {
  let text = (line ?? '').replace(/^(⚙|💬)\s*/u, '');
  text = text
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[.!…]+$/u, '');
  const chars = Array.from(text);
  if (chars.length > 64) text = `${chars.slice(0, 61).join('').trimEnd()}…`;
  return text;
}

export type StatusState = 'starting' | 'working' | 'needs-you' | 'asleep' | 'offline' | 'free';
export type Mood = 'calm' | 'think' | 'alert' | 'asleep' | 'away';

export interface AgentStatus {
  state: StatusState;
  sentence: string;
  mood: Mood;
}

export interface StatusInput {
  connecting?: boolean;
  streaming?: boolean;
  /** The live voice line, else the mirrored one. */
  task?: string | null;
  needsYou?: number;
}

export function agentStatus(a: Availability, s: StatusInput = {}): AgentStatus {
  if (s.connecting) return { state: 'starting', sentence: 'Connecting', mood: 'calm' };
  if (s.streaming || a.kind === 'working') return { state: 'working', sentence: shortenTask(s.task) || 'On it', mood: 'think' };
  if ((s.needsYou ?? 0) > 0) return { state: 'needs-you', sentence: `Needs you · ${s.needsYou}`, mood: 'alert' };
  if (a.kind === 'parked') return { state: 'asleep', sentence: 'Asleep until you message them', mood: 'asleep' };
  if (a.kind === 'unavailable') {
    if (a.reason === 'no_computer') return { state: 'asleep', sentence: 'No computer yet', mood: 'asleep' };
    if (a.reason === 'offline' || a.reason === 'unreachable') return { state: 'offline', sentence: 'Offline', mood: 'away' };
    return { state: 'offline', sentence: reasonSentence(a.reason), mood: 'calm' };
  }
  if (a.kind === 'reconnecting') return { state: 'starting', sentence: reasonSentence(a.reason), mood: 'calm' };
  if (a.kind === 'available') return { state: 'free', sentence: a.reason === 'active' ? 'Active now' : 'Free', mood: 'calm' };
  return { state: 'free', sentence: reasonSentence(a.reason), mood: 'calm' };
}

/** What a roster row shows of an agent: whether it can take a message, and its status line. */
export interface RowState {
  availability: Availability;
  status: AgentStatus;
}
