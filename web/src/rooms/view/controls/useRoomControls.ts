// The state and actions behind the room's controls. Every action sends one
// command; failures land in the view's error line (obligation updates and
// decision loads keep their own error). Actions read the latest host and
// state through refs, so they stay the same functions across renders.
import { useConfirm, type Confirm } from '../../../components/ui/confirm-dialog';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { invoke, invokeCall, errorText, withKey, type CallWithout } from '../../../bridge';
import { useLatest } from '../../../lib/useLatest';
import { useSteadyState } from '../../../lib/useSteadyState';
import type { Json } from '../../roomLive';
import { obligationArgs } from './contract';
import { DECISIONS_LIMIT, readRounds } from './decisions';
import {
  CAPABILITIES_POLL_MS,
  SESSIONS_POLL_MS,
  activeSessions as activeOf,
  attachRefusal,
  consentEventUid,
  createSessionArgs,
  emptyMeetingForm,
  liveSessionOf,
  missingAddress,
  presetMeetingForm,
  readCapabilities,
  readSessions,
  type MeetingCapabilities,
  type MeetingFormState,
} from './meetings';
import { usePoll } from './poll';
import { isObj } from './read';
import { DELETE_CONFIRM, agentMembers, roomFacts } from './room';
import type { RoomControls, RoomControlsHost } from './types';

export const DECISIONS_POLL_MS = 5_000;

/** A busy value kept both for drawing and for refusing a second start synchronously. */
function useBusy<T>(idle: T): [T, React.RefObject<T>, (v: T) => void] {
  const [value, setValue] = useState(idle);
  const ref = useRef(idle);
  const set = useCallback((v: T) => {
    ref.current = v;
    setValue(v);
  }, []);
  return [value, ref, set];
}

