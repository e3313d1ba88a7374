// The open room: its header and members, the conversation (or the team
// overview in its place), and the composer. The root mounts one view per
// room, so nothing here outlives the room but the seen mark and the mode.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { MyAgent } from '../../model/account';
import { errorText } from '../../bridge';
import { useLatest } from '../../lib/useLatest';
import type { AppCardData } from '../../messages/reply/ReplyCards';
import { mainJobList, useJobList, RoomWorkCard, roomJob, rosterNames } from '../../work';
import { FieldView, useRoomScene } from '../field';
import type { RoomTyping } from '../presence';
import type { Caption, RoomLiveRecord, RoomTurn } from '../roomLive';
import { ContractBand, DecisionHistory, MeetingForm, MeetingStrip, MembersSheet, RoomActivityToggle, RoomHeaderActions, RoomTitleActions, useRoomControls } from './controls';
import { MemberStrip } from './MemberStrip';
import { readMembers } from './mentions';
import { ExternalBanner, RoomHeader } from './RoomHeader';
import { RoomVoiceButton } from '../../voice/ComposerVoice';
import { RoomComposer } from './RoomComposer';
import type { MessageActions } from './RoomMessageRow';
import { readRoomMode, writeRoomMode, type RoomMode } from './seenMark';
import { memberList, speakerKind, statusLine, startedAtMs } from './timeline';
import { Timeline } from './Timeline';
import { useTranscriptFeed } from './transcriptFeed';
import { useRoomView } from './useRoomView';
import { ConversationRecorder } from '../../recording/ConversationRecorder';
import { pageRecordingTransport } from '../../recording/transport';
import { DictationButton } from '../../voice/DictationButton';
import { FailureText } from '../../components/FailureNote';

export interface RoomViewProps {
  roomId: string;
  phone: boolean;
  /** Phone only: "Back to Rooms". */
  onBack?: () => void;
  roster: readonly MyAgent[];
  live: RoomLiveRecord | undefined;
  typing: RoomTyping | null;
  clearLive(): void;
  drainFinals(count: number): void;
  stopTurn?(turnSeq: number, speakerId: string): Promise<void>;
  closed(): void;
  changed(): void;
  openApp?(agentName: string, app: unknown): void;
  toast(text: string): void;
}

export const MEETING_CLOCK_MS = 30_000;

const NO_NOTICES: never[] = [];
const NO_CAPTIONS: Caption[] = [];
const EMPTY_MAP = new Map<string, never>();

/** The page clock, ticking every `ms` while `on`. */
function useClock(ms: number, on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const id = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(id);
  }, [ms, on]);
  return now;
}

