// What the live map reads out of a work scene: who is doing what, the goal,
// the mode sentence, where everyone stands, the latest exchanges and who
// spoke to whom. The scene is the coordinator's and may lack any member, so
// every reader here tolerates missing or mistyped fields.
import type { Json } from '../roomLive';

export type Scene = Json;

/** A message of the agent conversation, as the Focus mode hands it over. */
export interface FieldMessage {
  id?: unknown;
  role?: string;
  text?: string;
  ts?: number;
}

export interface RecentMessage {
  message_id: string;
  speaker_id: string;
  speaker_display: string;
  speaker_kind: string;
  text: string;
  created_at: number;
}

export type SelectionKind = 'participant' | 'workstream' | 'message' | 'attention';
export interface Selection {
  kind: SelectionKind;
  id: string;
}

export interface Activity {
  summary: string;
  detail: string;
}

export interface Position {
  x: number;
  y: number;
}

export interface FlowLine {
  key: string;
  from: Position;
  to: Position;
  last: boolean;
}

/** The middle of the stage, where the goal sits and the spokes start. */
export const CENTRE: Position = { x: 50, y: 53 };

export const obj = (v: unknown): Json => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : {});
export const list = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((e): e is Json => !!e && typeof e === 'object' && !Array.isArray(e)) : []);
export const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const filled = (v: unknown): string => text(v).trim();
const firstFilled = (...values: unknown[]): string => {
  for (const v of values) {
    const t = filled(v);
    if (t) return t;
  }
  return '';
};
const lastWhere = <T>(items: readonly T[], keep: (item: T) => boolean): T | undefined => {
  for (let i = items.length - 1; i >= 0; i--) if (keep(items[i])) return items[i];
  return undefined;
};

export const isOneToOne = (scene: Scene): boolean => scene.conversation_kind === 'one_to_one';
export const participantsOf = (scene: Scene): Json[] => list(scene.participants);
export const idOf = (item: Json): string => text(item.id);
export const isAgent = (p: Json): boolean => p.kind === 'agent';
export const displayOf = (p: Json): string => filled(p.display) || idOf(p);

export function speakingParticipant(scene: Scene): Json | null {
  return participantsOf(scene).find((p) => p.state === 'speaking') ?? null;
}

export function participantActivity(scene: Scene, participant: Json): Activity {
  const id = idOf(participant);
  const turns = list(scene.active_turns);
  const turn = lastWhere(turns, (t) => text(t.speaker_id) === id) ?? (participant.state === 'speaking' ? turns[turns.length - 1] : undefined);
  const step = lastWhere(list(scene.progress), (e) => text(e.actor_id) === id);
  const t = turn ?? {};
  const s = step ?? {};
  return {
    summary: firstFilled(t.voice, t.status, obj(t.progress).summary, participant.activity, s.summary, participant.status_label),
    detail: firstFilled(t.text, obj(participant.latest_message).text, s.state_summary, s.next_action, participant.status_reason),
  };
}

function latestUserText(messages: readonly FieldMessage[] | undefined): string {
  return filled(lastWhere(messages ?? [], (m) => m.role === 'user' && !!filled(m.text))?.text);
}

export function goalText(scene: Scene, messages?: readonly FieldMessage[]): string {
  const title = filled(obj(scene.objective).title);
  return isOneToOne(scene) ? latestUserText(messages) || title : title;
}

export function mapLabel(scene: Scene, label?: string): string {
  return label || (isOneToOne(scene) ? 'Conversation overview' : 'Team overview');
}

const ROOM_MODES: Record<string, string> = {
  neutral: 'Following the conversation',
  gather: 'Gathering contributions',
  explore: 'Exploring several paths',
  debate: 'Testing ideas together',
  review: 'Reviewing a blocked step',
  converge: 'Bringing the room together',
};
const ONE_TO_ONE_MODES: Record<string, string> = {
  neutral: 'Understanding your request',
  gather: 'Gathering what matters',
  explore: 'Exploring possible paths',
  debate: 'Testing the strongest ideas',
  review: 'Reviewing a blocked step',
  converge: 'Bringing the answer together',
};

export function modeSentence(scene: Scene): string {
  const mode = text(obj(scene.presentation).mode);
  if (!isOneToOne(scene)) return ROOM_MODES[mode] ?? ROOM_MODES.neutral;
  if (!speakingParticipant(scene)) return 'Ready for your next turn';
  return ONE_TO_ONE_MODES[mode] ?? ONE_TO_ONE_MODES.neutral;
}

export function guideLine(scene: Scene): string {
  return isOneToOne(scene) ? 'Your request, recent progress, and results in one place.' : 'See who is working, what they shared, and what needs you.';
}

export function nowLine(scene: Scene): string {
  const speaker = speakingParticipant(scene);
  if (speaker) return `${displayOf(speaker)} is ${participantActivity(scene, speaker).summary || 'responding'}`;
  if (isOneToOne(scene)) return 'Ready for your next message';
  return filled(obj(obj(scene.conversation).floor).summary) || 'The room is open';
}

