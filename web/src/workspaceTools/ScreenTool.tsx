// The Screen tool: the agent's live desktop through the route chooser, loaded
// only when the tool is first shown and joined only while it is in view.
// Where the host can hand the computer over, the screen sits in the driving
// bar, or on a touch screen in the touch stage; the user's input reaches the
// agent's computer only while driving.
import { lazy, Suspense, useRef, type ReactNode } from 'react';

import type { DesktopControl, DesktopSource } from '../desktop/LiveKitDesktopView';
import { usePlatform } from '../platform';
import type { PointReference } from './driving';
import { DrivingBar } from './DrivingBar';
import { TouchStage } from './TouchStage';
import type { TouchLayout } from './touchStage';

const RemoteDesktopView = lazy(() => import('../desktop/RemoteDesktopView'));

export interface ScreenToolProps {
  agentId: string;
  agentName: string;
  visible: boolean;
  onSourceChange?(source: DesktopSource): void;
  onVideoSize?(width: number, height: number): void;
  driving?: boolean;
  onTakeOver?(): void;
  onGiveBack?(): void;
  onPoint?(note: string, spot: PointReference): void;
  /** The touch layout the page is in, or null on a desktop. */
  touchLayout?: TouchLayout | null;
}

type ViewerCallbacks = Partial<Pick<React.ComponentProps<typeof RemoteDesktopView>, 'onLive' | 'onDriving' | 'onControlGranted' | 'onControlAllowed' | 'onActivity'>>;

export function ScreenTool({ agentId, agentName, visible, onSourceChange, onVideoSize, driving = false, onTakeOver, onGiveBack, onPoint, touchLayout = null }: ScreenToolProps) {
  const controlRef = useRef<DesktopControl | null>(null);
  const mac = usePlatform().primaryModifier === 'command';
  if (!visible) return null;
  const viewer = (callbacks: ViewerCallbacks, interactionEnabled: boolean): ReactNode => (
    <Suspense fallback={<div className="flex h-full items-center justify-center text-sm text-muted-foreground">Connecting to desktop…</div>}>
      <RemoteDesktopView
        agentId={agentId}
        displayName={agentName}
        onSourceChange={onSourceChange}
        onVideoSize={onVideoSize}
        controlRef={controlRef}
        interactionEnabled={interactionEnabled}
        {...callbacks}
      />
    </Suspense>
  );
  if (!onTakeOver || !onGiveBack) return viewer({}, true);
  if (touchLayout)
    return (
      <TouchStage
        agentName={agentName}
        driving={driving}
        canDrive
        layout={touchLayout}
        onTakeOver={onTakeOver}
        onGiveBack={onGiveBack}
        onPoint={(note, spot) => onPoint?.(note, spot)}
        controlRef={controlRef}
      >
        {(callbacks) => viewer(callbacks, driving)}
      </TouchStage>
    );
  return (
    <DrivingBar agentName={agentName} driving={driving} mac={mac} onTakeOver={onTakeOver} onGiveBack={onGiveBack} onPoint={onPoint} controlRef={controlRef}>
      {(callbacks) => viewer(callbacks, driving)}
    </DrivingBar>
  );
}
