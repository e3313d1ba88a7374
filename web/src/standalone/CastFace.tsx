// An Agent's face in the windows around `main`: its initial on the colour its
// seed gives, the same colour every other face of the Agent uses.
import { avatarColor } from '../layout/AgentAvatar';

export function CastFace({ castId, name, size, mood }: { castId: string; name: string; size: number; mood: string }) {
  const initial = Array.from(name.trim())[0]?.toUpperCase() ?? '·';
  return (
    <span
      aria-hidden
      data-mood={mood}
      className="inline-flex shrink-0 items-center justify-center rounded-full font-heading font-semibold text-white"
      style={{ width: size, height: size, background: avatarColor(castId || name), fontSize: Math.round(size * 0.42) }}
    >
      {initial}
    </span>
  );
}
