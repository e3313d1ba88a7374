// The conversation turn that drives one connection setup: where the
// connection stands, the steps on the agent's shared screen, and every change
// of hands carried through a pause of the agent first.
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { t } from '../i18n';
import type { CardHandle, SetupController, ViewerState } from './controller';
import { lastPresenceFailure, sendFlowPresence, setSetupPresence, type SetupPresence } from './presence';
import { readStoredSetup, removeStoredSetup, writeStoredSetup } from './storage';
import {
  accountConnected,
  accountProblem,
  attemptRuns,
  connectPath,
  continuePath,
  readAccountStatus,
  readWorkspaceStatus,
  request,
  settingsPath,
  setupStatusPath,
  setupSteps,
  someoneElse,
  StatusError,
  type AccountStatus,
  type WorkspaceStatus,
} from './status';
import { HELP_MODES, modeLabel, sameTarget, targetLabel, type HelpMode, type SetupTarget } from './targets';

export const POLL_MS = 3_000;
export const WATCHDOG_MS = 3_000;
export const WATCHDOG_ABANDON_MS = 6_000;
export const SCREEN_WAIT_MS = 10_000;
export const SETUP_CARD_PREFIX = 'Setup card: ';

export const STOPPED_RESPONDING =
  'The shared setup session stopped responding or is no longer current. Reconnect setup here to continue.';
const CONNECTION_CHANGED = 'The conversation connection changed. Reconnect setup here to continue.';
const NOT_CONNECTED = 'Reconnect to this conversation before continuing setup.';
const UNEXPECTED = 'The connection couldn’t complete this step. Setup is paused; try again.';
const SOMEONE_ELSE = 'Someone else is finishing this connection. They can finish or cancel their setup first.';

export interface SetupCardProps {
  controller: SetupController;
  agentName: string;
  shownName: string;
  contextId: string | null;
  target: SetupTarget;
  ready: boolean;
  working: boolean;
  screenVisible: boolean;
  platform: string;
  showScreen(): void;
  send(text: string): Promise<unknown> | void;
  /** Opens a web-console path in the user's browser. */
  openConsole?(path: string): void;
}

class Refusal extends Error {}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function withTimeout<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('setup status timed out')), ms);
    p.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}

