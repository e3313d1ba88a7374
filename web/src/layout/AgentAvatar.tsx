import { cn } from '../lib/cn';
import type { MyAgent } from '../account/types';

const HUES = ['#1f6f5c', '#c2773a', '#2c6e9e', '#8a5a9e', '#b7791f', '#2f8a4e', '#b4322a', '#4b6a88'];

export function agentTitle(agent: MyAgent): string {
  return agent.displayName?.trim() || agent.name;
}

/** An agent's own colour, from its seed (its workspace name); every face of the agent uses it. */
export function avatarColor(name: string): string {
  let hash = 0;
  for (const char of name) hash = (hash * 31 + char.codePointAt(0)!) >>> 0;
  return HUES[hash % HUES.length];
}

/** A round face for an agent: its initial on a colour of its own, with a status dot. */
export function AgentAvatar({ agent, size = 32, className }: { agent: MyAgent; size?: number; className?: string }) {
  const initial = Array.from(agentTitle(agent))[0]?.toUpperCase() ?? '·';
  return (
    <span
      aria-hidden
      className={cn('relative inline-flex shrink-0 items-center justify-center rounded-full font-heading font-semibold text-white', className)}
      style={{ width: size, height: size, background: avatarColor(agent.name), fontSize: Math.round(size * 0.42) }}
    >
      {initial}
      <span
        data-status={agent.online ? 'online' : 'offline'}
        className={cn(
          'absolute -right-0.5 -bottom-0.5 size-3 rounded-full border-2 border-sidebar',
          agent.online ? 'bg-success' : 'bg-muted-foreground/60',
        )}
      />
    </span>
  );
}
