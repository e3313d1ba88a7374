// The faces of the page: an agent's cast figure (drawn from its cast id, with
// the page's theme and the agent's mood), the round initials of people, the
// ring of figures on the sign-in view and the small scenes of empty lists.
import { Hand } from 'lucide-react';
import { useMemo, type CSSProperties, type HTMLAttributes } from 'react';

import { useAppearance } from '../appearance';
import { cn } from '../lib/cn';
import { castImageUrl, castSeed, castSvg, castMood, personaInitials, personaTone, type CastOverrides } from './castFigure';

export * from './castFigure';
export * from './labels';

export interface CastFaceProps extends CastOverrides, Omit<HTMLAttributes<HTMLSpanElement>, 'id'> {
  /** The seed text, usually the agent's fleet name. */
  id?: string;
  /** A seed number; wins over `id`. */
  seed?: number;
  name?: string;
  mood?: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
  /**
   * Drawn as one image of the figure instead of its inline markup: a long
   * list mounts rows as it scrolls, and a figure's two dozen SVG elements
   * each cost a style and a layout there, where an image costs one. The
   * figure is then decoration only (its spoken name lies with the row).
   */
  asImage?: boolean;
}

export function CastFace({ id, seed, name, mood = 'calm', size = 32, className, style, asImage = false, glaze, shape, hair, hairColor, top, glasses, ...rest }: CastFaceProps) {
  // The appearance module installs the theme controller when the page frame has not yet.
  const { theme } = useAppearance();
  const n = seed ?? castSeed(id ?? 'agent');
  const markup = useMemo(() => castSvg(n, { name, mood, theme, glaze, shape, hair, hairColor, top, glasses }), [n, name, mood, theme, glaze, shape, hair, hairColor, top, glasses]);
  const frame = {
    ...rest,
    className: cn('corvane-cast inline-block shrink-0 overflow-hidden rounded-full align-middle', className),
    'data-mood': castMood(mood),
    title: name,
    style: { width: size, height: size, ...style },
  };
  if (asImage)
    return (
      <span {...frame}>
        <img src={castImageUrl(markup)} alt="" draggable={false} className="block size-full" />
      </span>
    );
  return <span {...frame} dangerouslySetInnerHTML={{ __html: markup }} />;
}

export interface AgentAvatarProps {
  id?: string;
  name?: string;
  mood?: string;
  size?: number;
  label?: string;
  className?: string;
  style?: CSSProperties;
}

export function AgentAvatar({ id, name, mood = 'calm', size = 30, label, className, style }: AgentAvatarProps) {
  return (
    <span role="img" aria-label={label ?? name} className={cn('agent-cast inline-flex shrink-0', className)} style={style}>
      <CastFace id={id} name={name} mood={mood} size={size} />
    </span>
  );
}

/** People and personas without a cast: their initials on a tone of their own. */
export function PersonaAvatar({ name, size = 30, className }: { name: string; size?: number; className?: string }) {
  return (
    <span
      aria-hidden
      className={cn('persona-avatar inline-flex shrink-0 items-center justify-center rounded-full bg-[var(--avatar-tone)] font-semibold text-white', className)}
      style={{ width: size, height: size, fontSize: size * 0.4, '--avatar-tone': personaTone(name) } as CSSProperties}
    >
      {personaInitials(name)}
    </span>
  );
}

const RING_NAMES = ['Ada', 'Rowan', 'June', 'Sol', 'Wren', 'Ines', 'Kai', 'Mara'] as const;

export function CastRing({ size = 220, faceSize = 44, moods }: { size?: number; faceSize?: number; moods?: readonly string[] }) {
  const radius = size / 2 - faceSize / 2;
  return (
    <div aria-hidden className="cast-ring relative shrink-0" style={{ width: size, height: size }}>
      {RING_NAMES.map((name, i) => {
        const angle = ((i / 8) * 360 - 90) * (Math.PI / 180);
        const mood = moods?.[i] ?? (i % 3 === 0 ? 'smile' : 'calm');
        return (
          <CastFace
            key={name}
            id={`ring:${name}`}
            name={name}
            mood={mood}
            size={faceSize}
            className="cast-ring-face absolute"
            style={{
              left: +(size / 2 + radius * Math.cos(angle) - faceSize / 2).toFixed(2),
              top: +(size / 2 + radius * Math.sin(angle) - faceSize / 2).toFixed(2),
              animationDelay: `${i * 700}ms`,
            }}
          />
        );
      })}
    </div>
  );
}

export function CastScene({ scene, size = 56 }: { scene: string; size?: number }) {
  if (scene === 'table')
    return (
      <div aria-hidden className="cast-scene cast-scene-table inline-flex flex-col items-center">
        <div className="flex items-end gap-2">
          <CastFace id="scene:left" name="Rowan" mood="smile" size={size} />
          <CastFace id="scene:right" name="June" mood="calm" size={size} />
        </div>
        <div className="cast-scene-tabletop h-1.5 rounded-full bg-border" style={{ width: size * 2.6 }} />
      </div>
    );
  if (scene === 'asleep')
    return (
      <div aria-hidden className="cast-scene cast-scene-asleep inline-flex items-start gap-1">
        <CastFace id="scene:asleep" name="Sol" mood="asleep" size={size} />
        <span className="font-heading text-sm font-bold text-muted-foreground">z z</span>
      </div>
    );
  return (
    <div aria-hidden className="cast-scene cast-scene-wave inline-flex items-start gap-1">
      <CastFace id="scene:wave" name="Ada" mood="smile" size={size} />
      <Hand size={18} strokeWidth={2.2} />
    </div>
  );
}
