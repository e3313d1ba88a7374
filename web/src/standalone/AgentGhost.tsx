// The ghost window's page: the dragged Agent's face, and the burst (its
// desktop opens) or reject (it runs on this computer) when it is dropped.
// The native side hides the window once the outcome has played.
import { useEffect, useState } from 'react';

import { invoke, listen } from '../bridge';
import { CastFace } from '../figures/AgentCast';
import './agentGhost.css';

export const GHOST_EVENT = 'agent-ghost';

export interface GhostAgent {
  castId: string;
  name: string;
  mood?: string | null;
  fleetName?: string | null;
}

type Phase = 'burst' | 'reject';

function readAgent(value: unknown): GhostAgent | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.castId !== 'string' || typeof v.name !== 'string') return null;
  return { castId: v.castId, name: v.name, mood: typeof v.mood === 'string' ? v.mood : null, fleetName: typeof v.fleetName === 'string' ? v.fleetName : null };
}

const DROP_ANGLES = [-160, -138, -118, -100, -84, -66, -46, -24, 200, 340];

/** Where drop i flies to, and how late it starts. */
export function dropFlight(i: number): { x: number; y: number; delayMs: number } {
  const a = (DROP_ANGLES[i]! * Math.PI) / 180;
  const r = 50 + 15 * (i % 3);
  return { x: Math.cos(a) * r, y: Math.sin(a) * r, delayMs: (i % 4) * 30 };
}

export default function AgentGhost() {
  const [agent, setAgent] = useState<GhostAgent | null>(null);
  const [phase, setPhase] = useState<Phase>('burst');
  const [count, setCount] = useState(0);

  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    // A page still loading when the first carry went out asks for the Agent.
    void invoke('agent_ghost_agent').then(
      (a) => {
        const known = readAgent(a);
        if (alive && known) setAgent((cur) => cur ?? known);
      },
      () => undefined,
    );
    void listen<unknown>(GHOST_EVENT, (e) => {
      const p = (e.payload ?? {}) as { phase?: unknown; agent?: unknown };
      if (p.phase === 'carry') {
        const carried = readAgent(p.agent);
        if (carried) setAgent(carried);
        setCount(0);
      } else {
        setPhase(p.phase === 'reject' ? 'reject' : 'burst');
        setCount((n) => n + 1);
      }
    })
      .then((off) => (alive ? (stop = off) : off()))
      .catch(() => undefined);
    return () => {
      alive = false;
      stop?.();
    };
  }, []);

  if (!agent) return null;
  const played = count > 0;
  return (
    <div className="agent-ghost-stage" data-testid="agent-ghost">
      <div key={count} className={`agent-ghost${played ? ` is-${phase}` : ''}`}>
        <span className="agent-ghost-ring" />
        <span className="agent-ghost-ring agent-ghost-ring-late" />
        {played &&
          phase === 'burst' &&
          DROP_ANGLES.map((_, i) => {
            const f = dropFlight(i);
            return (
              <span
                key={i}
                className={`agent-ghost-drop${i % 3 === 0 ? ' is-teal' : ''}`}
                style={{ '--drop-x': `${f.x}px`, '--drop-y': `${f.y}px`, animationDelay: `${f.delayMs}ms` } as React.CSSProperties}
              />
            );
          })}
        <span className="agent-ghost-face">
          <CastFace id={agent.castId || agent.name} name={agent.name} size={60} mood={agent.mood || 'calm'} />
        </span>
      </div>
    </div>
  );
}
