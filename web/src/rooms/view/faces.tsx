// Faces in a room: an agent's face (its roster face when it is one of the
// user's agents), which thinks while it speaks, or a person's initials with
// a mark for being here or away.
import type { MyAgent } from '../../model/account';
import { PersonaAvatar } from '../../figures/AgentCast';
import { AgentFace as RosterFace } from '../../figures/AgentFace';
import { cn } from '../../lib/cn';

const trimUrl = (s: string) => s.replace(/\/+$/, '');

/** The agent a face is drawn for: the roster's agent with this id, else one made from the id and name. */
export function faceAgent(key: string, name: string, roster: readonly MyAgent[]): MyAgent {
  const found = key ? roster.find((a) => trimUrl(a.url) === trimUrl(key) || a.name === key) : undefined;
  return found ?? { name: key || name, displayName: name || key, url: key, online: false, lastSeen: null, version: null, lifecycle: null };
}

export function AgentFace({ id, name, roster, thinking, size = 28 }: { id: string; name: string; roster: readonly MyAgent[]; thinking?: boolean; size?: number }) {
  return (
    <span aria-hidden data-mood={thinking ? 'thinking' : 'calm'} className={cn('inline-flex shrink-0 rounded-full', thinking && 'animate-pulse')}>
      <RosterFace agent={faceAgent(id, name, roster)} size={size} mood={thinking ? 'think' : undefined} className="[&>[data-status]]:border-background" />
    </span>
  );
}

/**
 * An agent's face beside its message: the roster's face drawn as a picture.
 * The engine rasterises a picture once and copies it after, where a figure in
 * the document (gradients, the grey filter of an away agent) is painted again
 * in every frame a long timeline scrolls.
 */
export function MessageFace({ id, name, roster, size = 28 }: { id: string; name: string; roster: readonly MyAgent[]; size?: number }) {
  return (
    <span aria-hidden data-mood="calm" className="inline-flex shrink-0 rounded-full">
      <RosterFace agent={faceAgent(id, name, roster)} size={size} asImage className="[&>[data-status]]:border-background" />
    </span>
  );
}

export function PersonFace({ name, present, size = 28 }: { name: string; present?: boolean; size?: number }) {
  return (
    <span aria-hidden className="relative inline-flex shrink-0">
      <PersonaAvatar name={name} size={size} />
      {present !== undefined && (
        <span
          data-presence={present ? 'here' : 'away'}
          className={cn('absolute -right-0.5 -bottom-0.5 size-2.5 rounded-full border-2 border-background', present ? 'bg-success' : 'bg-muted-foreground/60')}
        />
      )}
    </span>
  );
}
