// The rules of a room's timeline: how messages are keyed, merged and
// ordered, who said what, what counts as unread, the catch-up bullets, the
// day dividers, the notice texts and the header's status line.
import { dayHeading } from '../../i18n';
import { firstChars } from '../../lib/text';
import { presenceCount, typingSentence, type RoomTurn, type TurnNotice } from '../roomLive';

export type Json = Record<string, unknown>;
/** A room message as the coordinator sends it; only the members read here matter. */
export type RoomMsg = Json;

export const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);
const metaOf = (m: RoomMsg): Json => (isObj(m.meta) ? m.meta : {});

const DIGITS = /^\d{1,15}$/;

/** The message id as a number: a non-negative safe integer, or 1 to 15 decimal digits. */
export function numericId(m: RoomMsg): number | null {
  const id = m.id;
  if (typeof id === 'number') return Number.isSafeInteger(id) && id >= 0 ? id : null;
  if (typeof id === 'string' && DIGITS.test(id)) return Number(id);
  return null;
}

const hasId = (m: RoomMsg) => m.id !== undefined && m.id !== null;

/** The identity of a message in the list: its id, else its second and text. */
export function messageKey(m: RoomMsg): string {
  if (hasId(m)) return `id:${String(m.id)}`;
  return `k:${String(m.ts ?? '')}:${String(m.text ?? '')}`;
}

/** The message's live transcript document, when it is well formed. */
export function liveTranscript(m: RoomMsg): ({ version: number; segments: unknown[] } & Json) | null {
  const doc = metaOf(m).live_transcript;
  if (!isObj(doc) || !Number.isInteger(doc.version) || !Array.isArray(doc.segments)) return null;
  return doc as { version: number; segments: unknown[] } & Json;
}

const transcriptVersion = (m: RoomMsg): number => liveTranscript(m)?.version ?? 0;

function sortValue(m: RoomMsg): number {
  const id = numericId(m) ?? (typeof m.id === 'number' && Number.isFinite(m.id) ? m.id : null);
  if (id !== null) return id;
  if (typeof m.ts === 'number' && Number.isFinite(m.ts)) return m.ts;
  return 0;
}

/**
 * The list with the incoming messages taken in: new keys, and transcript
 * messages whose document is newer than the one held. The same list comes
 * back when nothing was taken, so an idle refresh redraws nothing.
 */
export function mergeMessages(current: readonly RoomMsg[], incoming: readonly RoomMsg[] | null | undefined): readonly RoomMsg[] {
  if (!incoming || incoming.length === 0) return current;
  const byKey = new Map<string, RoomMsg>();
  for (const m of current) byKey.set(messageKey(m), m);
  let taken = false;
  for (const m of incoming) {
    if (!isObj(m)) continue;
    const key = messageKey(m);
    const held = byKey.get(key);
    if (held && !(liveTranscript(m) && transcriptVersion(m) > transcriptVersion(held))) continue;
    byKey.set(key, m);
    taken = true;
  }
  if (!taken) return current;
  return [...byKey.values()].sort((a, b) => sortValue(a) - sortValue(b));
}

export type SpeakerKind = 'system' | 'human' | 'agent' | (string & {});

export function speakerKind(m: RoomMsg): SpeakerKind {
  const kind = metaOf(m).speaker_kind;
  if (typeof kind === 'string' && kind !== '') return kind;
  if (m.from_id === 'system') return 'system';
  if (m.role === 'user') return 'human';
  return 'agent';
}

/** Written by the user: by member id when the room told it, else by the name the coordinator gives the user. */
export function isMine(m: RoomMsg, selfId: string): boolean {
  if (speakerKind(m) !== 'human') return false;
  if (selfId !== '') return m.from_id === selfId;
  return m.from_agent === 'You' || m.from_agent === '' || m.from_agent === undefined || m.from_agent === null;
}

export function countsAsRead(m: RoomMsg, selfId: string): boolean {
  return isMine(m, selfId) || speakerKind(m) === 'system';
}

export interface Unread {
  /** Key of the first unread message, before which the divider stands. */
  firstKey: string | null;
  count: number;
}

/** Messages of others above the mark the room had when it was opened; none without a mark. */
export function unreadOf(list: readonly RoomMsg[], seenAtOpening: number | null, selfId: string): Unread {
  if (seenAtOpening === null) return { firstKey: null, count: 0 };
  let firstKey: string | null = null;
  let count = 0;
  for (const m of list) {
    const n = numericId(m);
    if (n === null || n <= seenAtOpening || countsAsRead(m, selfId)) continue;
    firstKey ??= messageKey(m);
    count += 1;
  }
  return { firstKey, count };
}

