// Mentions in the room composer: when the text before the caret asks for
// one, which members it may mean, and what choosing one does to the draft.
import type { RoomTurn } from '../roomLive';
import type { Json } from './timeline';

export interface MentionQuery {
  /** Index of the "@" in the draft. */
  start: number;
  query: string;
}

export const MENTION_QUERY_MAX = 40;
export const MENTION_CANDIDATES_MAX = 6;

const QUERY = new RegExp(`(^|\\s)@([^\\s@]{0,${MENTION_QUERY_MAX}})$`, 'u');

/** The mention the user is writing at the caret, or null. */
export function activeQuery(draft: string, caret: number): MentionQuery | null {
  const before = draft.slice(0, Math.max(0, Math.min(caret, draft.length)));
  const m = QUERY.exec(before);
  if (!m) return null;
  return { start: before.length - m[2].length - 1, query: m[2] };
}

/** What stays hidden after Escape: this query at this place. */
export function queryKey(q: MentionQuery): string {
  return `${q.start}:${q.query}`;
}

/** Text compared without accents and case. */
export function fold(s: string): string {
  return s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

export interface RoomMember {
  id: string;
  kind: string;
  display: string;
}

export function readMembers(list: readonly Json[]): RoomMember[] {
  return list.map((m) => ({
    id: typeof m.id === 'string' ? m.id : m.id === undefined || m.id === null ? '' : String(m.id),
    kind: typeof m.kind === 'string' ? m.kind : '',
    display: typeof m.display === 'string' ? m.display : '',
  }));
}

/** Everyone in the room but the user, agents first, otherwise in room order. */
export function othersAgentsFirst(members: readonly RoomMember[], selfId: string): RoomMember[] {
  const others = members.filter((m) => selfId === '' || m.id !== selfId);
  return [...others.filter((m) => m.kind === 'agent'), ...others.filter((m) => m.kind !== 'agent')];
}

function matches(display: string, query: string): boolean {
  const name = fold(display);
  const q = fold(query);
  if (q === '' || name.startsWith(q)) return true;
  return name.split(/\s+/u).some((word) => word.startsWith(q));
}

export function mentionCandidates(members: readonly RoomMember[], selfId: string, query: string): RoomMember[] {
  return othersAgentsFirst(members, selfId)
    .filter((m) => m.display.trim() !== '' && matches(m.display, query))
    .slice(0, MENTION_CANDIDATES_MAX);
}

/** The role a mention row adds on the desktop. */
export function mentionRole(m: RoomMember, speaker: RoomTurn | null, presence: ReadonlyMap<string, boolean>): string {
  if (m.kind === 'agent') return speaker?.speakerId === m.id ? 'Agent · speaking' : 'Agent';
  return presence.get(m.id) === true ? 'Person · here' : 'Person';
}

/**
 * The draft with a mention of `name` at the caret: it replaces the query
 * being written (if any), swallows the blanks after the caret, and stands
 * apart from the word before it.
 */
export function insertMention(draft: string, caret: number, name: string): { text: string; caret: number } {
  const at = Math.max(0, Math.min(caret, draft.length));
  const q = activeQuery(draft, at);
  let before = draft.slice(0, q ? q.start : at);
  const after = draft.slice(at).replace(/^\s+/u, '');
  if (before !== '' && !/\s$/u.test(before)) before += ' ';
  const mention = `@${name.trim().split(/\s+/u).join(' ')} `;
  return { text: before + mention + after, caret: before.length + mention.length };
}
