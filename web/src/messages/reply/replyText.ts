// The words of a reply's parts: engine and partner lines, receipts, error
// sentences, provider-error recovery, progress and consultations.
import { failureWords, t, updateAge } from '../../i18n';

type Obj = Record<string, unknown>;

const obj = (v: unknown): Obj => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const blank = (v: unknown): boolean => str(v).trim() === '';
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

const FRAMEWORKS: Record<string, string> = { claude: 'Claude', codex: 'Codex', gemini: 'Antigravity', mistral: 'Mistral Vibe', open: 'Corvane' };

export function frameworkLabel(framework: string): string {
  if (Object.hasOwn(FRAMEWORKS, framework)) return FRAMEWORKS[framework];
  return framework ? framework.charAt(0).toUpperCase() + framework.slice(1) : '';
}

const PRIVATE = ['private/', 'local/', 'endpoint/'];
export function privateModel(engine: unknown): boolean {
  const e = obj(engine);
  return [str(e.model_ref), str(e.model)].some((m) => PRIVATE.some((p) => m.startsWith(p)));
}

export function modelLabel(engine: unknown): string {
  const e = obj(engine);
  if (!blank(e.label)) return str(e.label);
  if (privateModel(e)) return t('details.privateModel');
  return str(e.model);
}

/** "Claude · Opus", without empty halves. */
export function engineLine(engine: unknown): string {
  return [frameworkLabel(str(obj(engine).framework)), modelLabel(engine)].filter((s) => s !== '').join(' · ');
}

export function engineTooltip(engine: unknown): string {
  const e = obj(engine);
  const parts: string[] = [];
  if (!privateModel(e)) {
    const model = str(e.model) || str(e.model_ref) || engineLine(e);
    if (model) parts.push(model);
  }
  if (!blank(e.model_ref) && str(e.model_ref) !== str(e.model) && !privateModel(e)) parts.push(str(e.model_ref));
  if (!blank(e.provider)) parts.push(`provider: ${str(e.provider)}`);
  if (!blank(e.runtime_role)) parts.push(`role: ${str(e.runtime_role)}`);
  if (!blank(e.placement_generation)) parts.push(`placement generation: ${str(e.placement_generation)}`);
  if (!blank(e.software_revision)) parts.push(`software: ${str(e.software_revision)}`);
  return parts.join(' · ');
}

export function ownerVisible(engine: unknown): boolean {
  return str(obj(engine).trust_class) === 'owner-visible';
}

export function partnerBadge(engine: unknown): { text: string; explanation: string } {
  const partner = str(obj(engine).provider_label).trim();
  return partner
    ? { text: t('partner.computer', { partner }), explanation: t('partner.explanation', { partner }) }
    : { text: t('partner.computerUnnamed'), explanation: t('partner.explanationUnnamed') };
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return t('receipt.ms', { n: Math.max(0, Math.round(ms)) });
  const s = ms / 1000;
  return t('receipt.s', { n: s < 10 ? s.toFixed(1) : String(Math.round(s)) });
}

export interface ReceiptView {
  headline: string;
  lines: string[];
}

export function receiptView(receipt: unknown): ReceiptView | null {
  const r = obj(receipt);
  if (Object.keys(r).length === 0) return null;
  const first = num(obj(r.coordinator_offsets_ms).first_text) ?? num(obj(r.agent_offsets_ms).first_text);
  const total = num(r.total_ms);
  const acq = str(r.runtime_acquisition);
  const runtime = t(acq === 'held' ? 'receipt.warmRuntime' : acq === 'cold' ? 'receipt.coldRuntime' : 'receipt.runtimeUnknown');
  const shown = first ?? total;
  const lines: string[] = [];
  if (first !== null) lines.push(t('receipt.firstText', { duration: formatDuration(first) }));
  if (total !== null) lines.push(t('receipt.completed', { duration: formatDuration(total) }));
  lines.push(t('receipt.turn', { shape: str(r.interaction_shape) || t('receipt.turnUnknown') }));
  const profile = str(obj(r.runtime_profile).profile_id);
  if (profile) lines.push(t('receipt.profile', { profile }));
  return { headline: shown === null ? runtime : t('receipt.answeredIn', { duration: formatDuration(shown), runtime }), lines };
}

/**
 * The sentence of a failed reply and its optional detail. A native text
 * without a catalogue entry is put in words; its raw form is the detail.
 */
export function errorSentence(text: string, errorCode?: string | null): { sentence: string; detail: string | null } {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  const key = errorCode ? `error.${errorCode}` : '';
  if (key && t(key) !== key) return { sentence: t(key), detail: collapsed || null };
  if (!collapsed) return { sentence: t('error.generic'), detail: null };
  const words = failureWords(collapsed);
  return { sentence: words.sentence, detail: words.details };
}

export interface ProviderErrorView {
  kind: 'billing' | 'recovery';
  title: string;
  text: string;
  saved?: string;
  buttons: Array<{ label: string; path: string; consoleLabel: string }>;
  requestRef: string | null;
  retry: { offered: boolean; wait: number };
}

