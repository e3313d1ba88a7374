// Jobs and Missions as the page reads them from `list_jobs`, and the texts and
// commands that every view of work shares. Any member may be absent; an
// absent one hides what it feeds.
import { errorText, invokeCall, type CommandCall, type Invoke } from '../bridge';
import type { Confirm, ConfirmRequest } from '../components/ui/confirm-dialog';

export interface BudgetRecord {
  domain?: string;
  remaining?: number;
}

export interface MissionRecord {
  id?: string;
  version?: number;
  state?: string;
  pending_approval_count?: number;
  status_due?: boolean;
  budgets?: { cash_usd?: BudgetRecord } & Record<string, unknown>;
}

export interface JobRecord {
  id?: string;
  title?: string;
  goal?: string;
  state?: string;
  room_id?: string;
  members?: { principal_kind?: string; principal_id?: string }[];
  tasks?: { assigned_agent?: string }[];
  projection?: {
    attention?: { required?: boolean; reason?: string; action?: string };
    milestones?: { completed?: number; total?: number };
    current_phase?: string;
    team?: { id?: string }[];
  };
  mission?: MissionRecord | null;
}

export type ControlAction = 'pause' | 'resume' | 'stop';

/** Where a control was pressed; it names the actor in the reason sent. */
export type ControlSurface = 'room' | 'workspace';

export type Tone = 'warning' | 'ok' | 'muted' | 'outline';

const TERMINAL = new Set(['completed', 'cancelled', 'failed']);

export function isTerminal(state: string | undefined): boolean {
  return state !== undefined && TERMINAL.has(state);
}

/** "auto_started" reads "Auto Started". */
export function stateLabel(state: string): string {
  return state
    .replace(/_/g, ' ')
    .split(' ')
    .map((w) => (w ? w[0]!.toUpperCase() + w.slice(1) : w))
    .join(' ');
}

export function budgetAmountText(budget: BudgetRecord, amount: number): string {
  switch (budget.domain) {
    case 'cash_usd':
      return `$${amount.toFixed(2)}`;
    case 'compute_credits':
      return `${amount.toFixed(3)} credits`;
    case 'human_attention':
      return `${amount} min`;
    default:
      return `${amount} ${amount === 1 ? 'action' : 'actions'}`;
  }
}

/** The job's status badge: its text and tone. */
export function jobStatus(job: JobRecord): { text: string; tone: Tone } {
  if (job.projection?.attention?.required === true) return { text: 'Waiting for you', tone: 'warning' };
  const state = job.state ?? '';
  const text = state === 'running' || state === 'open' ? 'Working' : state === 'cancelled' ? 'Stopped' : stateLabel(state);
  return { text, tone: state === 'completed' ? 'ok' : 'muted' };
}

/** The Mission badge of a job that belongs to one, else null. */
export function missionBadge(job: JobRecord): { text: string; tone: Tone } | null {
  const m = job.mission;
  if (!m || typeof m !== 'object') return null;
  const attention = (m.pending_approval_count ?? 0) !== 0 || m.status_due === true;
  return { text: `Mission · ${stateLabel(m.state ?? '')}`, tone: attention ? 'warning' : 'outline' };
}

/** The agent members' names as the user knows them: `nameOf` turns an agent name into its display name. */
export function agentMembers(job: JobRecord, nameOf: MemberName = (id) => id): string[] {
  return (job.members ?? []).filter((m) => m?.principal_kind === 'agent' && typeof m.principal_id === 'string').map((m) => nameOf(m.principal_id!));
}

/** An agent's display name for its name, else the name itself. */
export type MemberName = (agentName: string) => string;

/** Display names from a roster of agents, matched by name as jobs match them. */
export function rosterNames(agents: readonly { name: string; displayName?: string | null }[]): MemberName {
  return (id) => {
    const want = fold(id);
    const agent = agents.find((a) => fold(a.name) === want);
    return agent?.displayName?.trim() || agent?.name || id;
  };
}

/** The Mission's remaining cash as text, or null without a `cash_usd` budget. */
export function cashRemaining(job: JobRecord): string | null {
  const cash = job.mission?.budgets?.cash_usd;
  if (!cash || typeof cash !== 'object' || typeof cash.remaining !== 'number') return null;
  return budgetAmountText(cash, cash.remaining);
}

/** The percent-decoded name after "/a/" at the end of an agent id, else null. */
export function agentNameFromId(id: string): string | null {
  const m = /\/a\/([^/]+)\/?$/.exec(id);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]!);
  } catch {
    return null;
  }
}

// Names compare the same on every machine: no locale rules in the folding.
const fold = (s: unknown): string | null => (typeof s === 'string' ? s.toLowerCase() : null);

/** The jobs in which the agent takes part, in the list's order. */
export function jobsOfAgent(jobs: readonly JobRecord[], agentName: string): JobRecord[] {
  const want = fold(agentName);
  return jobs.filter((job) => {
    if (!job || typeof job !== 'object') return false;
    if ((job.members ?? []).some((m) => m?.principal_kind === 'agent' && fold(m.principal_id) === want)) return true;
    if ((job.tasks ?? []).some((t) => fold(t?.assigned_agent) === want)) return true;
    return (job.projection?.team ?? []).some((t) => fold(t?.id) === want);
  });
}

