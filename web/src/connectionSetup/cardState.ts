// The setup card without React: what the card remembers of its own (the
// help style, whether the setup started, the action that runs, its error),
// and every text and switch the card shows for a state of the connection.
import { t } from '../i18n';
import type { SetupPresence } from './presence';
import { accountConnected, accountProblem, someoneElse, type AccountStatus, type WorkspaceState, type WorkspaceStatus } from './status';
import { targetLabel, type HelpMode, type SetupTarget } from './targets';

export const STOPPED_RESPONDING = 'The shared setup session stopped responding or is no longer current. Reconnect setup here to continue.';
export const SOMEONE_ELSE = 'Someone else is finishing this connection. They can finish or cancel their setup first.';

export type CardAction = 'continue' | 'cancel' | 'mode';

export interface CardState {
  mode: HelpMode;
  started: boolean;
  /** The action that runs now; one at a time. */
  action: CardAction | null;
  /** How many actions began, so a health check that overlapped one is not acted on. */
  actions: number;
  error: string | null;
  details: string | null;
  /** The shared session was lost: the main button reconnects it. */
  reconnect: boolean;
  /** The record shared while an action reports a pause, over the one the card would share. */
  override: SetupPresence | null;
}

export type CardEvent =
  | { type: 'mode'; mode: HelpMode }
  | { type: 'started' }
  | { type: 'act'; action: CardAction }
  | { type: 'acted' }
  | { type: 'refused'; error: string; details: string | null }
  | { type: 'override'; presence: SetupPresence | null }
  /** The shared session stopped answering. */
  | { type: 'lost' }
  | { type: 'reconnected' };

export function initialCard(restored: { mode: HelpMode; started: boolean } | null): CardState {
  return { mode: restored?.mode ?? 'assist', started: restored?.started ?? false, action: null, actions: 0, error: null, details: null, reconnect: false, override: null };
}

export function cardReducer(state: CardState, event: CardEvent): CardState {
  switch (event.type) {
    case 'mode':
      return state.mode === event.mode ? state : { ...state, mode: event.mode };
    case 'started':
      return state.started ? state : { ...state, started: true };
    case 'act':
      return { ...state, action: event.action, actions: state.actions + 1, error: null, details: null };
    case 'acted':
      return { ...state, action: null, override: null };
    case 'refused':
      return { ...state, error: event.error, details: event.details };
    case 'override':
      return state.override === event.presence ? state : { ...state, override: event.presence };
    case 'lost':
      return { ...state, reconnect: true, error: STOPPED_RESPONDING };
    case 'reconnected':
      return state.reconnect ? { ...state, reconnect: false } : state;
  }
}

/** Where the connection stands, as the card has read it. */
export interface ConnectionView {
  target: SetupTarget;
  /** The agent's shown name. */
  name: string;
  card: CardState;
  ready: boolean;
  /** The agent is working on its turn. */
  working: boolean;
  paused: boolean;
  pausing: boolean;
  controlling: boolean;
  screenConnected: boolean;
  account: AccountStatus | null;
  accountFailed: boolean;
  workspace: WorkspaceStatus | null;
  workspaceFailed: boolean;
}

export interface CardTexts {
  title: string;
  connected: boolean;
  /** Another person's attempt runs on this connection. */
  otherAttempt: boolean;
  status: string;
  paragraph: string;
  /** The main button. */
  main: string;
  alert: string | null;
  /** The card asks the user for something (styled apart from a plain result). */
  needsUser: boolean;
  /** The actions that change the setup are closed. */
  disabled: boolean;
}

function statusText(v: ConnectionView, connected: boolean): string {
  const { card, name } = v;
  const { started, action } = card;
  if (action === 'cancel') return 'Canceling setup…';
  if (action === 'mode') return 'Changing how we work together…';
  if (v.pausing) return t('setup.pausing');
  if (action === 'continue') return 'Preparing your shared screen…';
  if (connected) return 'Connected and verified';
  if (v.controlling) return 'You’re in control';
  if (started && v.paused) return t('setup.pausedContinue');
  if (started && !v.screenConnected) return v.working ? 'Preparing your shared screen…' : 'The shared screen isn’t connected yet';
  if (started && v.working) return t('setup.workingNext', { name });
  if (started) return t('setup.waitingNext');
  if (v.target.kind === 'account') return 'Let’s connect this together';
  if (v.workspaceFailed) return 'Workspace connection status is unavailable';
  return v.workspace?.label ?? 'Checking workspace configuration…';
}

function paragraphText(v: ConnectionView, connected: boolean): string {
  const { name } = v;
  if (connected) return v.account?.account_email || v.account?.account_label || 'Your connection is ready to use.';
  if (v.target.kind === 'workspace' && v.workspace && !v.controlling) return v.workspace.detail;
  if (v.card.started && v.controlling) return t('setup.controlHint', { name });
  if (v.card.started) return 'Stay in this conversation. We’ll work through the next step on the shared screen.';
  return `${name} can walk through setup with you. You’ll handle sign-in and any private details.`;
}

export function cardTexts(v: ConnectionView): CardTexts {
  const label = targetLabel(v.target);
  const account = v.target.kind === 'account';
  const connected = account && accountConnected(v.account);
  const otherAttempt = account && someoneElse(v.account);
  const problem = account ? accountProblem(v.account) : null;
  const { card } = v;
  const main = card.reconnect
    ? 'Reconnect setup'
    : connected
      ? 'Check connection together'
      : card.started && v.paused
        ? t('setup.continue')
        : card.started
          ? 'Ask for next step'
          : `Connect ${label}`;
  const alert = card.error ?? (otherAttempt ? SOMEONE_ELSE : v.accountFailed ? 'Connection status is unavailable. Check again before continuing.' : problem);
  return {
    title: `${connected ? `${label} is connected` : `Connect ${label}`}${connected ? ' ✓' : ''}`,
    connected,
    otherAttempt,
    status: statusText(v, connected),
    paragraph: paragraphText(v, connected),
    main,
    alert,
    needsUser: !connected && (!!card.error || !!problem),
    disabled: !v.ready || card.action !== null || v.pausing || otherAttempt,
  };
}

export interface SetupRequest {
  target: SetupTarget;
  /** The setup ran before: the agent picks up where it was. */
  again: boolean;
  /** The account is connected already: the agent only checks it. */
  active: boolean;
  /** The shared screen is not there yet and sign-in must wait for it. */
  waitForScreen: boolean;
  /** The workspace connection's state, for a workspace setup. */
  workspace?: WorkspaceState;
}

/** What the card asks the agent for when the user continues the setup. */
export function setupRequestText({ target, again, active, waitForScreen, workspace }: SetupRequest): string {
  const label = targetLabel(target);
  const help = again ? 'Continue helping' : 'Help';
  if (target.kind === 'account' && active) return `Check that ${label} is connected.`;
  if (target.kind === 'account')
    return (
      `${help} me connect ${label}.` +
      (waitForScreen ? ' Prepare the setup screen first, and wait for it to connect before guiding sign-in.' : again ? ' Continue from the page that is already open.' : '')
    );
  const next =
    workspace === 'configured' || workspace === 'verified'
      ? 'Review the existing configuration and the next access or verification step with me.'
      : workspace === 'error'
        ? 'Help me resolve the saved connection’s error.'
        : again
          ? 'Continue from the page that is already open; do not reopen it.'
          : 'Work through the next setup step with me.';
  return `${help} me configure ${label}${target.provider === 'google' ? '’s OAuth app' : ''} for this workspace. ${next}`;
}
