// The Screen tool: the agent's live desktop through the route chooser, loaded
// only when the tool is first shown and joined only while it is in view.
import { lazy, Suspense } from 'react';

import type { DesktopSource } from '../desktop/LiveKitDesktopView';

const RemoteDesktopView = lazy(() => import('../desktop/RemoteDesktopView'));

export interface ScreenToolProps {
  agentId: string;
  agentName: string;
  visible: boolean;
  onSourceChange?(source: DesktopSource): void;
  onVideoSize?(width: number, height: number): void;
}

export function ScreenTool({ agentId, agentName, visible, onSourceChange, onVideoSize }: ScreenToolProps) {
  if (!visible) return null;
  return (
    <Suspense fallback={<div className="flex h-full items-center justify-center text-sm text-muted-foreground">Connecting to desktop…</div>}>
      <RemoteDesktopView agentId={agentId} displayName={agentName} onSourceChange={onSourceChange} onVideoSize={onVideoSize} />
    </Suspense>
  );
}
