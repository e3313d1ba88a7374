// Meetings attached to a room: the platforms and agent roles offered, what
// the workspace's capabilities allow, the form's gating and checks, and the
// texts of the meeting strip.
import type { Json } from '../../roomLive';
import { isObj, objects, spaced, str } from './read';

export const SESSIONS_POLL_MS = 3_000;
export const CAPABILITIES_POLL_MS = 30_000;

export const PLATFORMS = [
  { key: 'zoom', label: 'Zoom' },
  { key: 'google_meet', label: 'Google Meet' },
  { key: 'microsoft_teams', label: 'Microsoft Teams' },
  { key: 'slack_huddle', label: 'Slack Huddle (live audio API unavailable)' },
  { key: 'sip', label: 'Phone / SIP' },
  { key: 'browser', label: 'Other web meeting' },
] as const;

export const ROLES = [
  { key: 'scribe', label: 'Scribe — transcript only' },
  { key: 'copilot', label: 'Copilot — private help' },
  { key: 'participant', label: 'Participant — may speak' },
  { key: 'delegate', label: 'Delegate — represent me' },
] as const;

/** Sample links shown as the meeting link's hint, one per platform. */
export const SAMPLE_LINKS: Record<string, string> = {
  zoom: 'https://zoom.us/j/81234567890?pwd=…',
  google_meet: 'https://meet.google.com/abc-defg-hij',
  microsoft_teams: 'https://teams.microsoft.com/l/meetup-join/…',
  slack_huddle: 'https://app.slack.com/huddle/T0123/C0456',
  browser: 'https://meet.example.com/weekly-review',
};
export const SAMPLE_DIAL_IN = 'tel:+14155550123;postd=pp81234567890#';

const STATE_LABELS: Record<string, string> = {
  live: 'Live',
  joining: 'Joining',
  awaiting_consent: 'Waiting for consent',
  scheduled: 'Scheduled',
  ending: 'Leaving',
  ended: 'Ended',
  failed: 'Couldn’t join',
  cancelled: 'Cancelled',
};

export function sessionStateLabel(state: string): string {
  return STATE_LABELS[state] ?? state;
}

const FINISHED = new Set(['ended', 'failed', 'cancelled']);

export function readSessions(answer: unknown): Json[] {
  return isObj(answer) ? objects(answer.sessions) : [];
}

export function activeSessions(sessions: readonly Json[]): Json[] {
  return sessions.filter((s) => !FINISHED.has(str(s.state)));
}

export function liveSessionOf(sessions: readonly Json[]): Json | null {
  return activeSessions(sessions).find((s) => s.state === 'live') ?? null;
}

export function sessionName(s: Json): string {
  return spaced(str(s.title) || str(s.provider));
}

export function sessionNotes(s: Json): string {
  const notes = s.transcript_mode === 'verbatim' ? 'Word-for-word notes' : 'Summarized notes';
  return notes + (s.recording_mode === 'off' ? ' · audio not kept' : ' · audio kept');
}

export const needsConsent = (s: Json): boolean => s.consent_state === 'required' || s.consent_state === 'pending';

export interface MeetingCapabilities {
  enabled: boolean;
  providers: Record<string, { enabled: boolean; sendCapable: boolean }>;
  modes: Record<string, boolean>;
}

/** The `meeting_sessions` of a capabilities answer; none when it has no such object. */
export function readCapabilities(answer: unknown): MeetingCapabilities | null {
  const m = isObj(answer) ? answer.meeting_sessions : null;
  if (!isObj(m)) return null;
  const providers: MeetingCapabilities['providers'] = {};
  if (isObj(m.providers)) {
    for (const [key, p] of Object.entries(m.providers)) {
      providers[key] = { enabled: isObj(p) && !!p.enabled, sendCapable: isObj(p) && !!p.send_capable };
    }
  }
  const modes: Record<string, boolean> = {};
  if (isObj(m.modes)) for (const [key, on] of Object.entries(m.modes)) modes[key] = !!on;
  return { enabled: !!m.enabled, providers, modes };
}

export const providerEnabled = (caps: MeetingCapabilities | null, provider: string): boolean => !!caps && Object.hasOwn(caps.providers, provider) && caps.providers[provider]!.enabled;

export const speaksInMeeting = (role: string): boolean => role === 'participant' || role === 'delegate';

export function roleAllowed(caps: MeetingCapabilities | null, provider: string, role: string): boolean {
  if (!caps || !Object.hasOwn(caps.modes, role) || !caps.modes[role]) return false;
  return !speaksInMeeting(role) || (Object.hasOwn(caps.providers, provider) && caps.providers[provider]!.sendCapable);
}

export interface MeetingFormState {
  provider: string;
  role: string;
  label: string;
  link: string;
  dialIn: string;
  agentId: string;
}

export const emptyMeetingForm = (): MeetingFormState => ({
  provider: 'zoom',
  role: 'scribe',
  label: '',
  link: '',
  dialIn: '',
  agentId: '',
});

export const needsLink = (f: MeetingFormState): boolean => f.provider !== 'sip';
export const needsDialIn = (f: MeetingFormState): boolean => f.provider === 'sip' || speaksInMeeting(f.role);

/** A needed link or dial-in is still blank. */
export function missingAddress(f: MeetingFormState): boolean {
  return (needsLink(f) && f.link.trim() === '') || (needsDialIn(f) && f.dialIn.trim() === '');
}

/** Opening the form: the first agent member speaks unless one is chosen, and the first enabled platform is picked. */
export function presetMeetingForm(f: MeetingFormState, caps: MeetingCapabilities | null, agentIds: readonly string[]): MeetingFormState {
  const platform = PLATFORMS.find((p) => providerEnabled(caps, p.key));
  return {
    ...f,
    agentId: f.agentId || agentIds[0] || '',
    provider: platform ? platform.key : f.provider,
  };
}

export function canAttach(f: MeetingFormState, caps: MeetingCapabilities | null, busy: boolean): boolean {
  return !busy && !missingAddress(f) && providerEnabled(caps, f.provider) && roleAllowed(caps, f.provider, f.role) && (!speaksInMeeting(f.role) || f.agentId !== '');
}

/** The refusal of an attach, checked in order; none when the session may be created. */
export function attachRefusal(f: MeetingFormState, caps: MeetingCapabilities | null): string | null {
  if (!caps?.enabled || !providerEnabled(caps, f.provider)) return 'That meeting platform is not enabled in this Customer Cell.';
  if (!roleAllowed(caps, f.provider, f.role)) return 'That Agent role is not available for the selected meeting platform.';
  if (speaksInMeeting(f.role) && f.agentId === '') return 'Choose which Room Agent may participate in the meeting.';
  return null;
}

export function createSessionArgs(roomId: string, f: MeetingFormState) {
  return {
    roomId,
    provider: f.provider,
    mode: f.role,
    title: f.label.trim(),
    joinUri: f.link.trim(),
    dialInUri: f.dialIn.trim(),
    designatedAgentId: speaksInMeeting(f.role) ? f.agentId : null,
  };
}

/** A fresh id for one consent confirmation. */
export function consentEventUid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return `ui-${c.randomUUID()}`;
  return `ui-${Date.now()}-${Math.random()}`;
}
