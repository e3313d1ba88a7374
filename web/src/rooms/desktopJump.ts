// Following a request from the coordinator to show an agent's desktop: it
// waits for the sign-in and the roster, and is dropped once stale.
import type { MyAgent } from '../model/account';
import type { DesktopJump } from './router';

export const DESKTOP_JUMP_LIFETIME_MS = 120_000;

export type JumpStep = { kind: 'wait' } | { kind: 'drop' } | { kind: 'open'; agent: MyAgent } | { kind: 'missing'; text: string };

export function desktopJumpStep(jump: DesktopJump, now: number, ready: boolean, agents: readonly MyAgent[]): JumpStep {
  if (now - jump.at > DESKTOP_JUMP_LIFETIME_MS) return { kind: 'drop' };
  if (!ready) return { kind: 'wait' };
  const wanted = jump.agent.toLowerCase();
  const agent = agents.find((a) => a.name.toLowerCase() === wanted);
  if (agent) return { kind: 'open', agent };
  return { kind: 'missing', text: `${jump.agent} isn’t one of the Agents in the account Corvane is signed in to.` };
}
