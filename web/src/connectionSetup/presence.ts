// The one setup record of this window that the user's presence reports, and
// the presence the setup flow sends itself at its turning points.
import { invoke } from '../bridge';
import { deviceId } from '../storage';
import type { HelpMode, SetupKind } from './targets';

export interface SetupPresence {
  provider: string;
  kind: SetupKind;
  mode: HelpMode;
  paused: boolean;
  window_id: number;
  screen_connected: boolean;
  human_controlling: boolean;
  interaction_seq: number;
}

export const SETUP_PRESENCE_EVENT = 'corvane:setup-presence';

let current: { agent: string; context: string | null; record: SetupPresence } | null = null;

export function readSetupPresence(agent: string, context: string | null): SetupPresence | null {
  if (!current || current.agent !== agent || current.context !== context) return null;
  const r = current.record;
  return {
    provider: r.provider,
    kind: r.kind,
    mode: r.mode,
    paused: r.paused,
    window_id: r.window_id,
    screen_connected: r.screen_connected,
    human_controlling: r.human_controlling,
    interaction_seq: r.interaction_seq,
  };
}

/** A record always becomes current; null clears only this agent's and context's record. */
export function setSetupPresence(agent: string, context: string | null, record: SetupPresence | null): void {
  if (record) current = { agent, context, record: { ...record } };
  else if (current && current.agent === agent && current.context === context) current = null;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(SETUP_PRESENCE_EVENT));
}

let lastFailure: string | null = null;

export function lastPresenceFailure(): string | null {
  return lastFailure;
}

export interface FlowPresence {
  agent: string;
  contextId: string | null;
  view: 'desktop' | 'chat';
  platform: string;
}

/** Sends the user's presence for the setup flow; false (keeping the failure's text) when refused. */
export async function sendFlowPresence(p: FlowPresence): Promise<boolean> {
  try {
    await invoke('me_presence', {
      deviceId: deviceId(),
      focused: true,
      agent: p.agent,
      view: p.view,
      contextId: p.contextId,
      platform: p.platform,
      setup: readSetupPresence(p.agent, p.contextId),
    });
    return true;
  } catch (error) {
    lastFailure = typeof error === 'string' && error ? error : error instanceof Error && error.message ? error.message : 'presence request failed';
    return false;
  }
}

/** For tests: forgets the record and the last failure. */
export function resetSetupPresence(): void {
  current = null;
  lastFailure = null;
}
