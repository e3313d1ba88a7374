// What a capability help card shows, decided from the agent's capability
// status, the open setup and the setup history.
import type { CapabilityHelpRef, HistoryVerdict } from './invitations';
import { accountLabel, capabilityTarget, targetLabel, type SetupTarget } from './targets';

export interface CapabilityStatus {
  id?: string;
  label?: string;
  detail?: string;
  remediation?: string;
  effective?: boolean;
  primary_state?: string;
  blockers?: { code?: string }[];
  action?: {
    kind?: string;
    surface?: string;
    caller_can_act?: boolean;
    setting_key?: string;
    setting_control?: string;
    setup_owner?: string;
    temporary_grant_supported?: boolean;
  };
}

export interface HelpFlags {
  ready: boolean;
  canAct: boolean;
  disabledByPolicy: boolean;
  workspaceConnection: boolean;
  canHelpHere: boolean;
  target: SetupTarget | null;
}

export function findStatus(answer: unknown, capabilityId: string): CapabilityStatus | null {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' ? ((answer as Record<string, unknown>).capabilities ?? null) : null;
  if (!Array.isArray(list)) return null;
  return (list.find((c) => c && typeof c === 'object' && (c as CapabilityStatus).id === capabilityId) as CapabilityStatus) ?? null;
}

export function helpFlags(capabilityId: string, status: CapabilityStatus | null, readFailed: boolean): HelpFlags {
  const a = status?.action ?? {};
  const ready = !readFailed && !!status && (status.effective === true || ['ready', 'available_unverified', 'degraded'].includes(status.primary_state ?? ''));
  const disabledByPolicy = !!status?.blockers?.some((b) => b?.code === 'policy_disabled');
  const workspaceConnection = a.kind === 'open_settings' && a.surface === 'workspace_connections';
  const canAct = a.caller_can_act === true;
  const canHelpHere = !disabledByPolicy && canAct && a.kind === 'open_settings' && (a.surface === 'communication_accounts' || a.surface === 'workspace_connections');
  const account = capabilityTarget(capabilityId);
  const target = account ? ({ provider: account.provider, kind: workspaceConnection ? 'workspace' : 'account' } as SetupTarget) : null;
  return { ready, canAct, disabledByPolicy, workspaceConnection, canHelpHere, target };
}

const SECTIONS: Record<string, string> = {
  agent_abilities: 'abilities',
  agent_behavior: 'style',
  agent_memory: 'memory',
  communication_accounts: 'abilities',
};

/** The console link of an action's surface; null where the surface has none. */
export function surfaceLink(base: string, agent: string, ref: CapabilityHelpRef, status: CapabilityStatus | null, flags: HelpFlags): string | null {
  const surface = status?.action?.surface;
  const trimmed = base.replace(/\/$/, '');
  const id = encodeURIComponent(status?.id ?? ref.capability_id);
  if (surface === 'workspace_connections') return `${base}/settings?section=connections&capability=${id}#${id}`;
  if (surface === 'credits') return `${base}/settings?section=billing`;
  if (surface === 'models') return `${trimmed}/models/deployments/local`;
  if (surface === 'coding') return `${trimmed}/agents/${encodeURIComponent(agent)}?profile=coding`;
  if (surface && Object.hasOwn(SECTIONS, surface)) {
    const q = new URLSearchParams({ tab: 'customize', section: SECTIONS[surface], capability: status?.id ?? ref.capability_id });
    if (status?.action?.setting_key) q.set('setting', status.action.setting_key);
    q.set('intent', flags.canAct && flags.disabledByPolicy ? 'enable' : 'view');
    q.set('surface', surface);
    return `${trimmed}/agents/${encodeURIComponent(agent)}?${q.toString()}`;
  }
  return null;
}

export type HelpView =
  | { kind: 'history'; line: string; restart: SetupTarget | null }
  | { kind: 'hidden' }
  | { kind: 'missing' }
  | { kind: 'card'; success: boolean; title: string; status: string; owner: string | null };

export function helpView(args: {
  ref: CapabilityHelpRef;
  status: CapabilityStatus | null;
  loading: boolean;
  readFailed: boolean;
  loaded: boolean;
  openSetup: SetupTarget | null;
  verdict: HistoryVerdict | null;
}): HelpView {
  const { ref, status, loading, readFailed, openSetup, verdict } = args;
  const flags = helpFlags(ref.capability_id, status, readFailed);
  const accountName = flags.target ? accountLabel(flags.target.provider) : undefined;
  if (verdict) {
    if (verdict.outcome === 'superseded') return { kind: 'history', line: 'Earlier setup invitation', restart: null };
    const name = verdict.target ? targetLabel(verdict.target) : (accountName ?? 'Connection');
    const restart = verdict.restart && verdict.target && !openSetup && !flags.ready && flags.canHelpHere ? verdict.target : null;
    return { kind: 'history', line: `${name} setup ${verdict.outcome}`, restart };
  }
  if (flags.canHelpHere && openSetup) {
    const same = flags.target
      ? flags.target.provider === openSetup.provider && flags.target.kind === openSetup.kind
      : ref.capability_id === 'collaboration' && openSetup.kind === 'workspace' && (openSetup.provider === 'slack' || openSetup.provider === 'microsoft_teams');
    if (same) return { kind: 'hidden' };
  }
  if (args.loaded && !readFailed && !status) return { kind: 'missing' };
  const a = status?.action ?? {};
  const title = flags.ready
    ? `${accountName ?? status?.label ?? 'This connection'} is ready`
    : accountName
      ? `Connect ${accountName}`
      : ref.capability_id === 'collaboration'
        ? 'Connect your workplace app'
        : a.kind === 'open_models'
          ? 'Add a model of your own'
          : (status?.label ?? 'One more step');
  const line = loading
    ? 'Checking your connection and access…'
    : readFailed
      ? 'I couldn’t check the current status. Try checking again.'
      : flags.ready
        ? 'You can continue the request you made before setup.'
        : flags.canHelpHere
          ? `I can help you connect ${accountName ?? 'this'} here, one step at a time.`
          : flags.disabledByPolicy
            ? 'This ability needs to be enabled before the Agent can use it.'
            : (status?.detail ?? 'There’s one setup step to finish before we can continue.');
  const owner =
    !flags.canAct && status && !flags.ready ? `A ${a.setup_owner === 'workspace_admin' ? 'workspace Owner or Admin' : 'person with the required settings role'} must save the change.` : null;
  return { kind: 'card', success: flags.ready, title, status: line, owner };
}
