// Readers of the recording service's record of one recording: the members
// the page relies on, each with the value it takes when the service left it
// out or sent something else.
import type { Reply } from './transport';

export type RecordingSnapshot = Reply;

export const FINAL_STATES: ReadonlySet<string> = new Set(['ended', 'failed', 'cancelled']);

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

export const sessionOf = (s: RecordingSnapshot | null | undefined): Record<string, unknown> => (s && isObj(s.session) ? s.session : {});
export const sessionId = (s: RecordingSnapshot | null | undefined): string => str(sessionOf(s).id) ?? '';
export const roomIdOf = (s: RecordingSnapshot | null | undefined): string | null => str(sessionOf(s).room_id);
export const titleOf = (s: RecordingSnapshot | null | undefined): string => (typeof sessionOf(s).title === 'string' ? (sessionOf(s).title as string) : '');
export const stateOf = (s: RecordingSnapshot | null | undefined): string => (typeof sessionOf(s).state === 'string' ? (sessionOf(s).state as string) : '');
export const agentOf = (s: RecordingSnapshot | null | undefined): string | null => str(sessionOf(s).designated_agent_id);
export const nextSequence = (s: RecordingSnapshot | null | undefined): number => count(s?.next_sequence);
export const durationMs = (s: RecordingSnapshot | null | undefined): number => count(s?.duration_ms);
/** Null while the recording is open. */
export const finalSequence = (s: RecordingSnapshot | null | undefined): number | null => (typeof s?.final_sequence === 'number' ? s.final_sequence : null);
export const isFinalState = (s: RecordingSnapshot | null | undefined): boolean => FINAL_STATES.has(stateOf(s));
export const liveTranscription = (s: RecordingSnapshot | null | undefined): boolean => {
  const metadata = sessionOf(s).metadata;
  return isObj(metadata) && metadata.live_transcription === true;
};

/** The page's name for one recording of one person of one customer. */
export function recordingKey(s: RecordingSnapshot): string {
  const part = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');
  return `${part(s.customer_id)}:${part(s.owner_user_id)}:${sessionId(s)}`;
}

export interface TranscriptLine {
  key: string;
  startedAt: number | null;
  speaker: string;
  text: string;
}

export function transcriptLines(s: RecordingSnapshot | null | undefined): TranscriptLine[] {
  const lines = Array.isArray(s?.transcript) ? s.transcript.filter(isObj) : [];
  return lines.map((l, i) => ({
    key: typeof l.id === 'string' || typeof l.id === 'number' ? String(l.id) : `t${i}`,
    startedAt: typeof l.started_at_ms === 'number' ? l.started_at_ms : null,
    speaker: typeof l.speaker === 'string' ? l.speaker : '',
    text: typeof l.text === 'string' ? l.text : '',
  }));
}

export function partialLines(s: RecordingSnapshot | null | undefined): TranscriptLine[] {
  const lines = Array.isArray(s?.partials) ? s.partials.filter(isObj) : [];
  return lines.map((l, i) => ({
    key: typeof l.utterance_id === 'string' ? l.utterance_id : `p${i}`,
    startedAt: null,
    speaker: typeof l.speaker === 'string' ? l.speaker : '',
    text: typeof l.text === 'string' ? l.text : '',
  }));
}

export function filesOf(s: RecordingSnapshot | null | undefined): Array<{ kind: string; ref: string } & Record<string, unknown>> {
  const files = Array.isArray(s?.files) ? s.files.filter(isObj) : [];
  return files.filter((f) => typeof f.kind === 'string').map((f) => ({ ...f, kind: f.kind as string, ref: typeof f.ref === 'string' ? f.ref : '' }));
}

/** Minutes (two digits at least), a colon and two-digit seconds. */
export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  return `${String(Math.floor(total / 60)).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`;
}
