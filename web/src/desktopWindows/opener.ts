// Opening an Agent's desktop from the main page: the refusals, the window,
// and then making sure the Agent is connected, else telling the new window
// why it will not be. Behind a drop outside the window, the jump buttons and
// desktop-jump requests.
import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { dismissJumpHint } from './jumpHint';
import { isOnThisComputer } from './localHost';
import { AGENT_DESKTOP_FAILED_EVENT, openDesktopWindow, type DesktopWindowOptions, type OpenIo, type Point } from './windows';

/** The window may not be listening yet, so the failure is said three times. */
export const FAILED_REPEAT_MS = [0, 1_000, 3_000] as const;

export interface DesktopAgent {
  id: string;
  name: string;
  fleetName?: string | null;
  hasComputer: boolean;
  castId?: string | null;
  mood?: string | null;
  status?: string | null;
}

export type DesktopRequest = { kind: 'drop'; at: Point | null } | { kind: 'jump'; view?: string | null; window?: number | null; app?: string | null };

export interface OpenerDeps {
  signedIn: boolean;
  /** Whether a setup involving this Agent's screen is under way in this window. */
  setupRunning(agent: DesktopAgent): boolean;
  toast(text: string): void;
  /** Done when the conversation is open, a connection is under way, or opening it succeeds. */
  ensureConversation(agent: DesktopAgent): Promise<boolean>;
  invoke?: Invoke;
  open?: typeof openDesktopWindow;
  onThisComputer?(fleetName: string | null | undefined): Promise<boolean>;
  setTimeout?: OpenIo['setTimeout'];
}

export const runsHereText = (name: string) => `${name} runs on this computer — their desktop is the screen you’re looking at.`;
export const noComputerText = (name: string) => `${name} doesn’t have a computer yet. Choose one in their chat first.`;
export const inSetupText = (name: string) => `${name}’s screen is part of a setup with you. Finish it, or take control here first.`;
export const cannotOpenText = (name: string, message: string) => `Couldn't open ${name}'s desktop: ${message}`;
export const cannotConnectText = (name: string) => `Couldn’t connect to ${name}. Try again from Corvane.`;

/** Opens the Agent's desktop window; answers whether a window opened (or came to the front). */
export async function openAgentDesktop(agent: DesktopAgent, request: DesktopRequest, deps: OpenerDeps): Promise<boolean> {
  const invoke = deps.invoke ?? bridgeInvoke;
  const later = deps.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  if (!agent.hasComputer) {
    deps.toast(noComputerText(agent.name));
    return false;
  }
  if (deps.setupRunning(agent)) {
    deps.toast(inSetupText(agent.name));
    return false;
  }
  // A drop has made this check already, while the ghost played its outcome.
  if (request.kind === 'jump' && deps.signedIn && (await (deps.onThisComputer ?? ((f) => isOnThisComputer(f, invoke)))(agent.fleetName))) {
    deps.toast(runsHereText(agent.name));
    return false;
  }
  dismissJumpHint();
  const options: DesktopWindowOptions = { castId: agent.castId, mood: agent.mood, status: agent.status };
  if (request.kind === 'jump') Object.assign(options, { view: request.view ?? '', window: request.window ?? null, app: request.app ?? null });
  let label: string;
  try {
    label = await (deps.open ?? openDesktopWindow)(agent.id, agent.name, request.kind === 'drop' ? request.at : null, options, {
      invoke,
      setTimeout: later,
    });
  } catch (error) {
    deps.toast(cannotOpenText(agent.name, error instanceof Error ? error.message : String(error)));
    return false;
  }
  let connected = await deps.ensureConversation(agent).catch(() => false);
  if (!connected) connected = (await invoke('agent_connected', { agentId: agent.id }).catch(() => false)) === true;
  if (!connected)
    for (const ms of FAILED_REPEAT_MS)
      later(() => {
        void invoke('plugin:event|emit_to', { target: label, event: AGENT_DESKTOP_FAILED_EVENT, payload: cannotConnectText(agent.name) }).catch(() => undefined);
      }, ms);
  return true;
}
