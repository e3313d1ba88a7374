// The conversation's Focus mode: its work scene drawn as the live map that
// rooms use too, polled while shown.
import type { ReactNode } from 'react';

import type { Invoke } from '../bridge';
import { FieldView, useScenePoller, type FieldMessage } from '../rooms/field';
import type { Json } from '../rooms/roomLive';

export { SCENE_POLL_MS as FOCUS_POLL_MS } from '../rooms/field';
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

/**
 * Polls the conversation's scene at once and every 2.5 s while shown. Another
 * agent forgets the scene held; another context only restarts the polling.
 */
export function useFocusScene(invoke: Invoke, agent: string, contextId: string | null, on: boolean) {
  const load = () => invoke('get_focus_scene', { agent, contextId });
  const { scene, error, loading } = useScenePoller(load, on, `${agent}\n${contextId ?? ''}`, agent);
  return { scene, error, loading };
}

export interface FocusViewProps {
  scene: unknown;
  error: boolean;
  loading: boolean;
  onBack(): void;
  /** The conversation's messages: the map's recent exchange and the request it shows. */
  messages?: readonly FieldMessage[];
  transcript?: ReactNode;
}

export function FocusView({ scene, error, loading, onBack, messages, transcript }: FocusViewProps) {
  const held = scene && typeof scene === 'object' && !Array.isArray(scene) ? (scene as Json) : null;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="focus-view">
      <FieldView scene={held} loading={loading} error={error} label="Focus" messages={messages} onChat={onBack} />
      {transcript != null && <div className="min-h-0">{transcript}</div>}
    </div>
  );
}