const round = (n: number) => Math.round(n * 1000) / 1000;

/** Where each participant stands, in percent of the stage, in scene order. */
export function participantPositions(scene: Scene): Position[] {
  const people = participantsOf(scene);
  if (isOneToOne(scene)) return people.map((_, i) => (i === 0 ? { x: 22, y: 55 } : i === 1 ? { x: 78, y: 55 } : { x: 50, y: 78 }));
  const n = Math.max(1, people.length);
  return people.map((_, i) => {
    const angle = ((-90 + (360 * i) / n) * Math.PI) / 180;
    return { x: round(50 + 37 * Math.cos(angle)), y: round(53 + 34 * Math.sin(angle)) };
  });
}

const hasTime = (ts: unknown): ts is number => typeof ts === 'number' && Number.isFinite(ts);

function localId(m: FieldMessage, index: number): string {
  const id = text(m.id);
  if (id) return `local:id:${id}`;
  if (hasTime(m.ts)) return `local:${m.role ?? ''}:${m.ts}`;
  return `local:index:${index}`;
}

/**
 * The latest exchanges: the room's own, or, for the Focus mode of an agent
 * conversation, the conversation's messages voiced by the scene's two sides.
 */
export function recentMessages(scene: Scene, messages?: readonly FieldMessage[]): RecentMessage[] {
  if (isOneToOne(scene) && messages) {
    const people = participantsOf(scene);
    const human = people.find((p) => !isAgent(p));
    const agent = people.find(isAgent);
    return messages
      .map((m, index) => ({ m, index }))
      .filter(({ m }) => !!filled(m.text))
      .slice(-4)
      .map(({ m, index }) => {
        const mine = m.role === 'user';
        const side = mine ? human : agent;
        return {
          message_id: localId(m, index),
          speaker_id: side ? idOf(side) : '',
          speaker_display: (side && filled(side.display)) || (mine ? 'You' : 'Agent'),
          speaker_kind: mine ? 'human' : 'agent',
          text: text(m.text),
          created_at: hasTime(m.ts) ? m.ts : 0,
        };
      });
  }
  return list(obj(scene.conversation).recent_messages)
    .slice(-4)
    .map((m) => ({
      message_id: text(m.message_id),
      speaker_id: text(m.speaker_id),
      speaker_display: filled(m.speaker_display) || text(m.speaker_id),
      speaker_kind: text(m.speaker_kind),
      text: text(m.text),
      created_at: hasTime(m.created_at) ? m.created_at : 0,
    }));
}

/** Who spoke to whom lately: the last six hand-overs between two participants. */
export function speakerFlow(scene: Scene, positions: readonly Position[]): FlowLine[] {
  const at = new Map(participantsOf(scene).map((p, i) => [idOf(p), positions[i]] as const));
  const lines = list(obj(scene.conversation).speaker_flow)
    .filter((f) => at.has(text(f.from_id)) && at.has(text(f.to_id)))
    .slice(-6);
  return lines.map((f, i) => ({
    key: `${i}:${text(f.message_id)}:${text(f.from_id)}>${text(f.to_id)}`,
    from: at.get(text(f.from_id))!,
    to: at.get(text(f.to_id))!,
    last: i === lines.length - 1,
  }));
}

export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => Array.from(w)[0] ?? '')
    .join('')
    .toUpperCase();
}

export const workstreamsOf = (scene: Scene): Json[] => list(scene.workstreams).slice(0, 5);
export const artifactsOf = (scene: Scene): Json[] => list(scene.artifacts).slice(-4);
export const attentionOf = (scene: Scene): Json | null => {
  const a = obj(scene.attention);
  return a.required === true ? a : null;
};

/** The goal's progress as a fraction, or null when the scene gives none. */
export function progressOf(scene: Scene): number | null {
  const p = obj(scene.objective).progress;
  return typeof p === 'number' && Number.isFinite(p) ? Math.min(1, Math.max(0, p)) : null;
}

export function progressLabel(scene: Scene): string | null {
  const p = progressOf(scene);
  if (p === null) return null;
  return filled(obj(scene.objective).progress_label) || `${Math.round(p * 100)}%`;
}

function attentionHeld(scene: Scene, subjectId: string): boolean {
  const a = attentionOf(scene);
  return a !== null && text(a.subject_id) === subjectId;
}

/** Keeps the selection only while the new scene still shows what it points at. */
export function pruneSelection(selection: Selection | null, scene: Scene | null, messages?: readonly FieldMessage[]): Selection | null {
  if (!selection || !scene) return selection;
  const { kind, id } = selection;
  const held =
    kind === 'participant'
      ? participantsOf(scene).some((p) => idOf(p) === id)
      : kind === 'workstream'
        ? workstreamsOf(scene).some((w) => idOf(w) === id)
        : kind === 'message'
          ? recentMessages(scene, messages).some((m) => m.message_id === id)
          : attentionHeld(scene, id);
  return held ? selection : null;
}