export function dividerText(count: number): string {
  return count === 1 ? '1 new since you left' : `${count} new since you left`;
}

/** The highest numeric id of the list, or null. */
export function highestId(list: readonly RoomMsg[]): number | null {
  let best: number | null = null;
  for (const m of list) {
    const n = numericId(m);
    if (n !== null && (best === null || n > best)) best = n;
  }
  return best;
}

export const CATCHUP_MIN_UNREAD = 3;
export const CATCHUP_MAX_BULLETS = 5;
export const CATCHUP_BULLET_CHARS = 280;

/** The catch-up bullets of a `room_catchup` answer, or null when it holds none. */
export function catchupBullets(answer: unknown): string[] | null {
  if (!isObj(answer)) return null;
  let list: unknown[] | null = null;
  if (Array.isArray(answer.bullets)) list = answer.bullets;
  else if (isObj(answer.summary) && Array.isArray(answer.summary.bullets)) list = answer.summary.bullets;
  else if (isObj(answer.catchup) && Array.isArray(answer.catchup.bullets)) list = answer.catchup.bullets;
  if (!list) return null;
  const out: string[] = [];
  for (const b of list) {
    const raw = typeof b === 'string' ? b : isObj(b) && typeof b.text === 'string' ? b.text : '';
    const trimmed = raw.trim();
    if (!trimmed) continue;
    out.push(firstChars(trimmed, CATCHUP_BULLET_CHARS));
    if (out.length === CATCHUP_MAX_BULLETS) break;
  }
  return out.length > 0 ? out : null;
}

function dayKey(m: RoomMsg): string | null {
  if (typeof m.ts !== 'number' || !Number.isFinite(m.ts)) return null;
  const d = new Date(m.ts * 1000);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/** The day label before message i, or null when it continues the previous message's day. */
export function dayDivider(list: readonly RoomMsg[], i: number): string | null {
  const key = dayKey(list[i]);
  if (key === null) return null;
  if (i > 0 && dayKey(list[i - 1]) === key) return null;
  return dayHeading((list[i].ts as number) * 1000);
}

const REASONS: Record<string, string> = {
  over_budget: 'blocked by the Room’s spend limit',
  errored: 'the Agent turn failed',
  redundant_after_share: 'a duplicate file-share caption was omitted',
  duplicate_without_human_turn: 'an exact autonomous duplicate was omitted',
  empty: 'the Agent returned no final text',
  round_ended: 'delivery could not be confirmed after the round ended',
  reconnect_unconfirmed: 'delivery could not be confirmed after reconnecting',
  agent_canceled: 'the reply was stopped',
};

export function reasonText(code: string): string {
  return Object.hasOwn(REASONS, code) ? REASONS[code] : code.replace(/_/g, ' ');
}

export function noticeText(n: TurnNotice): string {
  return `${n.speakerDisplay} draft not posted. ${reasonText(n.reason)}. See Decisions for the durable audit.`;
}

/** A session's `started_at` in page milliseconds: seconds or milliseconds since the epoch, or a date text. */
export function startedAtMs(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v) && v > 0) return v < 1e12 ? v * 1000 : v;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    if (Number.isFinite(n)) return startedAtMs(n);
    const parsed = Date.parse(v);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

export interface StatusInput {
  speaker: RoomTurn | null;
  /** The first live meeting session, or null. */
  liveSession: Json | null;
  typing: ReadonlyMap<string, string>;
  presence: ReadonlyMap<string, boolean>;
  room: Json | null;
  now: number;
}

export interface StatusLine {
  text: string;
  mood: 'working' | 'asleep' | 'idle';
}

export function memberList(room: Json | null): Json[] {
  return room && Array.isArray(room.members) ? room.members.filter(isObj) : [];
}

/** The header's one line, the first that applies. */
export function statusLine(s: StatusInput): StatusLine {
  if (s.speaker) return { text: `${s.speaker.display} is speaking`, mood: 'working' };
  if (s.liveSession) {
    const started = startedAtMs(s.liveSession.started_at);
    if (started === null) return { text: 'Meeting in progress', mood: 'working' };
    const minutes = Math.max(0, Math.round((s.now - started) / 60_000));
    return { text: `Meeting in progress · ${minutes} min`, mood: 'working' };
  }
  const typing = typingSentence(s.typing);
  if (typing) return { text: typing, mood: 'working' };
  if (s.room?.paused === true) return { text: 'Paused · Agents won’t reply until you resume', mood: 'asleep' };
  if (s.room?.archived === true) return { text: 'Archived', mood: 'asleep' };
  if (s.room?.status === 'closed') return { text: 'Closed', mood: 'asleep' };
  return { text: presenceCount(memberList(s.room).length, s.presence), mood: 'idle' };
}
