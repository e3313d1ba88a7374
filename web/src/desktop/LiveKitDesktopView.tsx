// The live desktop of an agent's or a host's computer, joined through a media
// room. The connection logic lives in `DesktopViewer`; this component makes
// one for each attempt and composes the parts around it: what the host is
// told (`viewerReports`), the video sink (`videoSink`), the stage's input
// (`stageInput`) and the buttons (`ViewerControls`).
// Where the web engine has no WebRTC it says so plainly and asks for nothing.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';

import { invoke, invokeRaw, windowLabel } from '../bridge';
import { Button } from '../components/ui/button';
import { useLatest } from '../lib/useLatest';
import { AccessibleRemoteControls } from './AccessibleRemoteControls';
import { pillStatus, RevealPill, SourcePicker, useFullScreen, useReveal } from './DesktopChrome';
import { CHECK_FAILED, CONFIRM_FAILED, RecoveryCheck } from './recovery';
import { NO_WEBRTC_STATUS, webRtcAvailable, type RoomFactory } from './roomPort';
import { useStageInput } from './stageInput';
import { drawnPicture, pointerShown } from './stageMarks';
import { useShownPicture, useVideoSink, type DesktopSource } from './videoSink';
import { advertisedCodecs, DesktopViewer } from './viewer';
import { ViewerControls } from './ViewerControls';
import { useViewerReports, type DesktopControl, type ViewerPresence } from './viewerReports';
import { blankState } from './viewerState';

export { EMPTY_PRESENCE, type DesktopControl, type ViewerPresence } from './viewerReports';
export type { DesktopSource } from './videoSink';

export interface LiveKitDesktopViewProps {
  agentId: string;
  hostId?: string;
  agentName?: string;
  initialWindow?: number;
  interactionEnabled?: boolean;
  beforeInput?: () => boolean;
  showExpandControl?: boolean;
  /** Crop the picture to the selected window's own aspect. */
  fitToWindow?: boolean;
  /** Where the status and the controls are drawn: a line above the stage, or a pill that slides in over it. */
  chrome?: 'inline' | 'reveal';
  /** Extra controls of the host view, placed in the reveal pill. */
  revealExtras?: ReactNode;
  controlRef?: RefObject<DesktopControl | null>;
  onLive?(live: boolean): void;
  onSourceChange?(source: DesktopSource): void;
  onVideoSize?(width: number, height: number): void;
  onControlAllowed?(allowed: boolean): void;
  onControlGranted?(granted: boolean): void;
  onDriving?(on: boolean): void;
  onViewerChange?(presence: ViewerPresence): void;
  onActivity?(point: { nx: number; ny: number; kind: 'agent' | 'pointer' }): void;
  /** The room to join; the LiveKit client when absent (a test build passes its scripted publisher). */
  rooms?: RoomFactory;
}

function receiveCodecs(): string[] {
  const caps = () => (typeof RTCRtpReceiver !== 'undefined' && RTCRtpReceiver.getCapabilities ? RTCRtpReceiver.getCapabilities('video') : null);
  const safari = typeof navigator !== 'undefined' && /^((?!chrome|android).)*safari/i.test(navigator.userAgent);
  return advertisedCodecs(caps, safari);
}

/** The first hint row that applies: short for pills, long for the status line. */
export function hints(p: { interactionEnabled: boolean; inputEnabled: boolean; accessibility: boolean | null; controlGranted: boolean | null; focused: boolean }): [string, string] {
  if (!p.interactionEnabled) return ['Watching', 'Watching · take over to use this computer'];
  if (!p.inputEnabled) return ['View only', 'view only · you can watch this screen but not control it'];
  if (p.accessibility === false) return ['View only', 'view only · grant Accessibility on the remote Mac'];
  if (p.controlGranted === false) return ['View only', 'view only · another viewer is controlling'];
  if (p.focused) return ['Controlling', '● controlling'];
  return ['Click to control', 'click to control'];
}

const BLANK = blankState();

export default function LiveKitDesktopView(props: LiveKitDesktopViewProps) {
  const canConnect = props.rooms !== undefined || webRtcAvailable();
  if (!canConnect) return <NoWebRtc />;
  return <Viewer {...props} />;
}