/** What the provider-error card shows at `nowSeconds`. */
export function providerErrorView(info: unknown, nowSeconds: number): ProviderErrorView {
  const p = obj(info);
  const uncertain = p.tool_effect_may_have_occurred === true || str(p.spend_ambiguity) === 'possible';
  const offered = p.retryable === true && !uncertain;
  const at = num(p.retry_allowed_at);
  const wait = at === null ? 0 : Math.max(0, Math.ceil(at - nowSeconds));
  const action = str(p.action);
  const status = num(p.http_status);
  const ref = blank(p.request_ref) ? null : str(p.request_ref);
  if (status === 402 && (action === 'add_credits' || action === 'review_billing')) {
    const review = action === 'review_billing';
    const buttons = [{ label: 'Open billing', path: '/settings?section=billing', consoleLabel: 'Billing' }];
    if (!review) buttons.push({ label: 'Use a free model on your computer', path: '/models/deployments/local', consoleLabel: 'Add a model' });
    return {
      kind: 'billing',
      title: review ? 'Paid work is paused' : 'More credits needed',
      text: review
        ? str(p.type) === 'payment_pending'
          ? 'Your credit purchase is awaiting payment confirmation. Continue after the credits arrive.'
          : 'Corvane is verifying outstanding provider charges. Buying more credits does not resolve this check.'
        : 'Add credits, or choose another way to think: your ChatGPT plan, a free model on your computer, or your own key.',
      saved: 'Your completed work is saved. Continue this conversation when ready; completed actions will not be automatically replayed.',
      buttons,
      requestRef: ref,
      retry: { offered: false, wait },
    };
  }
  const text = uncertain
    ? 'Some steps may already be complete. Ask the Agent to check its progress before continuing.'
    : offered && wait === 0
      ? 'This step can be retried. Any earlier work remains in the conversation.'
      : offered
        ? `Try again in ${wait}s.`
        : 'Ask the Agent to check its progress before continuing.';
  return {
    kind: 'recovery',
    title: status === 429 ? 'The AI service is busy' : 'The AI service couldn’t finish',
    text,
    buttons: [],
    requestRef: ref,
    retry: { offered, wait },
  };
}

export function hasRetryTime(info: unknown): boolean {
  return num(obj(info).retry_allowed_at) !== null;
}

export interface ProgressView {
  summary: string;
  next: string | null;
  updated: string;
  workstreams: string[];
}

export function progressView(progress: unknown): ProgressView | null {
  const p = obj(progress);
  if (str(p.channel) !== 'semantic' || blank(p.summary)) return null;
  const summary = str(p.summary);
  const next = str(p.next_action);
  if (str(p.phase_id) === 'working' && next === 'Working on the requested task.') return null;
  return {
    summary,
    next: next && next !== summary ? t('progress.next', { action: next }) : null,
    updated: updateAge(num(p.created_at)),
    workstreams: Array.isArray(p.workstreams) ? p.workstreams.filter((w): w is string => typeof w === 'string') : [],
  };
}

export function activitySummary(steps: readonly string[], consultations: number, live: boolean): { text: string; steps: string[] } | null {
  const kept = steps.map((s) => s.trim()).filter((s) => s !== '');
  if (kept.length === 0 && consultations === 0) return null;
  const parts: string[] = [];
  if (kept.length) parts.push(t('activity.steps', { count: kept.length }));
  if (consultations) parts.push(t('activity.consultations', { count: consultations }));
  const summary = parts.join(t('activity.join'));
  return { text: live ? t('activity.working', { summary }) : summary, steps: kept };
}

export interface ConsultLike {
  from: string;
  to: string;
  startedAt: number;
  endedAt: number | null;
  done: boolean;
}

export function consultHeadline(c: ConsultLike, final: boolean, nowMs: number, label: (name: string) => string = (n) => n): { summary: string; side: string; running: boolean } {
  const from = label(c.from);
  const to = label(c.to);
  const seconds = Math.round(((c.endedAt ?? nowMs) - c.startedAt) / 1000);
  if (c.done) return { summary: `${from} checked with ${to}`, side: `consulted · ${seconds}s`, running: false };
  if (final) return { summary: `${from} asked ${to}`, side: 'Result not confirmed', running: false };
  return { summary: `${from} is checking with ${to}`, side: `consulting… ${seconds}s`, running: true };
}

/** A recall timestamp in milliseconds: above 10^12 it already is, else seconds. */
export function recallMs(ts: unknown): number | null {
  const n = num(ts);
  if (n === null) return null;
  return n > 1e12 ? n : n * 1000;
}

export interface PanelCardView {
  title: string;
  description: string;
  button: string;
}

export function panelCardView(card: unknown): PanelCardView {
  const c = obj(card);
  const note = str(c.note);
  let view: PanelCardView;
  if (c.action === 'desktop')
    view = { title: str(c.window_title) || 'Look over my shoulder', description: 'Open the shared view. Taking control is a separate action.', button: 'View screen' };
  else if (c.action === 'app') view = { title: 'Shared app', description: 'Shared with you in this conversation.', button: 'Open app' };
  else view = { title: 'Shared files', description: 'Shared with you in this conversation.', button: 'View files' };
  if (note) view.description = note;
  return view;
}

export interface Invite {
  action: string;
  windowId?: number | string | null;
  windowTitle?: string | null;
  slug?: string | null;
  note?: string | null;
}

export function inviteText(agentLabel: string, invite: Invite): string {
  let what: string;
  if (invite.action === 'desktop') what = invite.windowId != null && invite.windowId !== '' && invite.windowTitle ? `window “${invite.windowTitle}”` : 'their desktop';
  else if (invite.action === 'app') what = `the app “${invite.slug || '?'}”`;
  else what = 'their files';
  return `${agentLabel} wants to show you ${what}${invite.note ? ` — ${invite.note}` : ''}`;
}

/** Whether a message's state counts as a stopped reply. */
export function stoppedState(state: unknown): boolean {
  return ['canceled', 'cancelled', 'aborted', 'stopped'].includes(str(state));
}

/** A stopped reply whose whole text is the tool runner's cancellation notice. */
export function mcpCancelNotice(text: string): boolean {
  return /^failure in mcp tool execution:\s*context cancel(?:ed|led)[.!]?$/i.test(text.trim());
}
