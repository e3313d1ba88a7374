// The Screen tool: the agent's live desktop through the route chooser, loaded
// only when the tool is first shown and joined only while it is in view.
import { lazy, Suspense } from 'react';

const RemoteDesktopView = lazy(() => import('../desktop/RemoteDesktopView'));

export function ScreenTool({ agentId, agentName, visible }: { agentId: string; agentName: string; visible: boolean }) {
  if (!visible) return null;
  return (
    <Suspense fallback={<div className="flex h-full items-center justify-center text-sm text-muted-foreground">Connecting to desktop…</div>}>
      <RemoteDesktopView agentId={agentId} displayName={agentName} />
    </Suspense>
  );
}