function NoWebRtc() {
  return (
    <div role="status" data-desktop-status="no-webrtc" className="flex h-full items-center justify-center p-4 text-center text-sm text-muted-foreground">
      {NO_WEBRTC_STATUS}
    </div>
  );
}

function Viewer(props: LiveKitDesktopViewProps) {
  const { agentId, hostId, initialWindow } = props;
  const { video, canvas, sink } = useVideoSink();
  const stage = useRef<HTMLDivElement | null>(null);
  const latest = useLatest(props);
  const [reconnects, setReconnects] = useState(0);
  const { full, toggle: toggleFull, className: viewClass } = useFullScreen();
  const listeners = useRef(new Set<() => void>());
  // One counter for the viewer's and the screen check's changes.
  const version = useRef(0);
  const notify = () => {
    version.current++;
    for (const l of listeners.current) l();
  };
  const [rooms, setRooms] = useState<RoomFactory | null>(() => props.rooms ?? null);
  useEffect(() => {
    if (rooms) return;
    let gone = false;
    void import('./livekitRoom').then((m) => {
      if (!gone) setRooms(() => m.createLiveKitRoom);
    });
    return () => {
      gone = true;
    };
  }, [rooms]);

  const viewer = useMemo(
    () =>
      rooms
        ? new DesktopViewer({
            invoke,
            agentId,
            hostId,
            initialWindow,
            rooms,
            sink,
            codecs: receiveCodecs,
            interactionEnabled: () => latest.current.interactionEnabled ?? true,
            beforeInput: () => latest.current.beforeInput?.() ?? true,
            onChange: notify,
            invokeRaw,
            inShell: windowLabel() !== undefined,
            agentName: latest.current.agentName,
            log: (line) => {
              if (windowLabel() !== undefined) void invoke('desktop_files_log', { line }).catch(() => undefined);
            },
          })
        : null,
    // A new attempt for another source or a reconnect; callbacks are read through `latest`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [rooms, agentId, hostId, initialWindow, reconnects],
  );
  useEffect(() => {
    if (!viewer) return;
    void viewer.start();
    return () => viewer.stop();
  }, [viewer]);

  useSyncExternalStore(
    (l) => {
      listeners.current.add(l);
      return () => listeners.current.delete(l);
    },
    () => version.current,
  );
  const state = viewer?.state ?? BLANK;
  const live = state.status === 'live' && !state.stalled;

  const recovery = useMemo(
    () => (viewer && state.stalled && !hostId ? new RecoveryCheck({ invoke, agentId, onReady: () => setReconnects((n) => n + 1), onChange: notify }) : null),
    [viewer, state.stalled, hostId, agentId],
  );
  useEffect(() => {
    if (!recovery) return;
    recovery.begin();
    return () => recovery.stop();
  }, [recovery]);

  useViewerReports({ viewer, state, live, reports: latest, controlRef: props.controlRef });
  const { cropBox, otherWindow } = useShownPicture({ viewer, state, stage, fitToWindow: props.fitToWindow ?? false, reports: latest });

  const interactionEnabled = props.interactionEnabled ?? true;
  const input = useStageInput({ viewer, state, stage, video, interactionEnabled });
  const remotePointer = state.remotePointer;
  const feedback = state.agentFeedback;

  const chrome = props.chrome ?? 'inline';
  const revealState = useReveal(chrome === 'reveal');
  const [shortHint, longHint] = hints({
    interactionEnabled,
    inputEnabled: state.inputEnabled,
    accessibility: state.accessibility,
    controlGranted: state.controlGranted,
    focused: state.focused,
  });
  const shownStatus = state.status === 'live' ? `live · ${state.codecLabel || 'video'}` : state.status;

  const recoveryTexts = recovery?.texts(state.stalled) ?? { title: 'Connecting to the screen…', text: 'Preparing a live view of the Agent’s computer.' };
  const recoveryState = recovery?.state;

  const reveal = chrome === 'reveal';
  const pill = pillStatus({ live, notice: state.notice, shortHint, status: shownStatus });
  const controls = (
    <ViewerControls
      viewer={viewer}
      state={state}
      live={live}
      interactive={viewer?.interactive ?? false}
      reveal={reveal}
      keyboard={{ offered: input.touchDevice, shown: input.keyboard, toggle: input.toggleKeyboard }}
      expand={{ offered: props.showExpandControl ?? true, full, toggle: toggleFull }}
    />
  );
  const echoMark = input.echoMark;

  return (
    <div className={viewClass} data-desktop-view>
      {!reveal && (
        <>
          <div className="flex items-center gap-2 px-2 py-1 text-xs">
            <span data-desktop-status>
              {state.selected === 0 ? 'Desktop' : 'Window'} · {shownStatus}
              {state.notice ? ` · ${state.notice}` : ''}
            </span>
            <span className="ml-auto flex items-center gap-2">
              {live && <span>{longHint}</span>}
              {controls}
            </span>
          </div>
          <SourcePicker windows={state.windows} selected={state.selected} onPick={(id) => viewer?.pickWindow(id)} />
        </>
      )}
      <div className="relative flex min-h-0 flex-1">
        {reveal && (
          // Beside the stage, not in it: keys pressed on the pill's controls must not reach the remote computer.
          <RevealPill revealed={revealState.revealed || !live} handlers={revealState.handlers}>
            <SourcePicker
              windows={state.windows}
              selected={state.selected}
              onPick={(id) => viewer?.pickWindow(id)}
              chrome="reveal"
              onMenu={(open) => (open ? revealState.keepOpen() : revealState.release())}
            />
            <span role="status" data-desktop-status data-state={pill.state} className="px-1">
              {pill.text}
            </span>
            {controls}
            {props.revealExtras}
          </RevealPill>
        )}
        <div
          ref={stage}
          data-desktop-stage
          data-desktop-drop-zone={input.dropZone ? 'active' : undefined}
          tabIndex={0}
          role="application"
          aria-label="Interactive remote desktop pixel surface"
          aria-describedby="desktop-stage-note"
          className="relative min-h-0 flex-1 overflow-hidden bg-black outline-none"
          onMouseMove={reveal ? revealState.onStageMove : undefined}
          {...input.stage}
        >
          {input.touchDevice && <textarea ref={input.entry} aria-hidden tabIndex={-1} className="absolute h-px w-px opacity-0" onBlur={input.keyboardClosed} />}
          <p id="desktop-stage-note" hidden>
            This pixel stream accepts keyboard and pointer input. A separate Accessible controls pane can request the selected app window’s redacted remote accessibility tree when the Host
            owner has granted temporary consent.
          </p>
          <video
            ref={video}
            autoPlay
            muted
            playsInline
            className={`${cropBox ? 'absolute max-w-none object-contain' : 'h-full w-full object-contain'}${otherWindow ? ' opacity-0' : ''}`}
            data-desktop-crop={cropBox ? 'window' : undefined}
            data-desktop-hidden={otherWindow ? '' : undefined}
            style={{
              cursor: viewer?.localCursorShown ? state.cursor : 'none',
              ...(cropBox ? { left: cropBox.left, top: cropBox.top, width: cropBox.width, height: cropBox.height } : {}),
            }}
            {...input.picture}
          />
          <canvas ref={canvas} hidden className="absolute inset-0 h-full w-full object-contain" />
          {remotePointer && viewer?.showingSelected && pointerShown(remotePointer.visible, performance.now(), input.userMovedAt.current) && (
            <RemotePointer pointer={remotePointer} place={() => pointerPlace(stage.current, video.current, state.videoSize, remotePointer)} />
          )}
          {echoMark && (
            <svg
              data-click-echo={echoMark.fadeMs === null ? 'shown' : 'fading'}
              aria-hidden
              width="14"
              height="20"
              viewBox="0 0 14 20"
              className="pointer-events-none absolute"
              style={{
                left: echoMark.x,
                top: echoMark.y,
                opacity: echoMark.fadeMs === null ? 0.9 : 0,
                transition: echoMark.fadeMs === null ? undefined : `opacity ${echoMark.fadeMs}ms linear`,
              }}
            >
              <path d={ARROW} fill="white" stroke="black" strokeWidth="1" />
            </svg>
          )}
          {feedback && (
            <div
              className="pointer-events-none absolute rounded bg-primary px-1 text-xs text-primary-foreground"
              data-agent-feedback={feedback.event}
              style={feedback.nx !== null && feedback.ny !== null ? { left: `${feedback.nx * 100}%`, top: `${feedback.ny * 100}%` } : { left: 8, top: 8 }}
            >
              {feedback.nx !== null ? (feedback.event === 'click' ? '◎ Agent' : '↖ Agent') : 'Agent used the browser'}
            </div>
          )}
          {input.dragOver && (
            <div className="pointer-events-none absolute inset-0 flex items-center justify-center bg-black/50 text-white">
              Drop to put it here on {props.agentName || 'the Agent'}’s computer
            </div>
          )}
          {state.fileNotice && (
            <div
              role={state.fileNotice.tone === 'error' ? 'alert' : 'status'}
              data-file-notice={state.fileNotice.tone}
              className="absolute bottom-2 left-1/2 -translate-x-1/2 rounded bg-card px-3 py-1 text-sm"
            >
              {state.fileNotice.text}
              {state.fileNotice.tone === 'progress' && <progress value={state.fileNotice.progress ?? 0} max={1} className="ml-2" />}
            </div>
          )}
          {!live && (
            <section aria-label="Desktop connection" className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black/80 p-4 text-center text-white">
              <h3>{recoveryTexts.title}</h3>
              <p>{recoveryTexts.text}</p>
              {recoveryState?.checkFailed && <p role="alert">{CHECK_FAILED}</p>}
              {recoveryState?.confirmFailed && <p role="alert">{CONFIRM_FAILED}</p>}
              <div className="flex gap-2">
                {recoveryState?.confirming ? (
                  <>
                    <Button variant="bare" disabled={recoveryState.requesting} onClick={() => recovery?.openConfirm(false)}>
                      Cancel
                    </Button>
                    <Button variant="bare" disabled={recoveryState.requesting} onClick={() => void recovery?.confirm()}>
                      {recoveryState.requesting ? 'Requesting restart…' : 'Restart computer'}
                    </Button>
                  </>
                ) : (
                  <>
                    <Button
                      variant="bare"
                      onClick={() => {
                        viewer?.input.release('viewer_reconnect');
                        setReconnects((n) => n + 1);
                      }}
                    >
                      Reconnect screen
                    </Button>
                    {state.stalled && recovery?.canRestart && (
                      <Button variant="bare" onClick={() => recovery.openConfirm(true)}>
                        Restore screen…
                      </Button>
                    )}
                  </>
                )}
              </div>
            </section>
          )}
        </div>
        {state.pane.open && (
          <AccessibleRemoteControls snapshot={state.pane.snapshot} status={state.pane.status} onAction={(n) => viewer?.activateNode(n)} onClose={() => viewer?.toggleAccessibleControls()} />
        )}
      </div>
    </div>
  );
}