const CONCLUSION: Record<ControlSurface, string> = {
  room: 'Stopped by the sponsor from the shared Room.',
  workspace: 'Stopped by the sponsor from the Agent workspace.',
};
const REASON: Record<ControlSurface, string> = {
  room: 'Stopped by the user from the shared Room.',
  workspace: 'Stopped by the user from the Agent workspace.',
};

/** The one command a control sends: a Mission's job goes through its Mission. */
export function controlCommand(job: JobRecord, action: ControlAction, surface: ControlSurface): CommandCall<'set_mission_state' | 'stop_job' | 'pause_job'> {
  const mission = job.mission;
  if (mission && typeof mission === 'object') {
    return {
      cmd: 'set_mission_state',
      args: {
        missionId: mission.id!,
        state: action === 'stop' ? 'cancelled' : action === 'pause' ? 'paused' : 'active',
        expectedVersion: mission.version!,
        conclusion: action === 'stop' ? CONCLUSION[surface] : null,
      },
    };
  }
  if (action === 'stop') return { cmd: 'stop_job', args: { jobId: job.id!, reason: REASON[surface] } };
  return { cmd: 'pause_job', args: { jobId: job.id!, paused: action === 'pause' } };
}

export function stopQuestion(job: JobRecord): ConfirmRequest {
  return { title: 'Stop this work?', message: `Stop “${job.title ?? ''}”? Completed outputs and history will be preserved.`, action: 'Stop', destructive: true };
}

/**
 * The questions a view of work asks, both in the page's own dialogs: a
 * confirmation, and a note typed (null when the user went back); swappable
 * in tests.
 */
export interface Asker {
  confirm: Confirm;
  prompt(question: string, preset: string): Promise<string | null>;
}

/** Sends one control's command. The failure's text to show, or null when it went through. */
export async function runControl(invoke: Invoke, job: JobRecord, action: ControlAction, surface: ControlSurface): Promise<string | null> {
  try {
    await invokeCall(invoke, controlCommand(job, action, surface));
    return null;
  } catch (failure) {
    return `Couldn’t update this work: ${errorText(failure, { record: 'detail' })}`;
  }
}

// ---- the Start Mission form ----

export const MISSION_KINDS = [
  ['general', 'General'],
  ['business', 'Business'],
  ['research', 'Research'],
  ['operations', 'Operations'],
  ['experiment', 'Experiment'],
] as const;

export type MissionKind = (typeof MISSION_KINDS)[number][0];

export interface MissionForm {
  title: string;
  objective: string;
  evidence: string;
  constraints: string;
  kind: MissionKind;
  deadlineDays: string;
  cash: string;
  compute: string;
  outreach: string;
  external: string;
}

export function emptyMissionForm(): MissionForm {
  return { title: '', objective: '', evidence: '', constraints: '', kind: 'general', deadlineDays: '7', cash: '0', compute: '25', outreach: '0', external: '0' };
}

export function missionFormReady(f: MissionForm): boolean {
  return !!f.title.trim() && !!f.objective.trim() && !!f.evidence.trim();
}

// An empty field reads as zero, as a number input's empty value does.
const readNumber = (text: string): number => (text.trim() === '' ? 0 : Number(text));

/**
 * The specification `create_mission` sends, or the form's own error text, or
 * null when a required field is blank. `nowMs` is the moment of the press.
 */
export function buildMissionSpec(f: MissionForm, leadAgent: string, nowMs: number, uuid: () => string): { spec: Record<string, unknown> } | { error: string } | null {
  if (!missionFormReady(f)) return null;
  const days = f.deadlineDays.trim() === '' ? NaN : Number(f.deadlineDays);
  if (!Number.isFinite(days) || days <= 0) return { error: 'Deadline must be a positive number of days.' };
  const amounts: [string, number][] = [
    ['cash_usd', readNumber(f.cash)],
    ['compute_credits', readNumber(f.compute)],
    ['outreach_count', readNumber(f.outreach)],
    ['external_actions', readNumber(f.external)],
  ];
  if (amounts.some(([, n]) => !Number.isFinite(n) || n < 0)) return { error: 'Mission budgets must be zero or positive.' };
  const budgets: Record<string, number> = {};
  for (const [domain, n] of amounts) if (n > 0) budgets[domain] = n;
  const constraints = f.constraints.trim();
  return {
    spec: {
      client_ref: `native:${uuid()}`,
      title: f.title.trim(),
      kind: f.kind,
      objective: f.objective.trim(),
      success_metrics: { sponsor_acceptance: f.evidence.trim() },
      constraints: constraints ? { sponsor_instructions: constraints } : {},
      authority: {
        service_research: true,
        account_creation: 'approval_required',
        payment: 'budget_and_approval_required',
        legal_acceptance: 'approval_required',
        external_action: 'approval_required',
      },
      status_policy: { interval_seconds: 86400, on_material_change: true, on_blocked: true },
      budgets,
      deadline_at: nowMs / 1000 + days * 86400,
      privacy_boundary: 'standard',
      lead_agent: leadAgent,
      visibility: 'members',
      initial_state: 'preflight',
    },
  };
}
