// Where a connection stands, read through the allow-listed setup proxy.
import { invoke } from '../bridge';
import type { SetupTarget } from './targets';

export interface AccountStatus {
  state?: string;
  can_continue?: boolean;
  attempt_id?: string;
  account_email?: string;
  account_label?: string;
  error_code?: string;
  last_error?: string;
  stalled?: boolean;
  [key: string]: unknown;
}

export type WorkspaceState = 'needs_setup' | 'configured' | 'verified' | 'error' | 'unknown';
export interface WorkspaceStatus {
  state: WorkspaceState;
  label: string;
  detail: string;
}

export class StatusError extends Error {}

export function request(path: string, method: 'GET' | 'POST' = 'GET', body: unknown = null): Promise<unknown> {
  return invoke('connection_request', { path, method, body });
}

const agentPath = (agent: string) => `/fleet/agents/${encodeURIComponent(agent)}`;

function record(v: unknown): Record<string, unknown> {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

export function accountStatusPath(agent: string, provider: string): string {
  if (provider === 'google') return `${agentPath(agent)}/google`;
  if (provider === 'zoom') return `${agentPath(agent)}/zoom`;
  return `${agentPath(agent)}/workplace/accounts`;
}

export function connectPath(agent: string, provider: string, word: 'connect' | 'cancel'): string {
  if (provider === 'google' || provider === 'zoom') return `${agentPath(agent)}/${provider}/${word}`;
  return `${agentPath(agent)}/workplace/accounts/${provider}/${word}`;
}

export function continuePath(agent: string, provider: string): string {
  return `${agentPath(agent)}/connections/${provider}/continue`;
}

export function setupStatusPath(agent: string, context: string): string {
  return `/me/agents/${encodeURIComponent(agent)}/setup-status?context_id=${encodeURIComponent(context)}`;
}

/** The account's status, or null when the answer has no entry for it. */
export async function readAccountStatus(agent: string, provider: string): Promise<AccountStatus | null> {
  const answer = await request(accountStatusPath(agent, provider));
  if (provider === 'google' || provider === 'zoom') {
    const r = record(answer);
    return answer && typeof answer === 'object' && !Array.isArray(answer) ? (r as AccountStatus) : null;
  }
  const list = record(answer).accounts;
  if (!Array.isArray(list)) return null;
  const entry = list.find((a) => record(a).provider === provider);
  return entry ? (record(entry) as AccountStatus) : null;
}

export const accountConnected = (s: AccountStatus | null) => s?.state === 'active';
export const attemptRuns = (s: AccountStatus | null) => s?.state === 'connecting';
export const someoneElse = (s: AccountStatus | null) => attemptRuns(s) && s?.can_continue !== true;

export function accountProblem(s: AccountStatus | null): string | null {
  if (!s) return null;
  const text = (typeof s.error_code === 'string' && s.error_code) || (typeof s.last_error === 'string' && s.last_error) || '';
  if (/keychain|safe storage/i.test(text))
    return 'The Agent’s computer is asking to unlock its credential storage. This needs a computer repair before sign-in can continue. You do not need to know the Agent’s computer password.';
  if (/browser_unavailable|browser unavailable/i.test(text)) return 'The Agent couldn’t open its browser. Retry setup so it can check and prepare the browser.';
  if (text.includes('preparing_browser') || text.includes('provisioning_desktop')) return 'The Agent is preparing its browser. Continue setup in a moment.';
  if (text) return 'The connection could not be completed. Ask the Agent to check the current screen and help you continue.';
  if (s.stalled) return 'Setup is taking longer than expected. Ask the Agent to check what is waiting.';
  return null;
}

export const NEEDS_SETUP: WorkspaceStatus = {
  state: 'needs_setup',
  label: 'Workspace configuration needed',
  detail: 'We’ll open the provider’s setup page and work through the missing configuration. Enter credentials in Connection settings when needed.',
};
export const CONFIGURED: WorkspaceStatus = {
  state: 'configured',
  label: 'Configuration saved · access needs checking',
  detail: 'Review the intended connection and its available test, then choose this Agent’s access. Saved settings alone do not establish access.',
};
const VERIFIED: WorkspaceStatus = {
  state: 'verified',
  label: 'A workspace connection is verified',
  detail: 'Confirm this is the connection you intend to use, then review the Agent’s access. Account sign-in and permissions are separate steps.',
};
const ERRORED: WorkspaceStatus = {
  state: 'error',
  label: 'The saved connection needs attention',
  detail: 'Review the connection error in Settings and check the provider’s page before retrying the failed step.',
};

function fromConnections(list: unknown[]): WorkspaceStatus {
  if (list.length === 0) return NEEDS_SETUP;
  const entries = list.map(record);
  if (entries.some((e) => e.state === 'ready' && !e.last_error)) return VERIFIED;
  if (entries.every((e) => e.state === 'error' || !!e.last_error)) return ERRORED;
  return CONFIGURED;
}

function member(answer: unknown, key: string): unknown[] {
  const list = record(answer)[key];
  if (!Array.isArray(list)) throw new StatusError('Connection status is unavailable.');
  return list;
}

const MODEL_KEYS: Record<string, string> = {
  anthropic: 'anthropic',
  google_ai: 'google',
  openai: 'openai',
  mistral: 'mistral',
  together: 'together',
  meta_ai: 'meta',
};

export async function readWorkspaceStatus(provider: string): Promise<WorkspaceStatus> {
  if (provider === 'google') {
    const a = record(await request('/me/google-oauth-app'));
    const source = a.effective_source ?? a.source;
    if (source === 'customer' || source === 'corvane')
      return {
        state: 'configured',
        label: 'Google app ready · account sign-in is separate',
        detail: 'You can connect this Agent’s Google account now, or continue configuring your workspace’s app.',
      };
    if (source === 'none')
      return {
        state: 'needs_setup',
        label: 'Set up your workspace’s own Google app',
        detail:
          'Each workspace connects Google through its own Google app, so your Agents sign in as your organization rather than through a shared app. We’ll create it together once (about 10 minutes): you sign in to Google Cloud and paste two values into Connection settings; the Agent does the rest.',
      };
    if (source === 'unknown')
      return {
        state: 'unknown',
        label: 'Google app availability is still syncing',
        detail: 'Check Connection settings for the current app availability. You can also continue configuring your own app.',
      };
    throw new StatusError('Google app status is unavailable.');
  }
  if (Object.hasOwn(MODEL_KEYS, provider)) {
    const list = member(await request('/me/provider-keys'), 'providers').map(record);
    const entry = list.find((e) => e.provider === MODEL_KEYS[provider]);
    if (!entry) throw new StatusError('Provider account status is unavailable.');
    return entry.configured === true || entry.source === 'byo' || entry.source === 'shared' ? CONFIGURED : NEEDS_SETUP;
  }
  if (provider === 'slack' || provider === 'microsoft_teams') {
    const list = member(await request('/me/collaboration/integrations'), 'integrations');
    return fromConnections(list.filter((e) => record(e).provider === provider));
  }
  if (provider === 'vercel' || provider === 'stripe') {
    const list = member(await request(`/me/service-connections?provider=${provider}`), 'connections');
    return fromConnections(list.filter((e) => record(e).provider === provider));
  }
  if (provider === 'shopify') return fromConnections(member(await request('/me/shopify'), 'connections'));
  if (provider === 'meta' || provider === 'tiktok' || provider === 'google_ads') {
    const platform = provider === 'google_ads' ? 'google' : provider;
    const list = member(await request('/fleet/ad-accounts'), 'accounts');
    return list.some((a) => record(a).platform === platform) ? { ...CONFIGURED, label: 'Advertising account saved · access unverified' } : NEEDS_SETUP;
  }
  throw new StatusError('This workspace setup provider is unavailable.');
}

export interface Steps {
  labels: [string, string, string];
  active: number;
}

export function setupSteps(target: SetupTarget, name: string, account: AccountStatus | null, workspace: WorkspaceStatus | null): Steps {
  if (target.kind === 'account') return { labels: ['Sign in', 'Allow access', 'Connected'], active: accountConnected(account) ? 3 : 0 };
  const labels: [string, string, string] =
    target.provider === 'google'
      ? ['Create the Google app', 'Save its credentials', `Connect ${name}’s Google account`]
      : ['Open the provider dashboard', 'Save credentials in Connection settings', 'Verify access'];
  const active = workspace?.state === 'verified' ? 3 : workspace?.state === 'configured' ? 2 : 0;
  return { labels, active };
}

const ANCHORS: Record<string, string> = {
  google: 'google-workspace',
  microsoft_teams: 'microsoft-teams',
  anthropic: 'model-provider-anthropic',
  google_ai: 'model-provider-google',
  openai: 'model-provider-openai',
  mistral: 'model-provider-mistral',
  together: 'model-provider-together',
  meta_ai: 'model-provider-meta',
  meta: 'ads-meta',
  tiktok: 'ads-tiktok',
  google_ads: 'ads-google',
};

/** The web-console page of "Connection settings ↗", relative to the console base. */
export function settingsPath(agent: string, target: SetupTarget): string {
  if (target.kind === 'account' && target.provider !== 'google') return `/agents/${encodeURIComponent(agent)}?tab=customize&section=abilities&surface=communication_accounts`;
  return `/settings?section=connections#${ANCHORS[target.provider] ?? target.provider}`;
}
