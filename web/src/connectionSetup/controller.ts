// The page's setup controller for the open conversation: at most one setup
// target, the pause that comes before every change of hands, the gate on
// what the user sends and types, and the stored setup and history.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useLatest } from '../lib/useLatest';
import { invitationMatches, invitations, historyVerdict, type CapabilityHelpRef, type SetupMessage } from './invitations';
import { readSetupPresence, setSetupPresence } from './presence';
import { appendHistory, readHistory, readStoredSetup, removeStoredSetup, setupKey, writeStoredSetup, type HistoryEntry, type SetupOutcome } from './storage';
import type { HelpMode, SetupTarget } from './targets';

export interface ViewerState {
  window_id: number;
  screen_connected: boolean;
  human_controlling: boolean;
  interaction_seq: number;
}
export const NO_VIEWER: ViewerState = { window_id: 0, screen_connected: false, human_controlling: false, interaction_seq: 0 };

export const PAUSE_UNCONFIRMED = 'The pause hasn’t been confirmed. Screen control is still held. Try Pause again.';
export const PAUSE_FAILED = 'The pause couldn’t be confirmed. Reconnect and try again.';
const CONTROL_BEFORE_S = 5;
const CONTROL_AFTER_S = 120;

export interface ControllerInput {
  scope: string | null;
  agentName: string;
  shownName: string;
  contextId: string | null;
  messages: readonly SetupMessage[];
  ready: boolean;
  working: boolean;
  screenVisible: boolean;
  showScreen(): void;
  send(text: string): Promise<unknown> | void;
  /** The root pause procedure: true when the agent is idle. */
  pause(): Promise<boolean>;
  /** Lets queued messages go again once the setup is not paused. */
  releaseHold?(): void;
}

/** What the setup card offers the controller. */
export interface CardHandle {
  isBusy(): boolean;
  continueSetup(): void;
  cancelSetup(): void;
  prepareMessage(): boolean;
}

export interface SetupController {
  storageKey: string;
  target: SetupTarget | null;
  autoStart: boolean;
  paused: boolean;
  pausing: boolean;
  controlling: boolean;
  busy: boolean;
  error: string | null;
  viewer: ViewerState;
  history: HistoryEntry[];
  open(target: SetupTarget): void;
  beforeInput(): boolean;
  takeControl(): Promise<void>;
  stop(): void;
  prepareMessage(text: string): boolean;
  sendMessage(text: string): void;
  pausedForControl(seconds: number): boolean;
  viewerChange(state: ViewerState): void;
  /** Continue and cancel of the setup bar, carried out by the card. */
  continueSetup(): void;
  cancelSetup(): void;
  historyFor(message: SetupMessage, item: CapabilityHelpRef): ReturnType<typeof historyVerdict>;
  /** For the card. */
  card: {
    setPaused(flag: boolean): void;
    pause(): Promise<boolean>;
    close(outcome: SetupOutcome): void;
    setBusy(flag: boolean): void;
    accountSetup(mode: HelpMode): void;
    register(handle: CardHandle | null): void;
  };
}

