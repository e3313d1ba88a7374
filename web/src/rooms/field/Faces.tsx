// The faces of the live map: an agent's own face (the roster's), which
// thinks while it speaks, or a person's initials; both carry a presence dot.
import type { MyAgent } from '../../model/account';
import { AgentFace } from '../../figures/AgentFace';
import { cn } from '../../lib/cn';
import type { Json } from '../roomLive';
import { displayOf, idOf, initials, isAgent } from './field';

function asAgent(p: Json): MyAgent {
  const id = idOf(p);
  return { name: id || displayOf(p), displayName: displayOf(p), url: id, online: p.present === true, lastSeen: null, version: null, lifecycle: null };
}

export function Initials({ name, size, className }: { name: string; size: number; className?: string }) {
  return (
    <span
      aria-hidden
      className={cn('inline-flex shrink-0 items-center justify-center rounded-full bg-muted font-heading font-semibold text-foreground', className)}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.38) }}
    >
      {initials(name) || '·'}
    </span>
  );
}

export function ParticipantFace({ participant, size = 44 }: { participant: Json; size?: number }) {
  const speaking = participant.state === 'speaking';
  if (isAgent(participant)) {
    return (
      <span aria-hidden data-mood={speaking ? 'think' : 'calm'} className={cn('inline-flex rounded-full', speaking && 'animate-pulse')}>
        <AgentFace agent={asAgent(participant)} size={size} className="[&>[data-status]]:border-background" />
      </span>
    );
  }
  return (
    <span aria-hidden className="relative inline-flex">
      <Initials name={displayOf(participant)} size={size} />
      <span
        data-status={participant.present === true ? 'online' : 'offline'}
        className={cn('absolute -right-0.5 -bottom-0.5 size-3 rounded-full border-2 border-background', participant.present === true ? 'bg-success' : 'bg-muted-foreground/60')}
      />
    </span>
  );
}
