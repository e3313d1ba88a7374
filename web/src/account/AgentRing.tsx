// The sign-in artwork: the product mark with a few agent faces around it.
// Drawn in SVG so it is sharp at every scale and follows the theme colours.
import { useEffect, useState } from 'react';

const FACES = [
  { hue: '#1f6f5c', mood: 'smile' },
  { hue: '#c2773a', mood: 'open' },
  { hue: '#2c6e9e', mood: 'smile' },
  { hue: '#8a5a9e', mood: 'wink' },
  { hue: '#b7791f', mood: 'open' },
  { hue: '#2f8a4e', mood: 'smile' },
  { hue: '#b4322a', mood: 'wink' },
] as const;

const SIZE = 240;
const CENTER = SIZE / 2;
const RING = 92;
const FACE = 19;

function Face({ hue, mood, x, y }: { hue: string; mood: string; x: number; y: number }) {
  return (
    <g transform={`translate(${x} ${y})`}>
      <circle r={FACE} fill={hue} />
      <circle r={FACE - 3} fill="none" stroke="white" strokeOpacity={0.22} strokeWidth={1.5} />
      {mood === 'wink' ? (
        <path d="M-9 -3 h6" stroke="white" strokeWidth={2.4} strokeLinecap="round" />
      ) : (
        <circle cx={-6} cy={-3} r={2.4} fill="white" />
      )}
      <circle cx={6} cy={-3} r={2.4} fill="white" />
      {mood === 'open' ? (
        <ellipse cx={0} cy={7} rx={4} ry={3} fill="white" />
      ) : (
        <path d="M-6 5 q6 6 12 0" fill="none" stroke="white" strokeWidth={2.4} strokeLinecap="round" />
      )}
    </g>
  );
}

// The artwork sits on screen for as long as nobody signs in, so its motion
// must cost nothing while nobody can see it: it holds still while the page is
// hidden or its window is not the focused one.
export function useArtworkPaused(): boolean {
  const [paused, setPaused] = useState(
    () => typeof document !== 'undefined' && (document.hidden || !document.hasFocus()),
  );
  useEffect(() => {
    let focused = document.hasFocus();
    const update = () => setPaused(document.hidden || !focused);
    const onFocus = () => {
      focused = true;
      update();
    };
    const onBlur = () => {
      focused = false;
      update();
    };
    document.addEventListener('visibilitychange', update);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    update();
    return () => {
      document.removeEventListener('visibilitychange', update);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
  return paused;
}

export function AgentRing({ className }: { className?: string }) {
  const paused = useArtworkPaused();
  const faces = FACES.map((face, i) => {
    const angle = (i / FACES.length) * Math.PI * 2 - Math.PI / 2;
    return { ...face, x: CENTER + RING * Math.cos(angle), y: CENTER + RING * Math.sin(angle) };
  });
  return (
    <svg
      viewBox={`0 0 ${SIZE} ${SIZE}`}
      role="img"
      aria-label="Corvane"
      className={['agent-ring', className].filter(Boolean).join(' ')}
      data-testid="agent-ring"
      data-paused={paused ? '' : undefined}
    >
      <defs>
        <radialGradient id="agent-ring-glow" cx="50%" cy="50%" r="50%">
          <stop offset="0%" stopColor="var(--primary)" stopOpacity={0.22} />
          <stop offset="70%" stopColor="var(--primary)" stopOpacity={0.05} />
          <stop offset="100%" stopColor="var(--primary)" stopOpacity={0} />
        </radialGradient>
      </defs>
      <circle cx={CENTER} cy={CENTER} r={CENTER - 2} fill="url(#agent-ring-glow)" />
      <circle
        cx={CENTER}
        cy={CENTER}
        r={RING}
        fill="none"
        stroke="var(--border)"
        strokeWidth={1.5}
        strokeDasharray="3 7"
        className="agent-ring-track"
      />
      <g>
        {faces.map((f, i) => (
          <g key={i} className="agent-ring-face" style={{ animationDelay: `${i * 0.35}s` }}>
            <Face hue={f.hue} mood={f.mood} x={f.x} y={f.y} />
          </g>
        ))}
      </g>
      {/* The mark: a rounded tile with a corvid's wing folded over a spark. */}
      <g transform={`translate(${CENTER - 38} ${CENTER - 38})`}>
        <rect width={76} height={76} rx={22} fill="var(--primary)" />
        <path
          d="M20 50 C 24 30, 40 18, 58 18 C 52 26, 50 34, 52 44 C 44 40, 34 42, 28 52 Z"
          fill="var(--primary-foreground)"
        />
        <circle cx={50} cy={28} r={2.6} fill="var(--primary)" />
        <path d="M26 58 h26" stroke="var(--primary-foreground)" strokeWidth={3.2} strokeLinecap="round" opacity={0.8} />
      </g>
    </svg>
  );
}