export function useSetupController(input: ControllerInput): SetupController {
  const key = setupKey(input.scope, input.agentName, input.contextId);
  const latest = useLatest(input);
  const keyRef = useLatest(key);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const [target, setTarget] = useState<SetupTarget | null>(null);
  const [autoStart, setAutoStart] = useState(false);
  const [paused, setPausedState] = useState(true);
  const [pausing, setPausing] = useState(false);
  const [takeControlAsked, setTakeControlAsked] = useState(false);
  const [cardBusy, setCardBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [viewer, setViewer] = useState<ViewerState>(NO_VIEWER);
  const [history, setHistory] = useState<HistoryEntry[]>([]);
  const pending = useRef<Promise<boolean> | null>(null);
  const controlAt = useRef<number | null>(null);
  const handle = useRef<CardHandle | null>(null);

  // Restoring: a reloaded page shows an interrupted setup as paused. Whether
  // there is a conversation changes only with the key, which names it.
  const hasContext = !!input.contextId;
  useEffect(() => {
    setPausedState(true);
    setPausing(false);
    setTakeControlAsked(false);
    setCardBusy(false);
    setError(null);
    setViewer(NO_VIEWER);
    setAutoStart(false);
    pending.current = null;
    controlAt.current = null;
    setHistory(readHistory(key));
    const stored = hasContext ? readStoredSetup(key) : null;
    setTarget(stored ? { provider: stored.provider, kind: stored.kind } : null);
  }, [key, hasContext]);

  const current = useCallback((k: string) => alive.current && keyRef.current === k, [keyRef]);

  const pause = useCallback((): Promise<boolean> => {
    if (pending.current) return pending.current;
    const k = keyRef.current;
    setTakeControlAsked(false);
    setPausing(true);
    setError(null);
    const { agentName, contextId } = latest.current;
    const shared = readSetupPresence(agentName, contextId);
    if (shared) setSetupPresence(agentName, contextId, { ...shared, paused: true, human_controlling: false });
    const run = (async () => {
      try {
        const ok = await latest.current.pause();
        if (current(k)) {
          if (ok) setPausedState(true);
          else setError(PAUSE_UNCONFIRMED);
        }
        return ok;
      } catch {
        if (current(k)) setError(PAUSE_FAILED);
        return false;
      } finally {
        if (current(k)) setPausing(false);
        pending.current = null;
      }
    })();
    pending.current = run;
    return run;
  }, [current, keyRef, latest]);

  // Each action names the state it reads, so the controller below is rebuilt
  // exactly when one of them would act differently.
  const cardActionRuns = useCallback(() => handle.current?.isBusy() === true, []);

  const { ready, working } = input;
  const beforeInput = useCallback((): boolean => {
    if (!target) return true;
    return ready && !working && takeControlAsked && paused && !pausing && !cardActionRuns();
  }, [target, ready, working, takeControlAsked, paused, pausing, cardActionRuns]);

  const open = useCallback(
    (t: SetupTarget) => {
      const i = latest.current;
      if (!alive.current || !i.ready || !i.contextId || cardBusy || pending.current || pausing) return;
      setTakeControlAsked(false);
      setPausedState(true);
      setError(null);
      setTarget(t);
      setAutoStart(true);
    },
    [cardBusy, pausing, latest],
  );

  const takeControl = useCallback(async () => {
    if (cardActionRuns()) return;
    const k = keyRef.current;
    controlAt.current = Date.now() / 1000;
    const ok = await pause();
    const i = latest.current;
    if (ok && current(k) && i.ready && !i.working) {
      setTakeControlAsked(true);
      i.showScreen();
    }
  }, [cardActionRuns, pause, current, keyRef, latest]);

  const close = useCallback(
    (outcome: SetupOutcome) => {
      if (!alive.current || !target) return;
      const ids = invitations(latest.current.messages)
        .filter((inv) => invitationMatches(inv, target))
        .map((inv) => inv.id)
        .slice(-200);
      setHistory(appendHistory(keyRef.current, { target, outcome, invitations: ids }));
      setTarget(null);
      setTakeControlAsked(false);
      removeStoredSetup(keyRef.current);
    },
    [target, keyRef, latest],
  );

  const accountSetup = useCallback(
    (mode: HelpMode) => {
      if (!target) return;
      writeStoredSetup(keyRef.current, { provider: target.provider, kind: 'account', mode, started: false });
      setTarget({ provider: target.provider, kind: 'account' });
      setAutoStart(true);
    },
    [target, keyRef],
  );

  const controlling = takeControlAsked && beforeInput();
  const prepareMessage = useCallback((): boolean => {
    if (!target) return current(key);
    return (handle.current?.prepareMessage() ?? !pausing) && current(key) && latest.current.ready;
  }, [target, pausing, current, key, latest]);

  return useMemo<SetupController>(
    () => ({
      storageKey: key,
      target,
      autoStart,
      paused,
      pausing,
      controlling,
      busy: cardBusy || !!pending.current || pausing,
      error,
      viewer,
      history,
      open,
      beforeInput,
      takeControl,
      stop: () => {
        if (!cardActionRuns()) void pause();
      },
      prepareMessage,
      sendMessage: (text: string) => {
        const i = latest.current;
        const shared = readSetupPresence(i.agentName, i.contextId);
        if (shared && !shared.paused) i.releaseHold?.();
        void i.send(text);
      },
      pausedForControl: (seconds: number) => !!target && controlAt.current !== null && seconds >= controlAt.current - CONTROL_BEFORE_S && seconds <= controlAt.current + CONTROL_AFTER_S,
      viewerChange: setViewer,
      continueSetup: () => handle.current?.continueSetup(),
      cancelSetup: () => handle.current?.cancelSetup(),
      historyFor: (message, item) => historyVerdict(latest.current.messages, history, message, item),
      card: {
        setPaused: setPausedState,
        pause,
        close,
        setBusy: setCardBusy,
        accountSetup,
        register: (h) => {
          handle.current = h;
        },
      },
    }),
    [
      key,
      target,
      autoStart,
      paused,
      pausing,
      controlling,
      cardBusy,
      error,
      viewer,
      history,
      open,
      beforeInput,
      takeControl,
      cardActionRuns,
      pause,
      prepareMessage,
      close,
      accountSetup,
      latest,
    ],
  );
}