export function SetupCard(props: SetupCardProps) {
  const { controller, agentName, shownName: name, contextId, target } = props;
  const label = targetLabel(target);
  const stored = readStoredSetup(controller.storageKey);
  const restored = stored && sameTarget(stored, target) ? stored : null;
  const [mode, setMode] = useState<HelpMode>(restored?.mode ?? 'assist');
  const [started, setStarted] = useState(restored?.started ?? false);
  const [action, setAction] = useState<null | 'continue' | 'cancel' | 'mode'>(null);
  const [error, setError] = useState<string | null>(null);
  const [details, setDetails] = useState<string | null>(null);
  const [reconnect, setReconnect] = useState(false);
  const [override, setOverride] = useState<SetupPresence | null>(null);
  const [account, setAccount] = useState<AccountStatus | null>(null);
  const [accountFailed, setAccountFailed] = useState(false);
  const [workspace, setWorkspace] = useState<WorkspaceStatus | null>(null);
  const [workspaceFailed, setWorkspaceFailed] = useState(false);
  const [firstRead, setFirstRead] = useState(false);

  const live = useRef(props);
  live.current = props;
  const exists = useRef(true);
  const generation = useRef(0);
  const actionRef = useRef<typeof action>(null);
  actionRef.current = action;
  const viewerRef = useRef<ViewerState>(controller.viewer);
  viewerRef.current = controller.viewer;
  const counter = useRef(0);
  const autoStarted = useRef(false);

  useEffect(() => {
    exists.current = true;
    return () => {
      exists.current = false;
    };
  }, []);
  useEffect(() => {
    generation.current++;
  }, [props.ready]);

  const paused = controller.paused;
  const controlling = controller.controlling;
  const connected = target.kind === 'account' && accountConnected(account);
  const otherAttempt = target.kind === 'account' && someoneElse(account);

  const record = useCallback(
    (over?: Partial<SetupPresence>): SetupPresence => ({
      provider: target.provider,
      kind: target.kind,
      mode,
      paused,
      window_id: controller.viewer.window_id,
      screen_connected: controller.viewer.screen_connected,
      human_controlling: paused && controlling && controller.viewer.human_controlling,
      interaction_seq: controller.viewer.interaction_seq,
      ...over,
    }),
    [target, mode, paused, controlling, controller.viewer],
  );

  // The shared record follows the card; it is cleared when the card goes away.
  useEffect(() => {
    setSetupPresence(agentName, contextId, override ?? record());
  }, [agentName, contextId, override, record]);
  useEffect(() => () => setSetupPresence(agentName, contextId, null), [agentName, contextId]);

  useEffect(() => {
    writeStoredSetup(controller.storageKey, { ...target, mode, started });
  }, [controller.storageKey, target, mode, started]);

  const readStatus = useCallback(async () => {
    if (target.kind === 'account') {
      try {
        const s = await readAccountStatus(agentName, target.provider);
        if (!exists.current) return;
        setAccount(s);
        setAccountFailed(false);
      } catch {
        if (exists.current) setAccountFailed(true);
      }
    } else {
      try {
        const s = await readWorkspaceStatus(target.provider);
        if (!exists.current) return;
        setWorkspace(s);
        setWorkspaceFailed(false);
      } catch {
        if (!exists.current) return;
        setWorkspace(null);
        setWorkspaceFailed(true);
      }
    }
    if (exists.current) setFirstRead(true);
  }, [agentName, target]);

  useEffect(() => {
    void readStatus();
    const timer = setInterval(() => void readStatus(), POLL_MS);
    return () => clearInterval(timer);
  }, [readStatus]);

  const reportPause = useCallback(
    async (flag: boolean): Promise<boolean> => {
      const r = record({ paused: flag, human_controlling: false });
      setOverride(r);
      setSetupPresence(agentName, contextId, r);
      const ok = await sendFlowPresence({ agent: agentName, contextId, view: 'desktop', platform: live.current.platform });
      return ok && exists.current;
    },
    [agentName, contextId, record],
  );

  const pauseCard = useCallback(
    async (withReconnect: boolean) => {
      controller.card.setPaused(true);
      await reportPause(true);
      setOverride(null);
      if (withReconnect && exists.current) {
        setReconnect(true);
        setError(STOPPED_RESPONDING);
      }
    },
    [controller.card, reportPause],
  );

  // Watchdog: a running setup whose shared session stops answering pauses.
  const checking = useRef(false);
  useEffect(() => {
    if (!contextId || !started || paused || controller.pausing) return;
    if (!props.ready) {
      void pauseCard(true);
      return;
    }
    const timer = setInterval(async () => {
      if (actionRef.current || checking.current) return;
      checking.current = true;
      const before = counter.current;
      let healthy = false;
      let failed: boolean;
      try {
        const s = (await withTimeout(request(setupStatusPath(agentName, contextId)), WATCHDOG_ABANDON_MS)) as Record<
          string,
          unknown
        >;
        failed = !s || s.available !== true;
        healthy =
          !failed &&
          s.paused === false &&
          s.provider === target.provider &&
          s.kind === target.kind &&
          s.mode === mode &&
          s.human_controlling === false;
      } catch {
        failed = true;
      } finally {
        checking.current = false;
      }
      if (!healthy && exists.current && counter.current === before && !actionRef.current) await pauseCard(failed);
    }, WATCHDOG_MS);
    return () => clearInterval(timer);
  }, [contextId, started, paused, controller.pausing, props.ready, agentName, target, mode, pauseCard]);

  const runAction = useCallback(
    async (kind: 'continue' | 'cancel' | 'mode', steps: (check: () => void) => Promise<void>) => {
      if (actionRef.current || controller.pausing) return;
      counter.current++;
      const gen = generation.current;
      actionRef.current = kind;
      setAction(kind);
      controller.card.setBusy(true);
      setError(null);
      setDetails(null);
      const check = () => {
        if (!live.current.ready || !live.current.contextId) throw new Refusal(NOT_CONNECTED);
        if (!exists.current || generation.current !== gen) throw new Refusal(CONNECTION_CHANGED);
      };
      try {
        check();
        await steps(check);
      } catch (e) {
        if (exists.current) {
          controller.card.setPaused(true);
          await reportPause(true);
          if (e instanceof Refusal) {
            setError(e.message);
            if (e.message.startsWith('The shared session')) setDetails(lastPresenceFailure());
          } else {
            setError(UNEXPECTED);
            setDetails(errorText(e));
          }
        }
      } finally {
        actionRef.current = null;
        if (exists.current) {
          setOverride(null);
          setAction(null);
        }
        controller.card.setBusy(false);
      }
    },
    [controller.card, controller.pausing, reportPause],
  );

  const pauseOrRefuse = useCallback(
    async (check: () => void, text: string) => {
      if (!(await controller.card.pause())) throw new Refusal(text);
      check();
    },
    [controller.card],
  );

  const continueSetup = useCallback(() => {
    void runAction('continue', async (check) => {
      await pauseOrRefuse(check, `${name} hasn’t confirmed a pause yet. Try again in a moment.`);
      let acc: AccountStatus | null = null;
      let ws: WorkspaceStatus | null = null;
      if (target.kind === 'account') {
        try {
          acc = await readAccountStatus(agentName, target.provider);
        } catch {
          throw new Refusal('I couldn’t check this connection. Try checking again.');
        }
        if (!acc) throw new Refusal('Connection status is unavailable. Try checking again.');
        if (someoneElse(acc)) throw new Refusal(SOMEONE_ELSE);
        setAccount(acc);
      } else {
        try {
          ws = await readWorkspaceStatus(target.provider);
        } catch {
          throw new Refusal(
            'I couldn’t read the workspace connection status. An Owner or Admin can check Connection settings, then try again.',
          );
        }
        setWorkspace(ws);
      }
      check();
      if (!(await reportPause(true))) throw new Refusal('The shared session couldn’t reconnect. Try again.');
      check();
      const active = accountConnected(acc);
      if (target.kind === 'account' && !active) {
        const attempt = attemptRuns(acc) ? acc?.attempt_id : undefined;
        if (attemptRuns(acc)) await request(continuePath(agentName, target.provider), 'POST', { chat_handoff: true, ...(attempt ? { attempt_id: attempt } : {}) });
        else await request(connectPath(agentName, target.provider, 'connect'), 'POST', { chat_handoff: true });
      } else if (target.kind === 'workspace') {
        await request(`/me/connections/${target.provider}/guide`, 'POST', { agent_name: agentName, chat_handoff: true });
      }
      check();
      live.current.showScreen();
      const googleSignIn = target.kind === 'account' && target.provider === 'google' && !active;
      if (!googleSignIn) {
        const until = Date.now() + SCREEN_WAIT_MS;
        while (!viewerRef.current.screen_connected) {
          if (Date.now() >= until) throw new Refusal('The shared screen isn’t connected yet. Open it, then continue setup.');
          await sleep(100);
          check();
        }
      }
      controller.card.setPaused(false);
      if (!(await reportPause(false))) throw new Refusal('The shared session couldn’t resume. Your setup is still paused.');
      check();
      setReconnect(false);
      const again = started;
      setStarted(true);
      const help = again ? 'Continue helping' : 'Help';
      let text: string;
      if (target.kind === 'account' && active) text = `Check that ${label} is connected.`;
      else if (target.kind === 'account')
        text =
          `${help} me connect ${label}.` +
          (googleSignIn && !viewerRef.current.screen_connected
            ? ' Prepare the setup screen first, and wait for it to connect before guiding sign-in.'
            : again
              ? ' Continue from the page that is already open.'
              : '');
      else {
        const st = ws?.state;
        const next =
          st === 'configured' || st === 'verified'
            ? 'Review the existing configuration and the next access or verification step with me.'
            : st === 'error'
              ? 'Help me resolve the saved connection’s error.'
              : again
                ? 'Continue from the page that is already open; do not reopen it.'
                : 'Work through the next setup step with me.';
        text = `${help} me configure ${label}${target.provider === 'google' ? '’s OAuth app' : ''} for this workspace. ${next}`;
      }
      await live.current.send(SETUP_CARD_PREFIX + text);
      void readStatus();
    });
  }, [runAction, pauseOrRefuse, controller.card, target, agentName, name, label, started, readStatus, reportPause]);

  const cancelSetup = useCallback(() => {
    void runAction('cancel', async (check) => {
      await pauseOrRefuse(check, 'The Agent has not stopped yet. Try pausing again before canceling setup.');
      let wasActive = false;
      if (target.kind === 'account') {
        let acc: AccountStatus | null;
        try {
          acc = await readAccountStatus(agentName, target.provider);
        } catch {
          throw new Refusal('I couldn’t check this connection. Try checking again.');
        }
        if (!acc) throw new Refusal('Connection status is unavailable. Try checking again.');
        wasActive = accountConnected(acc);
        if (attemptRuns(acc) && acc.attempt_id)
          await request(connectPath(agentName, target.provider, 'cancel'), 'POST', { attempt_id: acc.attempt_id });
        check();
      }
      setSetupPresence(agentName, contextId, null);
      await sendFlowPresence({ agent: agentName, contextId, view: 'chat', platform: live.current.platform });
      removeStoredSetup(controller.storageKey);
      if (exists.current) controller.card.close(wasActive ? 'finished' : 'cancelled');
    });
  }, [runAction, pauseOrRefuse, controller.card, target, agentName, contextId, controller.storageKey]);

  const changeMode = (next: HelpMode) => {
    if (next === mode) return;
    void runAction('mode', async (check) => {
      await pauseOrRefuse(check, 'The pause hasn’t been confirmed. Try again before changing the help style.');
      setMode(next);
    });
  };

  const connectGoogleAccount = () => {
    void runAction('continue', async (check) => {
      await pauseOrRefuse(check, `${name} hasn’t confirmed a pause yet. Try again in a moment.`);
      const ws = await readWorkspaceStatus('google');
      if (ws.state !== 'configured')
        throw new Refusal('The Google app is not ready for account sign-in. Finish its configuration first.');
      if (!(await reportPause(true))) throw new Refusal('The shared session couldn’t reconnect. Try again.');
      controller.card.accountSetup(mode);
    });
  };

  // The controller reaches the card's actions through this handle.
  useEffect(() => {
    const handle: CardHandle = {
      isBusy: () => actionRef.current !== null,
      continueSetup,
      cancelSetup,
      prepareMessage: () => actionRef.current === null && !controller.pausing,
    };
    controller.card.register(handle);
    return () => controller.card.register(null);
  }, [controller.card, controller.pausing, continueSetup, cancelSetup]);

  useEffect(() => {
    if (controller.autoStart && props.ready && firstRead && !autoStarted.current) {
      autoStarted.current = true;
      continueSetup();
    }
  }, [controller.autoStart, props.ready, firstRead, continueSetup]);

  const problem = target.kind === 'account' ? accountProblem(account) : null;
  const screen = controller.viewer.screen_connected;
  const status =
    action === 'cancel'
      ? 'Canceling setup…'
      : action === 'mode'
        ? 'Changing how we work together…'
        : controller.pausing
          ? t('setup.pausing')
          : action === 'continue'
            ? 'Preparing your shared screen…'
            : connected
              ? 'Connected and verified'
              : controlling
                ? 'You’re in control'
                : started && paused
                  ? t('setup.pausedContinue')
                  : started && !screen
                    ? props.working
                      ? 'Preparing your shared screen…'
                      : 'The shared screen isn’t connected yet'
                    : started && props.working
                      ? t('setup.workingNext', { name })
                      : started
                        ? t('setup.waitingNext')
                        : target.kind === 'account'
                          ? started
                            ? 'Account setup still needs a step'
                            : 'Let’s connect this together'
                          : workspaceFailed
                            ? 'Workspace connection status is unavailable'
                            : (workspace?.label ?? 'Checking workspace configuration…');
  const steps = setupSteps(target, name, account, workspace);
  const paragraph = connected
    ? account?.account_email || account?.account_label || 'Your connection is ready to use.'
    : target.kind === 'workspace' && workspace && !controlling
      ? workspace.detail
      : started && controlling
        ? t('setup.controlHint', { name })
        : started
          ? 'Stay in this conversation. We’ll work through the next step on the shared screen.'
          : `${name} can walk through setup with you. You’ll handle sign-in and any private details.`;
  const disabled = !props.ready || action !== null || controller.pausing || otherAttempt;
  const main = reconnect
    ? 'Reconnect setup'
    : connected
      ? 'Check connection together'
      : started && paused
        ? t('setup.continue')
        : started
          ? 'Ask for next step'
          : `Connect ${label}`;
  const alert =
    error ??
    (otherAttempt
      ? SOMEONE_ELSE
      : accountFailed
        ? 'Connection status is unavailable. Check again before continuing.'
        : problem);
  const needsUser = !connected && (!!error || !!problem);

  return (
    <div
      id="connection-setup"
      data-style={needsUser ? 'needs-user' : 'result'}
      className="rounded-xl border border-border bg-card p-4 text-sm"
    >
      <h3 className="font-semibold">{connected ? `${label} is connected` : `Connect ${label}`}{connected ? ' ✓' : ''}</h3>
      <p role="status" aria-live="polite">
        {status}
      </p>
      {!connected && (
        <ol aria-label="Setup steps">
          {steps.labels.map((l, i) => (
            <li key={l} aria-current={i === steps.active ? 'step' : undefined} data-done={i < steps.active || undefined}>
              {i < steps.active ? '✓ ' : ''}
              {l}
            </li>
          ))}
        </ol>
      )}
      <p>{paragraph}</p>
      <div className="flex flex-wrap gap-2">
        {(paused || !props.working) && (
          <Button size="sm" disabled={disabled || (!firstRead && main === `Connect ${label}`)} onClick={continueSetup}>
            {main}
          </Button>
        )}
        {target.kind === 'workspace' && target.provider === 'google' && workspace?.state === 'configured' && (paused || !props.working) && (
          <Button size="sm" variant="secondary" disabled={disabled} onClick={connectGoogleAccount}>
            Connect Google account
          </Button>
        )}
        {started && !paused && (
          <Button size="sm" variant="secondary" disabled={disabled} onClick={() => void controller.card.pause()}>
            {t('setup.pause')}
          </Button>
        )}
        {started && (
          <Button size="sm" variant="secondary" disabled={disabled || controlling} onClick={() => void controller.takeControl()}>
            {controlling ? 'You have control' : 'Take control'}
          </Button>
        )}
        {!props.screenVisible && (
          <Button size="sm" variant="ghost" disabled={otherAttempt} onClick={props.showScreen}>
            Show screen
          </Button>
        )}
      </div>
      {alert && <p role="alert">{alert}</p>}
      {!error && workspaceFailed && (
        <p role="alert">An Owner or Admin can check Connection settings to resolve the unavailable workspace status.</p>
      )}
      {details && (
        <details>
          <summary>Technical details</summary>
          <pre>{details}</pre>
        </details>
      )}
      <p>Pause keeps setup for later. Cancel ends setup and keeps your conversation.</p>
      <footer className="flex flex-wrap items-center gap-2">
        <details>
          <summary>{modeLabel(mode)}</summary>
          <div role="group" aria-label="How much help would you like?">
            {HELP_MODES.map((m) => (
              <button key={m.mode} type="button" aria-pressed={m.mode === mode} disabled={disabled} onClick={() => changeMode(m.mode)}>
                <span>{m.label}</span> <span>{m.detail}</span>
              </button>
            ))}
          </div>
        </details>
        <Button size="sm" variant="ghost" onClick={() => void readStatus()}>
          Check connection
        </Button>
        <Button size="sm" variant="ghost" onClick={() => props.openConsole?.(settingsPath(agentName, target))}>
          Connection settings ↗
        </Button>
        <Button size="sm" variant="ghost" disabled={disabled} onClick={cancelSetup}>
          {connected ? 'Finish setup' : t('setup.cancel')}
        </Button>
      </footer>
    </div>
  );
}

export { StatusError };
