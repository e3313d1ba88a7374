// What the live desktop tells the view that hosts it: whether the picture is
// live, the viewer's presence (the window shown, whether the screen is
// connected and the user is controlling, the interaction count), where the
// agent and the remote pointer act, whether control is allowed and granted,
// whether the agent is driving, and the handle through which the host sends
// its own messages. The callbacks are read when they are called, so a host
// may pass new ones on every render.
import { useEffect, type RefObject } from 'react';

import type { DesktopViewer } from './viewer';
import type { ViewerState } from './viewerState';

export interface DesktopControl {
  send(message: Record<string, unknown>, reliable?: boolean): void;
  release(reason: string): void;
  selected(): number;
  windows(): { id: number; app: string; title: string; width: number; height: number }[];
}

export interface ViewerPresence {
  window_id: number;
  screen_connected: boolean;
  human_controlling: boolean;
  interaction_seq: number;
}

export const EMPTY_PRESENCE: ViewerPresence = { window_id: 0, screen_connected: false, human_controlling: false, interaction_seq: 0 };

/** The host's callbacks about the viewer. */
export interface ViewerReports {
  onLive?(live: boolean): void;
  onControlAllowed?(allowed: boolean): void;
  onControlGranted?(granted: boolean): void;
  onDriving?(on: boolean): void;
  onViewerChange?(presence: ViewerPresence): void;
  onActivity?(point: { nx: number; ny: number; kind: 'agent' | 'pointer' }): void;
}

export function useViewerReports(o: {
  viewer: DesktopViewer | null;
  state: ViewerState;
  live: boolean;
  reports: RefObject<ViewerReports>;
  controlRef: RefObject<DesktopControl | null> | undefined;
}): void {
  const { viewer, state, live, reports, controlRef } = o;
  useEffect(() => {
    reports.current.onLive?.(live);
  }, [live, reports]);
  const screenConnected = live && (!state.captureMode || (viewer?.showingSelected ?? false));
  const humanControlling = state.inputEnabled && state.focused && state.controlGranted !== false && (viewer?.interactive ?? false);
  useEffect(() => {
    reports.current.onViewerChange?.({ window_id: state.selected, screen_connected: screenConnected, human_controlling: humanControlling, interaction_seq: state.interactionSeq });
  }, [state.selected, screenConnected, humanControlling, state.interactionSeq, reports]);
  useEffect(() => () => reports.current.onViewerChange?.(EMPTY_PRESENCE), [reports]);
  const feedback = state.agentFeedback;
  useEffect(() => {
    if (feedback && feedback.nx !== null && feedback.ny !== null) reports.current.onActivity?.({ nx: feedback.nx, ny: feedback.ny, kind: 'agent' });
  }, [feedback, reports]);
  useEffect(() => {
    reports.current.onControlAllowed?.(state.inputEnabled);
  }, [state.inputEnabled, reports]);
  useEffect(() => {
    if (state.controlGranted !== null) reports.current.onControlGranted?.(state.controlGranted);
  }, [state.controlGranted, reports]);
  useEffect(() => {
    reports.current.onDriving?.(state.driving);
  }, [state.driving, reports]);
  const remotePointer = state.remotePointer;
  useEffect(() => {
    if (remotePointer?.visible) reports.current.onActivity?.({ nx: remotePointer.x, ny: remotePointer.y, kind: 'pointer' });
  }, [remotePointer, reports]);

  useEffect(() => {
    if (!controlRef || !viewer) return;
    controlRef.current = {
      send: (m, reliable = true) => viewer.send(m, reliable),
      release: (reason) => viewer.input.release(reason),
      selected: () => viewer.state.selected,
      windows: () => viewer.state.windows.map((w) => ({ ...w })),
    };
    return () => {
      controlRef.current = null;
    };
  }, [viewer, controlRef]);
}