export function useRoomControls(host: RoomControlsHost): RoomControls {
  const facts = roomFacts(host.room);

  const [membersOpen, setMembersOpen] = useState(false);
  const [memberBusy, memberBusyRef, setMemberBusy] = useBusy<string | null>(null);
  const [pausing, pausingRef, setPausing] = useBusy(false);
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameText, setRenameText] = useState('');
  const [renaming, renamingRef, setRenaming] = useBusy(false);
  const [obligationBusy, obligationBusyRef, setObligationBusy] = useBusy(false);
  const [obligationError, setObligationError] = useState<string | null>(null);
  const [sessions, setSessions] = useSteadyState<readonly Json[]>([]);
  const [capabilities, setCapabilities] = useSteadyState<MeetingCapabilities | null>(null);
  const [meetingBusy, meetingBusyRef, setMeetingBusy] = useBusy(false);
  const [meetingFormOpen, setMeetingFormOpen] = useState(false);
  const [meetingForm, setMeetingFormState] = useState<MeetingFormState>(emptyMeetingForm);
  const [meetingError, setMeetingError] = useState<string | null>(null);
  const [captionsShown, setCaptionsShown] = useState(true);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [decisions, setDecisions] = useSteadyState<readonly Json[]>([]);
  const [decisionsError, setDecisionsError] = useState<string | null>(null);
  const [decisionsLoading, decisionsLoadingRef, setDecisionsLoading] = useBusy(false);

  const latest = useLatest({ host, renameText, meetingForm, capabilities });

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const takeRoom = useCallback(
    (answer: unknown) => {
      if (isObj(answer) && isObj(answer.room)) latest.current.host.setRoom(answer.room);
    },
    [latest],
  );

  const own = useConfirm();
  const ownConfirm = own.confirm;
  const confirm = useCallback<Confirm>((request) => (latest.current.host.ask ?? { confirm: ownConfirm }).confirm(request), [latest, ownConfirm]);

  /** Sends one room command, clearing the error line first and reporting its failure there. */
  // Whether the error line shows a failed member change, which the members
  // sheet shows inside itself and takes away when it closes.
  const memberFailure = useRef(false);
  const roomCommand = useCallback(
    async (call: CallWithout<'roomId'>, done: (answer: unknown) => void) => {
      const h = latest.current.host;
      h.setError(null);
      memberFailure.current = false;
      try {
        done(await invokeCall(invoke, withKey(call, 'roomId', h.roomId)));
      } catch (e) {
        h.setError(errorText(e, { record: 'detail' }));
        memberFailure.current = call.cmd === 'edit_room_members';
      }
    },
    [latest],
  );

  const togglePause = useCallback(async () => {
    if (pausingRef.current) return;
    setPausing(true);
    const paused = roomFacts(latest.current.host.room).paused;
    await roomCommand({ cmd: paused ? 'unpause_room' : 'pause_room', args: {} }, (a) => {
      takeRoom(a);
      latest.current.host.changed();
    });
    setPausing(false);
  }, [latest, pausingRef, roomCommand, setPausing, takeRoom]);

  const archive = useCallback(() => roomCommand({ cmd: 'archive_room', args: {} }, () => latest.current.host.closed()), [latest, roomCommand]);
  const unarchive = useCallback(
    () =>
      roomCommand({ cmd: 'unarchive_room', args: {} }, () => {
        latest.current.host.refresh();
        latest.current.host.changed();
      }),
    [latest, roomCommand],
  );
  const closeRoom = useCallback(() => roomCommand({ cmd: 'close_room', args: {} }, () => latest.current.host.closed()), [latest, roomCommand]);
  const deleteRoom = useCallback(async () => {
    if (!(await confirm(DELETE_CONFIRM))) return;
    await roomCommand({ cmd: 'hard_delete_room', args: {} }, () => latest.current.host.closed());
  }, [confirm, latest, roomCommand]);

  const editMembers = useCallback(
    async (busy: string, add: string[], remove: string[]) => {
      if (memberBusyRef.current !== null) return;
      setMemberBusy(busy);
      await roomCommand({ cmd: 'edit_room_members', args: { add, remove } }, (a) => {
        takeRoom(a);
        latest.current.host.changed();
      });
      setMemberBusy(null);
    },
    [latest, memberBusyRef, roomCommand, setMemberBusy, takeRoom],
  );
  const addMember = useCallback((name: string) => editMembers(name, [name], []), [editMembers]);
  const removeMember = useCallback((id: string) => editMembers(id, [], [id]), [editMembers]);

  const openRename = useCallback(() => {
    setRenameText(roomFacts(latest.current.host.room).title);
    setRenameOpen(true);
  }, [latest]);
  const cancelRename = useCallback(() => setRenameOpen(false), []);
  const saveRename = useCallback(async () => {
    if (renamingRef.current) return;
    setRenaming(true);
    // The title goes as typed: blanks at either end are the user's to keep.
    await roomCommand({ cmd: 'rename_room', args: { title: latest.current.renameText } }, (a) => {
      takeRoom(a);
      setRenameOpen(false);
      latest.current.host.changed();
    });
    setRenaming(false);
  }, [latest, renamingRef, roomCommand, setRenaming, takeRoom]);

  const updateObligation = useCallback(
    async (action: string, obligationId: string, assigneeId?: string) => {
      if (obligationBusyRef.current) return;
      setObligationBusy(true);
      setObligationError(null);
      const h = latest.current.host;
      try {
        const a = await invoke('update_room_obligation', obligationArgs(h.roomId, h.contract, action, obligationId, assigneeId));
        if (isObj(a) && 'contract' in a) latest.current.host.setContract(isObj(a.contract) ? a.contract : null);
        latest.current.host.reloadScene?.();
      } catch (e) {
        setObligationError(errorText(e, { record: 'detail' }));
      }
      setObligationBusy(false);
    },
    [latest, obligationBusyRef, setObligationBusy],
  );

  // Listings may settle out of order (a poll and the one after an action);
  // only an answer newer than the one shown replaces it.
  const sessionsAsked = useRef(0);
  const sessionsShown = useRef(0);
  const listSessions = useCallback(async () => {
    const ticket = ++sessionsAsked.current;
    try {
      const a = await invoke('list_room_sessions', { roomId: latest.current.host.roomId });
      if (!alive.current || ticket < sessionsShown.current) return;
      sessionsShown.current = ticket;
      setSessions(readSessions(a));
    } catch {
      // The next tick asks again.
    }
  }, [latest, setSessions]);
  const loadCapabilities = useCallback(async () => {
    try {
      const a = await invoke('get_room_session_capabilities', { roomId: latest.current.host.roomId });
      if (alive.current) setCapabilities(readCapabilities(a));
    } catch {
      if (alive.current) setCapabilities(null);
    }
  }, [latest, setCapabilities]);
  const meetingsOn = facts.loaded && !facts.external;
  usePoll(meetingsOn, SESSIONS_POLL_MS, listSessions, host.roomId);
  usePoll(meetingsOn, CAPABILITIES_POLL_MS, loadCapabilities, host.roomId);

  const setMeetingForm = useCallback((patch: Partial<MeetingFormState>) => setMeetingFormState((f) => ({ ...f, ...patch })), []);
  const openMeetingForm = useCallback(() => {
    const { host: h, capabilities: caps } = latest.current;
    const agents = agentMembers(h.room).map((m) => m.id);
    setMeetingFormState((f) => presetMeetingForm(f, caps, agents));
    setMeetingError(null);
    setMeetingFormOpen(true);
  }, [latest]);
  const closeMeetingForm = useCallback(() => setMeetingFormOpen(false), []);

  const meetingAction = useCallback(
    async (call: CallWithout<'roomId'>, done: () => void) => {
      if (meetingBusyRef.current) return;
      setMeetingBusy(true);
      setMeetingError(null);
      const h = latest.current.host;
      h.setError(null);
      try {
        await invokeCall(invoke, withKey(call, 'roomId', h.roomId));
        done();
        void listSessions();
      } catch (e) {
        const text = errorText(e, { record: 'detail' });
        h.setError(text);
        if (alive.current) setMeetingError(text);
      }
      setMeetingBusy(false);
    },
    [latest, listSessions, meetingBusyRef, setMeetingBusy],
  );

  const attachMeeting = useCallback(async () => {
    const { meetingForm: f, capabilities: caps, host: h } = latest.current;
    if (meetingBusyRef.current || missingAddress(f)) return;
    const refusal = attachRefusal(f, caps);
    if (refusal) {
      h.setError(refusal);
      setMeetingError(refusal);
      return;
    }
    await meetingAction({ cmd: 'create_room_session', args: createSessionArgs(h.roomId, f) }, () => {
      setMeetingFormOpen(false);
      setMeetingFormState((cur) => ({ ...cur, label: '', link: '', dialIn: '' }));
    });
  }, [latest, meetingAction, meetingBusyRef]);

  const confirmConsent = useCallback(
    (sessionId: string) => meetingAction({ cmd: 'approve_room_session_capture', args: { sessionId, eventUid: consentEventUid() } }, () => undefined),
    [meetingAction],
  );
  const leaveSession = useCallback((sessionId: string) => meetingAction({ cmd: 'end_room_session', args: { sessionId } }, () => undefined), [meetingAction]);
  const toggleCaptions = useCallback(() => setCaptionsShown((v) => !v), []);

  const loadDecisions = useCallback(async () => {
    if (decisionsLoadingRef.current) return;
    setDecisionsLoading(true);
    try {
      const a = await invoke('get_room_decisions', { roomId: latest.current.host.roomId, limit: DECISIONS_LIMIT });
      if (alive.current) {
        setDecisions(readRounds(a));
        setDecisionsError(null);
      }
    } catch (e) {
      if (alive.current) setDecisionsError(errorText(e, { record: 'detail' }));
    }
    setDecisionsLoading(false);
  }, [decisionsLoadingRef, setDecisionsLoading, setDecisions, latest]);
  usePoll(historyOpen && host.mode === 'timeline', DECISIONS_POLL_MS, loadDecisions, host.roomId);
  const reloadDecisions = useCallback(() => void loadDecisions(), [loadDecisions]);
  const toggleHistory = useCallback(() => setHistoryOpen((v) => !v), []);

  const openMembers = useCallback(() => setMembersOpen(true), []);
  const closeMembersAware = useCallback(
    (open: boolean) => {
      if (!open && memberFailure.current) {
        memberFailure.current = false;
        latest.current.host.setError(null);
      }
      setMembersOpen(open);
    },
    [latest],
  );
  const active = useMemo(() => activeOf(sessions), [sessions]);
  const liveSession = useMemo(() => liveSessionOf(sessions), [sessions]);
  const reloadScene = host.reloadScene;
  const scene = useMemo(() => (reloadScene ? { reload: reloadScene } : null), [reloadScene]);

  return {
    host,
    facts,
    membersOpen,
    openMembers,
    setMembersOpen: closeMembersAware,
    memberBusy,
    addMember,
    removeMember,
    pausing,
    togglePause,
    archive,
    unarchive,
    closeRoom,
    deleteRoom,
    confirm,
    confirmDialog: own.dialog,
    renameOpen,
    renameText,
    renaming,
    setRenameText,
    openRename,
    cancelRename,
    saveRename,
    updateObligation,
    obligationBusy,
    obligationError,
    sessions,
    activeSessions: active,
    capabilities,
    liveSession,
    meetingBusy,
    meetingFormOpen,
    meetingForm,
    meetingError,
    setMeetingForm,
    openMeetingForm,
    closeMeetingForm,
    attachMeeting,
    captionsShown,
    toggleCaptions,
    confirmConsent,
    leaveSession,
    historyOpen,
    toggleHistory,
    decisions,
    decisionsError,
    decisionsLoading,
    reloadDecisions,
    scene,
  };
}