/** A plain arrow with its tip at the origin. */
const ARROW = 'M1 1 L1 16 L5 12 L8 19 L10 18 L7 11 L12 11 Z';

/** The remote pointer's point on the stage: inside the drawn picture, bars and crop taken into account. */
function pointerPlace(
  stageEl: HTMLElement | null,
  videoEl: HTMLElement | null,
  picture: { width: number; height: number } | null,
  p: { x: number; y: number },
): { left: number; top: number } | null {
  if (!stageEl || !videoEl) return null;
  const s = stageEl.getBoundingClientRect();
  const v = videoEl.getBoundingClientRect();
  const drawn = drawnPicture({ width: v.width, height: v.height }, picture);
  if (!drawn) return null;
  return { left: v.left - s.left + drawn.left + p.x * drawn.width, top: v.top - s.top + drawn.top + p.y * drawn.height };
}

function RemotePointer({ pointer, place }: { pointer: NonNullable<DesktopViewer['state']['remotePointer']>; place: () => { left: number; top: number } | null }) {
  const at = place();
  if (!at) return null;
  const shape = pointer.shape;
  if (shape.kind === 'image')
    return (
      <img
        data-remote-pointer="image"
        alt=""
        aria-hidden
        src={`data:image/png;base64,${shape.png}`}
        width={shape.w}
        height={shape.h}
        className="pointer-events-none absolute"
        style={{ left: at.left - shape.hotX, top: at.top - shape.hotY }}
      />
    );
  return (
    <svg data-remote-pointer="arrow" aria-hidden width="14" height="20" viewBox="0 0 14 20" className="pointer-events-none absolute" style={{ left: at.left - 1, top: at.top - 1 }}>
      <path d={ARROW} fill="black" stroke="white" strokeWidth="1" />
    </svg>
  );
}
