// The "field" view of a conversation: the work scene, polled while shown.
import { useEffect, useState } from 'react';

import { Button } from '../components/ui/button';

export const FOCUS_POLL_MS = 2500;
const MODE_KEY = 'a2a.focus-view';

export type ViewMode = 'timeline' | 'field';

export function readViewMode(): ViewMode {
  try {
    return localStorage.getItem(MODE_KEY) === 'field' ? 'field' : 'timeline';
  } catch {
    return 'timeline';
  }
}

export function storeViewMode(mode: ViewMode): void {
  try {
    localStorage.setItem(MODE_KEY, mode);
  } catch {
    // Unreadable storage only forgets the mode.
  }
}

type Invoke = <T>(cmd: string, args?: object) => Promise<T>;

/** Polls the scene at once and every 2.5 s while mounted; a change of agent or context restarts. */
export function useFocusScene(invoke: Invoke, agent: string, contextId: string | null, on: boolean) {
  const [scene, setScene] = useState<unknown>(null);
  const [error, setError] = useState(false);
  useEffect(() => {
    setScene(null);
    setError(false);
  }, [agent]);
  useEffect(() => {
    if (!on) return;
    let live = true;
    let running = false;
    const poll = () => {
      if (running) return;
      running = true;
      invoke<{ scene?: unknown }>('get_focus_scene', { agent, contextId })
        .then((a) => {
          if (!live) return;
          setScene(a && typeof a === 'object' ? (a.scene ?? null) : null);
          setError(false);
        })
        .catch(() => live && setError(true))
        .finally(() => (running = false));
    };
    poll();
    const id = setInterval(poll, FOCUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(id);
    };
  }, [invoke, agent, contextId, on]);
  return { scene, error, loading: scene === null && !error };
}

export function FocusView({ scene, error, loading, onBack, transcript }: { scene: unknown; error: boolean; loading: boolean; onBack(): void; transcript: React.ReactNode }) {
  return (
    <section aria-label="Focus" className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-6 py-4" data-testid="focus-view">
      <div className="flex items-center justify-between">
        <h2 className="text-sm font-medium">Focus</h2>
        <Button type="button" size="sm" variant="ghost" onClick={onBack}>
          Back to chat
        </Button>
      </div>
      {loading && <div className="h-32 animate-pulse rounded-lg bg-muted" />}
      {error && <p className="text-sm text-muted-foreground">The scene couldn’t be loaded. Retrying…</p>}
      {scene != null && (
        <pre className="max-h-64 overflow-auto rounded-lg bg-muted p-3 text-xs" data-testid="focus-scene">
          {JSON.stringify(scene, null, 2)}
        </pre>
      )}
      <div className="min-h-0">{transcript}</div>
    </section>
  );
}
