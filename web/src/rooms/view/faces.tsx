// Faces in a room: an agent's face (its roster face when it is one of the
// user's agents), which thinks while it speaks, or a person's initials with
// a mark for being here or away.
import type { MyAgent } from '../../account/types';
import { useAppearance } from '../../appearance';
import { castMood, castSeed, castSvg, PersonaAvatar } from '../../layout/AgentCast';
import { agentTitle, AgentFace as RosterFace } from '../../layout/AgentFace';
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

// Pictures of figures by their markup; a room shows a handful of distinct
// agents, and the bound only keeps a page with very many from growing.
const PICTURE_LIMIT = 256;
const pictures = new Map<string, string>();

/** The figure's markup as an image address, the same address for the same figure. */
export function facePicture(markup: string): string {
  let url = pictures.get(markup);
  if (url === undefined) {
    if (pictures.size >= PICTURE_LIMIT) pictures.clear();
    url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
    pictures.set(markup, url);
  }
  return url;
}

/**
 * An agent's face beside its message: the same figure and status mark as the
 * roster's face, drawn as a picture. The engine rasterises a picture once and
 * copies it after, where a figure in the document (gradients, the grey filter
 * of an away agent) is painted again in every frame a long timeline scrolls.
 */
export function MessageFace({ id, name, roster, size = 28 }: { id: string; name: string; roster: readonly MyAgent[]; size?: number }) {
  const { theme } = useAppearance();
  const agent = faceAgent(id, name, roster);
  const title = agentTitle(agent);
  const mood = castMood(agent.online ? 'calm' : 'away');
  const src = facePicture(castSvg(castSeed(agent.name), { name: title, mood, theme }));
  return (
    <span aria-hidden data-mood="calm" className="inline-flex shrink-0 rounded-full">
      <span className="relative inline-flex shrink-0" style={{ width: size, height: size }}>
        <span className="corvane-cast inline-block shrink-0 overflow-hidden rounded-full align-middle" data-mood={mood} title={title} style={{ width: size, height: size }}>
          <img src={src} alt="" width={size} height={size} decoding="sync" draggable={false} className="block size-full" />
        </span>
        <span
          data-status={agent.online ? 'online' : 'offline'}
          className={cn('absolute -right-0.5 -bottom-0.5 size-3 rounded-full border-2 border-background', agent.online ? 'bg-success' : 'bg-muted-foreground/60')}
        />
      </span>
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
