import { cn } from '../lib/cn';
import type { MyAgent } from '../model/account';
import { CastFace } from './AgentCast';

export function agentTitle(agent: MyAgent): string {
  return agent.displayName?.trim() || agent.name;
}

/** A roster agent's face: its cast figure, seeded by its workspace name, with a status dot. */
/** `asImage`: the figure drawn as one picture, for long lists (see `CastFace`). */
export function AgentFace({ agent, size = 32, mood, className, asImage = false }: { agent: MyAgent; size?: number; mood?: string; className?: string; asImage?: boolean }) {
  return (
    <span aria-hidden className={cn('relative inline-flex shrink-0', className)} style={{ width: size, height: size }}>
      <CastFace id={agent.name} name={agentTitle(agent)} mood={mood ?? (agent.online ? 'calm' : 'away')} size={size} asImage={asImage} />
      <span
        data-status={agent.online ? 'online' : 'offline'}
        className={cn('absolute -right-0.5 -bottom-0.5 size-3 rounded-full border-2 border-sidebar', agent.online ? 'bg-success' : 'bg-muted-foreground/60')}
      />
    </span>
  );
}
