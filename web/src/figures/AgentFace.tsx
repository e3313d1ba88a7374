import { cn } from '../lib/cn';
import type { MyAgent } from '../model/account';
import { agentDotClass, useShownAgentState } from '../model/agentStates';
import { CastFace } from './AgentCast';

export function agentTitle(agent: MyAgent): string {
  return agent.displayName?.trim() || agent.name;
}

/** A roster agent's face: its cast figure, seeded by its workspace name, with a status dot. */
/** `asImage`: the figure drawn as one picture, for long lists (see `CastFace`). */
export function AgentFace({ agent, size = 32, mood, className, asImage = false }: { agent: MyAgent; size?: number; mood?: string; className?: string; asImage?: boolean }) {
  // The face and its dot say what the sidebar's row says of this agent.
  const shown = useShownAgentState(agent);
  return (
    <span aria-hidden className={cn('relative inline-flex shrink-0', className)} style={{ width: size, height: size }}>
      <CastFace id={agent.name} name={agentTitle(agent)} mood={mood ?? shown.mood} size={size} asImage={asImage} />
      <span data-status={shown.state} className={cn('absolute -right-0.5 -bottom-0.5 size-3 rounded-full border-2 border-sidebar', agentDotClass(shown.state))} />
    </span>
  );
}

/** A roster agent's state in words, the same everywhere it is shown. */
export function AgentStateLine({ agent, className }: { agent: MyAgent; className?: string }) {
  const shown = useShownAgentState(agent);
  return (
    <span className={className} data-testid="agent-state">
      {shown.sentence}
    </span>
  );
}
