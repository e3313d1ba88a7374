// The conversation turn that drives one connection setup: where the
// connection stands, the steps on the agent's shared screen, and every change
// of hands carried through a pause of the agent first.
import { errorText } from '../bridge';
import { useCallback, useEffect, useRef } from 'react';

import { useStoreReducer } from '../lib/snapshotStore';
import { useMounted } from '../lib/timers';
import { useLatest } from '../lib/useLatest';
import { cardReducer, cardTexts, initialCard, setupRequestText, SOMEONE_ELSE, type CardAction, type CardState } from './cardState';
import type { CardHandle, SetupController } from './controller';
import { lastPresenceFailure, sendFlowPresence, setSetupPresence, type SetupPresence } from './presence';
import { SetupButtons, SetupFooter, SetupSteps } from './SetupCardParts';
import { readStoredSetup, removeStoredSetup, writeStoredSetup } from './storage';
import {
  accountConnected,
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
import { sameTarget, targetLabel, type HelpMode, type SetupTarget } from './targets';
import { useSetupStatus } from './useSetupStatus';
import { NO_WEBRTC_STATUS, webRtcAvailable } from '../desktop/roomPort';

export { POLL_MS } from './useSetupStatus';
export { STOPPED_RESPONDING } from './cardState';
export const WATCHDOG_MS = 3_000;
export const WATCHDOG_ABANDON_MS = 6_000;
export const SCREEN_WAIT_MS = 10_000;
export const SETUP_CARD_PREFIX = 'Setup card: ';

const CONNECTION_CHANGED = 'The conversation connection changed. Reconnect setup here to continue.';
const NOT_CONNECTED = 'Reconnect to this conversation before continuing setup.';
const UNEXPECTED = 'The connection couldn’t complete this step. Setup is paused; try again.';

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

interface WatchdogInput {
  agentName: string;
  contextId: string | null;
  target: SetupTarget;
  mode: HelpMode;
  started: boolean;
  paused: boolean;
  pausing: boolean;
  ready: boolean;
  /** The card as it is now: its action and how many began. */
  card(): CardState;
  alive(): boolean;
  pauseCard(withReconnect: boolean): Promise<void>;
}

/** A running setup whose shared session stops answering, or whose conversation is gone, pauses. */
function useSetupWatchdog({ agentName, contextId, target, mode, started, paused, pausing, ready, card, alive, pauseCard }: WatchdogInput): void {
  const checking = useRef(false);
  useEffect(() => {
    if (!contextId || !started || paused || pausing) return;
    if (!ready) {
      void pauseCard(true);
      return;
    }
    const timer = setInterval(async () => {
      if (card().action || checking.current) return;
      checking.current = true;
      const before = card().actions;
      let healthy = false;
      let failed: boolean;
      try {
        const s = (await withTimeout(request(setupStatusPath(agentName, contextId)), WATCHDOG_ABANDON_MS)) as Record<string, unknown>;
        failed = !s || s.available !== true;
        healthy = !failed && s.paused === false && s.provider === target.provider && s.kind === target.kind && s.mode === mode && s.human_controlling === false;
      } catch {
        failed = true;
      } finally {
        checking.current = false;
      }
      if (!healthy && alive() && card().actions === before && !card().action) await pauseCard(failed);
    }, WATCHDOG_MS);
    return () => clearInterval(timer);
  }, [contextId, started, paused, pausing, ready, agentName, target, mode, pauseCard, card, alive]);
}

export function SetupCard(props: SetupCardProps) {
  const { controller, agentName, shownName: name, contextId, target } = props;
  const label = targetLabel(target);
  const [card, dispatch, currentCard] = useStoreReducer(cardReducer, () => {
    const stored = readStoredSetup(controller.storageKey);
    return initialCard(stored && sameTarget(stored, target) ? stored : null);
  });
  const { mode, started, override } = card;
  const alive = useMounted();
  const status = useSetupStatus(agentName, target, alive);
  const { read: readStatus, setAccount, setWorkspace } = status;

  // What an action finds after each of its awaits.
  const latest = useLatest(props);
  // A change of readiness makes every running action's checks fail.
  const generation = useRef(0);
  useEffect(() => {
    generation.current++;
  }, [props.ready]);
  const autoStarted = useRef(false);

  const paused = controller.paused;
  const controlling = controller.controlling;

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

  const reportPause = useCallback(
    async (flag: boolean): Promise<boolean> => {
      const r = record({ paused: flag, human_controlling: false });
      dispatch({ type: 'override', presence: r });
      setSetupPresence(agentName, contextId, r);
      const ok = await sendFlowPresence({ agent: agentName, contextId, view: 'desktop', platform: latest.current.platform });
      return ok && alive();
    },
    [agentName, contextId, record, dispatch, alive, latest],
  );

  const pauseCard = useCallback(
    async (withReconnect: boolean) => {
      controller.card.setPaused(true);
      await reportPause(true);
      dispatch({ type: 'override', presence: null });
      if (withReconnect && alive()) dispatch({ type: 'lost' });
    },
    [controller.card, reportPause, dispatch, alive],
  );

  useSetupWatchdog({ agentName, contextId, target, mode, started, paused, pausing: controller.pausing, ready: props.ready, card: currentCard, alive, pauseCard });

  const runAction = useCallback(
    async (kind: CardAction, steps: (check: () => void) => Promise<void>) => {
      if (currentCard().action || controller.pausing) return;
      const gen = generation.current;
      dispatch({ type: 'act', action: kind });
      controller.card.setBusy(true);
      const check = () => {
        if (!latest.current.ready || !latest.current.contextId) throw new Refusal(NOT_CONNECTED);
        if (!alive() || generation.current !== gen) throw new Refusal(CONNECTION_CHANGED);
      };
      try {
        check();
        await steps(check);
      } catch (e) {
        if (alive()) {
          controller.card.setPaused(true);
          await reportPause(true);
          if (e instanceof Refusal) dispatch({ type: 'refused', error: e.message, details: e.message.startsWith('The shared session') ? lastPresenceFailure() : null });
          else dispatch({ type: 'refused', error: UNEXPECTED, details: errorText(e) });
        }
      } finally {
        dispatch({ type: 'acted' });
        controller.card.setBusy(false);
      }
    },
    [controller.card, controller.pausing, reportPause, dispatch, currentCard, alive, latest],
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
          throw new Refusal('I couldn’t read the workspace connection status. An Owner or Admin can check Connection settings, then try again.');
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
      latest.current.showScreen();
      const screenConnected = () => latest.current.controller.viewer.screen_connected;
      const googleSignIn = target.kind === 'account' && target.provider === 'google' && !active;
      if (!googleSignIn) {
        // An engine without WebRTC can never show the screen: say so at once
        // rather than wait for it.
        if (!screenConnected() && !webRtcAvailable()) throw new Refusal(NO_WEBRTC_STATUS);
        const until = Date.now() + SCREEN_WAIT_MS;
        while (!screenConnected()) {
          if (Date.now() >= until) throw new Refusal('The shared screen isn’t connected yet. Open it, then continue setup.');
          await sleep(100);
          check();
        }
      }
      controller.card.setPaused(false);
      if (!(await reportPause(false))) throw new Refusal('The shared session couldn’t resume. Your setup is still paused.');
      check();
      dispatch({ type: 'reconnected' });
      dispatch({ type: 'started' });
      const text = setupRequestText({ target, again: started, active, waitForScreen: googleSignIn && !screenConnected(), workspace: ws?.state });
      await latest.current.send(SETUP_CARD_PREFIX + text);
      void readStatus();
    });
  }, [runAction, pauseOrRefuse, target, agentName, name, started, readStatus, reportPause, setAccount, setWorkspace, controller.card, dispatch, latest]);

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
        if (attemptRuns(acc) && acc.attempt_id) await request(connectPath(agentName, target.provider, 'cancel'), 'POST', { attempt_id: acc.attempt_id });
        check();
      }
      setSetupPresence(agentName, contextId, null);
      await sendFlowPresence({ agent: agentName, contextId, view: 'chat', platform: latest.current.platform });
      removeStoredSetup(controller.storageKey);
      if (alive()) controller.card.close(wasActive ? 'finished' : 'cancelled');
    });
  }, [runAction, pauseOrRefuse, target, agentName, contextId, controller.storageKey, controller.card, alive, latest]);

  const changeMode = (next: HelpMode) => {
    if (next === mode) return;
    void runAction('mode', async (check) => {
      await pauseOrRefuse(check, 'The pause hasn’t been confirmed. Try again before changing the help style.');
      dispatch({ type: 'mode', mode: next });
    });
  };

  const connectGoogleAccount = () => {
    void runAction('continue', async (check) => {
      await pauseOrRefuse(check, `${name} hasn’t confirmed a pause yet. Try again in a moment.`);
      const ws = await readWorkspaceStatus('google');
      if (ws.state !== 'configured') throw new Refusal('The Google app is not ready for account sign-in. Finish its configuration first.');
      if (!(await reportPause(true))) throw new Refusal('The shared session couldn’t reconnect. Try again.');
      controller.card.accountSetup(mode);
    });
  };

  // The controller reaches the card's actions through this handle.
  useEffect(() => {
    const handle: CardHandle = {
      isBusy: () => currentCard().action !== null,
      continueSetup,
      cancelSetup,
      prepareMessage: () => currentCard().action === null && !controller.pausing,
    };
    controller.card.register(handle);
    return () => controller.card.register(null);
  }, [controller.card, controller.pausing, continueSetup, cancelSetup, currentCard]);

  useEffect(() => {
    if (controller.autoStart && props.ready && status.firstRead && !autoStarted.current) {
      autoStarted.current = true;
      continueSetup();
    }
  }, [controller.autoStart, props.ready, status.firstRead, continueSetup]);

  const texts = cardTexts({
    target,
    name,
    card,
    ready: props.ready,
    working: props.working,
    paused,
    pausing: controller.pausing,
    controlling,
    screenConnected: controller.viewer.screen_connected,
    ...status,
  });
  const steps = setupSteps(target, name, status.account, status.workspace);

  return (
    <div id="connection-setup" data-style={texts.needsUser ? 'needs-user' : 'result'} className="rounded-xl border border-border bg-card p-4 text-sm">
      <h3 className="font-semibold">{texts.title}</h3>
      <p role="status" aria-live="polite">
        {texts.status}
      </p>
      {!texts.connected && <SetupSteps labels={steps.labels} active={steps.active} />}
      <p>{texts.paragraph}</p>
      <SetupButtons
        main={texts.main}
        mainWaits={!status.firstRead && texts.main === `Connect ${label}`}
        disabled={texts.disabled}
        agentsMove={props.working && !paused}
        googleAccount={target.kind === 'workspace' && target.provider === 'google' && status.workspace?.state === 'configured'}
        started={started}
        paused={paused}
        controlling={controlling}
        screenVisible={props.screenVisible}
        otherAttempt={texts.otherAttempt}
        onMain={continueSetup}
        onGoogleAccount={connectGoogleAccount}
        onPause={() => void controller.card.pause()}
        onTakeControl={() => void controller.takeControl()}
        onShowScreen={props.showScreen}
      />
      {texts.alert && <p role="alert">{texts.alert}</p>}
      {!card.error && status.workspaceFailed && <p role="alert">An Owner or Admin can check Connection settings to resolve the unavailable workspace status.</p>}
      {card.details && (
        <details>
          <summary>Technical details</summary>
          <pre>{card.details}</pre>
        </details>
      )}
      <p>Pause keeps setup for later. Cancel ends setup and keeps your conversation.</p>
      <SetupFooter
        mode={mode}
        disabled={texts.disabled}
        connected={texts.connected}
        onMode={changeMode}
        onCheck={() => void readStatus()}
        onSettings={() => props.openConsole?.(settingsPath(agentName, target))}
        onCancel={cancelSetup}
      />
    </div>
  );
}

export { StatusError };