export function RoomView(p: RoomViewProps) {
  const { roomId, live } = p;
  const feed = useTranscriptFeed(roomId);
  const view = useRoomView({
    roomId,
    live,
    typing: p.typing,
    clearLive: p.clearLive,
    drainFinals: p.drainFinals,
    transcriptEvents: feed.events,
  });

  const [mode, setModeState] = useState<RoomMode>(readRoomMode);
  const setMode = useCallback((next: RoomMode) => {
    setModeState(next);
    writeRoomMode(next);
  }, []);
  const scene = useRoomScene(roomId, mode === 'field');

  const liveCaptions = live?.captions;
  const captions = useMemo(() => (live?.transcriptProtocol || !liveCaptions ? NO_CAPTIONS : [...liveCaptions.values()]), [liveCaptions, live?.transcriptProtocol]);

  const controls = useRoomControls({
    roomId,
    room: view.room,
    setRoom: view.setRoom,
    contract: view.contract,
    setContract: view.setContract,
    roster: p.roster,
    phone: p.phone,
    mode,
    setMode,
    setError: view.setError,
    refresh: view.refresh,
    changed: p.changed,
    closed: p.closed,
    captions,
    reloadScene: scene.reload,
  });

  const { jobs } = useJobList(mainJobList);
  const job = roomJob(jobs, roomId);
  const memberName = useMemo(() => rosterNames(p.roster), [p.roster]);

  const room = view.room;
  const title = typeof room?.title === 'string' ? room.title : '';
  const members = useMemo(() => readMembers(memberList(room)), [room]);
  const presence = live?.presence ?? EMPTY_MAP;
  const liveTurns = live?.live ?? EMPTY_MAP;
  const speaker = live?.speaker ?? null;
  const speaking = useMemo(() => new Set([...liveTurns.values()].map((t) => t.speakerId)), [liveTurns]);
  const agentMessages = useMemo(() => view.messages.filter((m) => speakerKind(m) === 'agent'), [view.messages]);
  const recorderSpeakers = useMemo(() => members.filter((m) => m.kind === 'agent').map((m) => ({ id: m.id, name: m.display })), [members]);
  const voiceSpeakers = useMemo(() => members.filter((m) => m.kind === 'agent').map((m) => ({ id: m.id, display: m.display })), [members]);
  const closedRoom = room?.status === 'closed';
  const archived = room?.archived === true;

  const meetingStart = startedAtMs(controls.liveSession?.started_at);
  const now = useClock(MEETING_CLOCK_MS, meetingStart !== null);
  const status = statusLine({
    speaker,
    liveSession: controls.liveSession,
    typing: live?.typing ?? EMPTY_MAP,
    presence,
    room,
    now,
  });

  const insertRef = useRef<((name: string) => void) | null>(null);

  // The rows' actions stay the same while the roster and the member id do;
  // the root's callbacks are read as they are when used.
  const hostCalls = useLatest({ toast: p.toast, openApp: p.openApp });
  const actions = useMemo<MessageActions>(
    () => ({
      roster: p.roster,
      selfId: view.selfId,
      openApp: (agent: string, card: AppCardData) => hostCalls.current.openApp?.(agent, card),
      notice: (text: string) => hostCalls.current.toast(text),
    }),
    [hostCalls, p.roster, view.selfId],
  );

  const { stopTurn } = p;
  const { setError } = view;
  const onStop = useMemo(
    () =>
      stopTurn
        ? (turn: RoomTurn) => {
            setError(null);
            stopTurn(turn.turnSeq, turn.speakerId).catch((failure: unknown) => setError(errorText(failure, { record: 'detail' })));
          }
        : undefined,
    [stopTurn, setError],
  );

  const workChanged = () => void mainJobList.reload();

  return (
    <section aria-label={title || 'Room'} className="flex h-full min-h-0 flex-col" data-testid="room-view">
      <RoomHeader
        phone={p.phone}
        onBack={p.onBack}
        title={title}
        room={room}
        members={members}
        roster={p.roster}
        speaking={speaking}
        presence={presence}
        status={status}
        onMembers={controls.openMembers}
        titleActions={<RoomTitleActions controls={controls} />}
        titleHidden={controls.renameOpen}
        actions={<RoomHeaderActions controls={controls} />}
      />
      <ExternalBanner room={room} />
      <MeetingStrip controls={controls} />
      <MemberStrip
        members={members}
        selfId={view.selfId}
        phone={p.phone}
        roster={p.roster}
        speaking={speaking}
        presence={presence}
        disabled={closedRoom || archived}
        onMention={(name) => insertRef.current?.(name)}
        onMembers={controls.openMembers}
      />
      {mode === 'field' ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <FieldView
            scene={scene.scene}
            loading={scene.loading}
            error={scene.error}
            label="Team overview"
            onChat={() => setMode('timeline')}
            attention={{ act: controls.updateObligation, busy: controls.obligationBusy, error: controls.obligationError }}
            confirm={controls.confirm}
          />
        </div>
      ) : (
        <>
          <div className="flex flex-wrap items-center gap-2 px-4 sm:px-6">
            <div className="min-w-0 flex-1">
              <ContractBand controls={controls} />
            </div>
            <RoomActivityToggle controls={controls} />
          </div>
          {controls.confirmDialog}
          <Timeline
            title={title}
            messages={view.messages}
            hasMore={view.hasMore}
            loadingOlder={view.loadingOlder}
            loadOlder={view.loadOlder}
            unread={view.unread}
            catchup={view.catchup}
            dismissCatchup={view.dismissCatchup}
            notices={live?.notices ?? NO_NOTICES}
            feed={feed}
            live={liveTurns}
            speaker={speaker}
            bidding={live?.bidding ?? null}
            roster={p.roster}
            actions={actions}
            onStop={onStop}
            top={
              <>
                <DecisionHistory controls={controls} />
                {job && (
                  <div className="mb-3">
                    <RoomWorkCard job={job} onChanged={workChanged} memberName={memberName} />
                  </div>
                )}
              </>
            }
          />
        </>
      )}
      {view.error && !controls.membersOpen && <FailureText role="alert" className="mx-auto w-full max-w-3xl px-4 pb-1 text-sm text-destructive sm:px-6" text={view.error} />}
      {closedRoom || archived ? (
        <p className="px-4 py-3 text-center text-sm text-muted-foreground">{archived ? 'This Room is archived.' : 'This Room is closed.'}</p>
      ) : (
        <RoomComposer
          title={title}
          phone={p.phone}
          draft={view.draft}
          setDraft={view.setDraft}
          post={() => void view.post()}
          posting={view.posting}
          members={members}
          selfId={view.selfId}
          speaker={speaker}
          presence={presence}
          paused={room?.paused === true}
          resuming={controls.pausing}
          onResume={() => void controls.togglePause()}
          insertRef={insertRef}
          voice={
            <>
              <DictationButton voiceScope={{ room: roomId }} contextKey={roomId} draft={view.draft} onDraft={view.setDraft} />
              <ConversationRecorder
                voiceScope={{ room: roomId }}
                contextKey={roomId}
                speakers={recorderSpeakers}
                disabled={room?.paused === true || recorderSpeakers.length === 0}
                transport={pageRecordingTransport()}
              />
              <RoomVoiceButton
                roomId={roomId}
                title={title}
                agentMessages={agentMessages}
                speakers={voiceSpeakers}
                working={liveTurns.size > 0}
                paused={room?.paused === true}
                say={view.say}
              />
            </>
          }
        />
      )}
      <MembersSheet controls={controls} error={view.error} />
      <MeetingForm controls={controls} />
    </section>
  );
}
