// The sign-in artwork: the product mark inside a ring of cast figures.
// The mark and track are SVG so they are sharp at every scale and follow the
// theme colours.
import { useEffect, useState } from 'react';

import { CastRing } from '../figures/AgentCast';

const SIZE = 240;
const CENTER = SIZE / 2;
const RING = 92;

// The artwork sits on screen for as long as nobody signs in, so its motion
// must cost nothing while nobody can see it: it holds still while the page is
// hidden or its window is not the focused one.
export function useArtworkPaused(): boolean {
  const [paused, setPaused] = useState(() => typeof document !== 'undefined' && (document.hidden || !document.hasFocus()));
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

export function AgentRing({ className, size = 192 }: { className?: string; size?: number }) {
  const paused = useArtworkPaused();
  return (
    <div
      role="img"
      aria-label="Corvane"
      className={['agent-ring', className].filter(Boolean).join(' ')}
      data-testid="agent-ring"
      data-paused={paused ? '' : undefined}
      style={{ position: 'relative', width: size, height: size }}
    >
      <svg viewBox={`0 0 ${SIZE} ${SIZE}`} aria-hidden className="absolute inset-0 h-full w-full">
        <defs>
          <radialGradient id="agent-ring-glow" cx="50%" cy="50%" r="50%">
            <stop offset="0%" stopColor="var(--primary)" stopOpacity={0.22} />
            <stop offset="70%" stopColor="var(--primary)" stopOpacity={0.05} />
            <stop offset="100%" stopColor="var(--primary)" stopOpacity={0} />
          </radialGradient>
        </defs>
        <circle cx={CENTER} cy={CENTER} r={CENTER - 2} fill="url(#agent-ring-glow)" />
        <circle cx={CENTER} cy={CENTER} r={RING} fill="none" stroke="var(--border)" strokeWidth={1.5} strokeDasharray="3 7" className="agent-ring-track" />
        {/* The mark: a rounded tile with a corvid's wing folded over a spark. */}
        <g transform={`translate(${CENTER - 38} ${CENTER - 38})`}>
          <rect width={76} height={76} rx={22} fill="var(--primary)" />
          <path d="M20 50 C 24 30, 40 18, 58 18 C 52 26, 50 34, 52 44 C 44 40, 34 42, 28 52 Z" fill="var(--primary-foreground)" />
          <circle cx={50} cy={28} r={2.6} fill="var(--primary)" />
          <path d="M26 58 h26" stroke="var(--primary-foreground)" strokeWidth={3.2} strokeLinecap="round" opacity={0.8} />
        </g>
      </svg>
      <div className="absolute inset-0">
        <CastRing size={size} faceSize={Math.round(size * 0.23)} />
      </div>
    </div>
  );
}
