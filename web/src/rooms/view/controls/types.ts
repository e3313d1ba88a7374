import type { ReactNode } from 'react';
import type { Confirm } from '../../../components/ui/confirm-dialog';
import type { MyAgent } from '../../../model/account';
import type { Caption, Json } from '../../roomLive';
import type { MeetingCapabilities, MeetingFormState } from './meetings';
import type { RoomFacts } from './room';

export type RoomViewMode = 'timeline' | 'field';

/** What the room view gives its controls. */
export interface RoomControlsHost {
  roomId: string;
  /** The view's room record; null until it has loaded. */
  room: Json | null;
  setRoom(room: Json): void;
  contract: Json | null;
  setContract(contract: Json | null): void;
  roster: readonly MyAgent[];
  phone: boolean;
  mode: RoomViewMode;
  setMode(mode: RoomViewMode): void;
  /** The view's single error line; null clears it. */
  setError(text: string | null): void;
  /** Reloads the room and its newest messages. */
  refresh(): void;
  /** The room changed in a way the room list shows. */
  changed(): void;
  /** Leave the room view. */
  closed(): void;
  /** Live meeting captions; empty while the room shows transcript events instead. */
  captions: readonly Caption[];
  /** Asks the user; the page's own confirmation dialog when absent. */
  ask?: { confirm: Confirm };
  /** Loads the team overview's scene again after its contract changed. */
  reloadScene?: () => void;
}

export interface RoomControls {
  host: RoomControlsHost;
  facts: RoomFacts;

  membersOpen: boolean;
  openMembers(): void;
  setMembersOpen(open: boolean): void;
  /** The name or id being added or removed. */
  memberBusy: string | null;
  addMember(name: string): Promise<void>;
  removeMember(id: string): Promise<void>;

  pausing: boolean;
  togglePause(): Promise<void>;
  archive(): Promise<void>;
  unarchive(): Promise<void>;
  closeRoom(): Promise<void>;
  /** Asks first; a declined confirmation sends nothing. */
  deleteRoom(): Promise<void>;
  /** Asks the user through the host's asker or the page's dialog. */
  confirm: Confirm;
  /** The page's confirmation dialog, for the room view to render. */
  confirmDialog: ReactNode;

  renameOpen: boolean;
  renameText: string;
  renaming: boolean;
  setRenameText(text: string): void;
  openRename(): void;
  cancelRename(): void;
  saveRename(): Promise<void>;

  updateObligation(action: string, obligationId: string, assigneeId?: string): Promise<void>;
  obligationBusy: boolean;
  obligationError: string | null;

  sessions: readonly Json[];
  activeSessions: readonly Json[];
  capabilities: MeetingCapabilities | null;
  /** The first active session in state "live". */
  liveSession: Json | null;
  meetingBusy: boolean;
  meetingFormOpen: boolean;
  meetingForm: MeetingFormState;
  /** The last failure of the meeting form, shown inside it as well. */
  meetingError: string | null;
  setMeetingForm(patch: Partial<MeetingFormState>): void;
  openMeetingForm(): void;
  closeMeetingForm(): void;
  attachMeeting(): Promise<void>;
  captionsShown: boolean;
  toggleCaptions(): void;
  confirmConsent(sessionId: string): Promise<void>;
  leaveSession(sessionId: string): Promise<void>;

  historyOpen: boolean;
  toggleHistory(): void;
  decisions: readonly Json[];
  decisionsError: string | null;
  decisionsLoading: boolean;
  reloadDecisions(): void;

  scene: { reload(): void } | null;
}
