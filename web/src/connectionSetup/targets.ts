// What a connection setup can be for, and how the page names it.

export type SetupKind = 'account' | 'workspace';
export interface SetupTarget {
  provider: string;
  kind: SetupKind;
}

export type HelpMode = 'assist' | 'ask' | 'guide';

/** The help modes in the order the card lists them, the default first. */
export const HELP_MODES: readonly { mode: HelpMode; label: string; detail: string }[] = [
  {
    mode: 'assist',
    label: 'Handle the steps',
    detail: 'Work through authorized setup steps. Ask me when you need a choice, sign-in or permission.',
  },
  { mode: 'ask', label: 'Ask before each step', detail: 'Explain the next step and wait for my go-ahead.' },
  { mode: 'guide', label: 'Guide me', detail: 'I’ll do the clicks. Explain one visible step at a time.' },
];

export function isHelpMode(v: unknown): v is HelpMode {
  return v === 'assist' || v === 'ask' || v === 'guide';
}

export function modeLabel(mode: HelpMode): string {
  return HELP_MODES.find((m) => m.mode === mode)!.label;
}

const ACCOUNT_LABELS: Record<string, string> = {
  google: 'Google Workspace',
  google_meet: 'Google Meet',
  slack: 'Slack',
  microsoft_teams: 'Microsoft Teams',
  zoom: 'Zoom',
};

const WORKSPACE_LABELS: Record<string, string> = {
  anthropic: 'Anthropic',
  google_ai: 'Google AI',
  openai: 'OpenAI',
  mistral: 'Mistral AI',
  together: 'Together AI',
  meta_ai: 'Meta Model API',
  google: 'Google Workspace',
  slack: 'Slack',
  microsoft_teams: 'Microsoft Teams',
  vercel: 'Vercel',
  stripe: 'Stripe',
  shopify: 'Shopify',
  meta: 'Meta Ads',
  tiktok: 'TikTok Ads',
  google_ads: 'Google Ads',
};

export const ACCOUNT_PROVIDERS = Object.keys(ACCOUNT_LABELS);
export const WORKSPACE_PROVIDERS = Object.keys(WORKSPACE_LABELS);

/**
 * Whether the provider belongs to the kind. A workspace setup for "zoom" or "google_meet" has no
 * label to show, so such targets are refused here rather than drawn under another name.
 */
export function knownTarget(provider: unknown, kind: unknown): boolean {
  if (typeof provider !== 'string') return false;
  if (kind === 'account') return Object.hasOwn(ACCOUNT_LABELS, provider);
  if (kind === 'workspace') return Object.hasOwn(WORKSPACE_LABELS, provider);
  return false;
}

export function targetLabel(target: SetupTarget): string {
  const table = target.kind === 'account' ? ACCOUNT_LABELS : WORKSPACE_LABELS;
  return Object.hasOwn(table, target.provider) ? table[target.provider] : target.provider;
}

export function accountLabel(provider: string): string | undefined {
  return Object.hasOwn(ACCOUNT_LABELS, provider) ? ACCOUNT_LABELS[provider] : undefined;
}

const CAPABILITY_PROVIDERS: Record<string, string> = {
  'google-workspace': 'google',
  'google-meet': 'google_meet',
  slack: 'slack',
  'microsoft-teams': 'microsoft_teams',
  zoom: 'zoom',
};

/** The account target a capability is connected through, if any. */
export function capabilityTarget(capabilityId: string): SetupTarget | null {
  return Object.hasOwn(CAPABILITY_PROVIDERS, capabilityId) ? { provider: CAPABILITY_PROVIDERS[capabilityId], kind: 'account' } : null;
}

export function sameTarget(a: SetupTarget | null | undefined, b: SetupTarget | null | undefined): boolean {
  return !!a && !!b && a.provider === b.provider && a.kind === b.kind;
}
