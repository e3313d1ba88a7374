import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { useLatest } from '../lib/useLatest';
import { allowanceNotice, pollPeriod, type AllowanceNoticeInfo } from './allowance';

export function parseAnswer(answer: unknown): unknown {
  if (typeof answer !== 'string') return answer ?? null;
  try {
    return JSON.parse(answer);
  } catch {
    return null;
  }
}

export interface AllowanceWatch {
  record: unknown;
  notice: AllowanceNoticeInfo | null;
  /** Replaces the record (a reset's answer), so the notice changes at once. */
  replace(record: unknown): void;
  /** Loads again now. */
  reload(): void;
}

/**
 * Watches an agent's allowance: on a change of agent or trigger (a reply
 * starting or ending), on becoming visible, and on a timer while visible.
 */
export function useAllowance(agentName: string, trigger: unknown, invoke: Invoke = bridgeInvoke): AllowanceWatch {
  const [record, setRecord] = useState<unknown>(null);
  const seq = useRef(0);
  const agentRef = useLatest(agentName);

  const load = useCallback(() => {
    const mine = ++seq.current;
    const agent = agentName;
    invoke('agent_inference_budget', { agentName: agent }).then(
      (answer) => {
        if (seq.current === mine && agentRef.current === agent) setRecord(parseAnswer(answer));
      },
      () => {
        if (seq.current === mine && agentRef.current === agent) setRecord(null);
      },
    );
  }, [agentName, invoke, agentRef]);

  useEffect(() => setRecord(null), [agentName]);
  useEffect(() => load(), [load, trigger]);

  const period = pollPeriod(record);
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') load();
    }, period);
    const onVisible = () => {
      if (document.visibilityState === 'visible') load();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [load, period]);

  const replace = useCallback((next: unknown) => {
    seq.current++;
    setRecord(next);
  }, []);

  return { record, notice: allowanceNotice(record), replace, reload: load };
}
