// The live state of rooms, fed by the room events of the coordinator stream
// and by reloading the open room: who speaks and what it has said so far,
// who is here and typing, bids for the next turn, meeting captions, the
// contract, and notices for turns that ended without a message.
//
// Every change is computed from the latest map, so events and loads that
// interleave never lose each other's updates.

export type Json = Record<string, unknown>;

export interface Engine {
  framework: string;
  model: string;
  [key: string]: string;
}

export interface RoomTurn {
  turnSeq: number;
  speakerId: string;
  display: string;
  text: string;
  status: string;
  voice: string;
  steps: string[];
  progress?: unknown;
  engine?: Engine;
  cancelable?: boolean;
  stopping?: boolean;
  lastTextSeq: number;
  lastStatusSeq: number;
  lastVoiceSeq: number;
  lastProgressSeq: number;
}

export interface RoomMessage {
  id: unknown;
  conversation_id: unknown;
  ts: unknown;
  type: 'room.message';
  from_agent: unknown;
  from_id: unknown;
  role: unknown;
  text: unknown;
  refs?: unknown[];
  meta: unknown;
  engine: Engine | null;
  steps?: string[];
}

export interface TurnNotice {
  key: string;
  turnSeq: number;
  speakerId: string;
  speakerDisplay: string;
  reason: string;
}

export interface Bidding {
  candidates: Array<{ id: string; display: string | null }>;
  waitS: number;
  byHuman: boolean;
  startedAt: number;
}

export interface Caption {
  sessionId: string;
  participantId: string;
  display: string;
  text: string;
  revision: number;
}

export interface RoomLiveRecord {
  speaker: RoomTurn | null;
  live: ReadonlyMap<string, RoomTurn>;
  finals: RoomMessage[];
  presence: ReadonlyMap<string, boolean>;
  typing: ReadonlyMap<string, string>;
  notices?: TurnNotice[];
  bidding?: Bidding | null;
  captions?: ReadonlyMap<string, Caption>;
  contract?: unknown;
  room?: Json;
  transcriptProtocol?: boolean;
}

export type RoomLiveMap = ReadonlyMap<string, RoomLiveRecord>;

export function emptyRecord(): RoomLiveRecord {
  return { speaker: null, live: new Map(), finals: [], presence: new Map(), typing: new Map() };
}

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const num = (v: unknown, fallback = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const isObj = (v: unknown): v is Json => !!v && typeof v === 'object' && !Array.isArray(v);

export function turnKey(turnSeq: number, speakerId: string): string {
  return `${turnSeq}:${speakerId}`;
}

export function newTurn(turnSeq: number, speakerId: string, display?: string | null): RoomTurn {
  return {
    turnSeq,
    speakerId,
    display: display || speakerId || 'Agent',
    text: '',
    status: '',
    voice: '',
    steps: [],
    lastTextSeq: -1,
    lastStatusSeq: -1,
    lastVoiceSeq: -1,
    lastProgressSeq: -1,
  };
}

function withStep(steps: string[], step: string): string[] {
  return steps[steps.length - 1] === step ? steps : [...steps, step];
}

/** The turn after one text delta; the same turn when the delta is stale. */
export function applyTextDelta(turn: RoomTurn, e: Json): RoomTurn {
  const n = num(e.delta_seq);
  const t = text(e.text) ?? '';
  switch (e.kind) {
    case 'status': {
      if (n < turn.lastStatusSeq) return turn;
      const next = { ...turn, status: t, lastStatusSeq: n };
      if (t.trim()) next.steps = withStep(turn.steps, t);
      return next;
    }
    case 'voice': {
      if (n < turn.lastVoiceSeq || n <= turn.lastTextSeq) return turn;
      const next = { ...turn, voice: t, lastVoiceSeq: n };
      if (t.trim()) next.steps = withStep(turn.steps, `💬 ${t}`);
      return next;
    }
    case 'progress':
      if (n < turn.lastProgressSeq || e.progress === undefined) return turn;
      return { ...turn, progress: e.progress, lastProgressSeq: n };
    default:
      if (n <= turn.lastTextSeq) return turn;
      return { ...turn, text: e.replace === true ? t : turn.text + t, voice: '', lastTextSeq: n };
  }
}

/** Step lists as the coordinator sends them, as texts: blanks and repeats dropped. */
export function normaliseSteps(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  const out: string[] = [];
  for (const entry of list) {
    let step: string | null = null;
    if (typeof entry === 'string') step = entry;
    else if (isObj(entry) && typeof entry.text === 'string' && entry.text.trim()) step = entry.kind === 'voice' ? `💬 ${entry.text}` : entry.text;
    if (!step || !step.trim()) continue;
    if (out[out.length - 1] === step) continue;
    out.push(step);
  }
  return out;
}

const ENGINE_TEXTS = ['provider', 'label', 'model_ref', 'runtime_role', 'placement_generation', 'software_revision', 'task', 'source'];
const ENGINE_TRIMMED = ['trust_class', 'provider_label', 'attribution'];

/** The engine record of a value; null without a non-empty framework. */
export function readEngine(v: unknown): Engine | null {
  if (!isObj(v) || !nonEmpty(v.framework)) return null;
  const out: Engine = { framework: v.framework as string, model: text(v.model) ?? '' };
  for (const k of ENGINE_TEXTS) {
    const t = text(v[k]);
    if (t === null) continue;
    if ((k === 'label' || k === 'model_ref') && t === '') continue;
    out[k] = t;
  }
  for (const k of ENGINE_TRIMMED) {
    const t = text(v[k])?.trim();
    if (t) out[k] = t;
  }
  return out;
}

function lastTurn(live: ReadonlyMap<string, RoomTurn>): RoomTurn | null {
  let last: RoomTurn | null = null;
  for (const t of live.values()) last = t;
  return last;
}

/** Ends a turn: out of `live`, with one notice when it had text. */
function endWithNotice(r: RoomLiveRecord, key: string, turnSeq: number, speakerId: string, reason: string, hadText: boolean, display?: string | null): RoomLiveRecord {
  const held = r.live.get(key);
  const live = new Map(r.live);
  live.delete(key);
  const notices = r.notices ?? [];
  const withText = hadText || !!held?.text;
  if (!withText || notices.some((x) => x.key === key)) return { ...r, live };
  const notice: TurnNotice = { key, turnSeq, speakerId, speakerDisplay: display || held?.display || speakerId, reason };
  return { ...r, live, notices: [...notices, notice] };
}

function endAll(r: RoomLiveRecord, reason: string, keys?: Iterable<string>): RoomLiveRecord {
  let out = r;
  for (const key of keys ?? [...r.live.keys()]) {
    const t = r.live.get(key);
    if (!t) continue;
    out = endWithNotice(out, key, t.turnSeq, t.speakerId, reason, !!t.text);
  }
  return out;
}

/** What a reducer asks of its surroundings besides the new map. */
export interface RoomEffects {
  transcript?: Json;
  unreadRoom?: string;
  caption?: { roomId: string; key: string; revision: number };
  bidding?: { roomId: string; bidding: Bidding };
  refreshCancelable?: string;
  roomListPatch?: { roomId: string; patch: (entry: Json) => Json };
  loadRooms?: boolean;
}

export interface RoomContext {
  openRoom: string | null;
  now: number;
  /** Undecided (null), or whether `get_room` reports `cancelable` on its turns. */
  cancelableSupport: boolean | null;
  /** Recall references per "room:speaker", taken by the speaker's message. */
  recall: Map<string, unknown[]>;
}

function put(map: RoomLiveMap, roomId: string, r: RoomLiveRecord): RoomLiveMap {
  return new Map(map).set(roomId, r);
}

function hasLiveTranscript(meta: unknown): boolean {
  if (!isObj(meta) || !isObj(meta.live_transcript)) return false;
  const doc = meta.live_transcript;
  return Number.isInteger(doc.version) && Array.isArray(doc.segments);
}

function turnSeqOfMeta(meta: unknown): number | null {
  if (!isObj(meta)) return null;
  const v = meta.turn_seq;
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : null;
}

function readCandidates(list: unknown): Bidding['candidates'] {
  const out: Bidding['candidates'] = [];
  if (!Array.isArray(list)) return out;
  for (const c of list) {
    let id: string | null = null;
    let display: string | null = null;
    if (typeof c === 'string') id = c;
    else if (isObj(c) && typeof c.id === 'string') {
      id = c.id;
      if (typeof c.display === 'string' && c.display.trim()) display = c.display;
    }
    if (!id || out.some((x) => x.id === id)) continue;
    out.push({ id, display });
  }
  return out;
}

/** How long a bidding round stays shown, in milliseconds. */
export function biddingLifetime(b: Bidding): number {
  return (Math.max(b.waitS, 5) + 15) * 1000;
}

export const CAPTION_LIFETIME_MS = 8_000;

/**
 * One room event applied to the live state. The map is unchanged (the same
 * object) when the event changes nothing; effects say what else it asks for.
 */
export function reduceRoomEvent(map: RoomLiveMap, e: Json, ctx: RoomContext): { map: RoomLiveMap; effects: RoomEffects } {
  const effects: RoomEffects = {};
  const type = text(e.type) ?? '';
  const roomId = nonEmpty(e.room_id);
  const rec = (id: string) => map.get(id) ?? emptyRecord();

  const transcriptType = type.startsWith('room.transcript.');
  if (transcriptType || type === 'room.message') {
    effects.transcript = e;
    const id = roomId ?? nonEmpty(e.conversation_id);
    if (id && (transcriptType || hasLiveTranscript(e.meta)) && map.get(id)?.transcriptProtocol !== true) map = put(map, id, { ...rec(id), transcriptProtocol: true });
  }

  switch (type) {
    case 'room.session.caption': {
      const session = nonEmpty(e.session_id);
      const participant = nonEmpty(e.participant_id);
      const t = text(e.text);
      if (!roomId || !session || !participant || t === null) return { map, effects };
      const key = `${session}:${participant}`;
      const caption: Caption = {
        sessionId: session,
        participantId: participant,
        display: nonEmpty(e.speaker_display) ?? 'Participant',
        text: t,
        revision: num(e.revision, 1),
      };
      const r = rec(roomId);
      effects.caption = { roomId, key, revision: caption.revision };
      return { map: put(map, roomId, { ...r, captions: new Map(r.captions ?? []).set(key, caption) }), effects };
    }
    case 'room.contract.created':
    case 'room.contract.updated':
    case 'room.lead.renewed':
    case 'room.lead.transferred':
    case 'room.lead.blocked':
      if (!roomId || e.contract === undefined) return { map, effects };
      return { map: put(map, roomId, { ...rec(roomId), contract: e.contract }), effects };
    case 'room.turn.start': {
      const speaker = nonEmpty(e.speaker_id);
      if (!roomId || !speaker) return { map, effects };
      const turn = newTurn(num(e.turn_seq), speaker, text(e.speaker_display));
      if (typeof e.cancelable === 'boolean') turn.cancelable = e.cancelable;
      const r = rec(roomId);
      const live = new Map(r.live).set(turnKey(turn.turnSeq, speaker), turn);
      if (roomId === ctx.openRoom && typeof e.cancelable !== 'boolean' && ctx.cancelableSupport !== false) effects.refreshCancelable = roomId;
      return { map: put(map, roomId, { ...r, live, speaker: turn, bidding: null }), effects };
    }
    case 'room.bids.start':
    case 'room.bids': {
      if (!roomId) return { map, effects };
      let bidding: Bidding | null = null;
      if (type === 'room.bids.start') {
        const candidates = readCandidates(e.candidates);
        if (candidates.length > 0) {
          const w = typeof e.wait_s === 'number' && Number.isFinite(e.wait_s) && e.wait_s > 0 ? e.wait_s : 0;
          bidding = { candidates, waitS: w, byHuman: e.by_human === true, startedAt: ctx.now };
        }
      }
      const r = map.get(roomId);
      if (!bidding && !r?.bidding) return { map, effects };
      if (bidding) effects.bidding = { roomId, bidding };
      return { map: put(map, roomId, { ...(r ?? emptyRecord()), bidding }), effects };
    }
    case 'room.turn.cancel': {
      const speaker = nonEmpty(e.speaker_id);
      const r = roomId ? map.get(roomId) : undefined;
      if (!roomId || !speaker || typeof e.turn_seq !== 'number' || !r) return { map, effects };
      const key = turnKey(e.turn_seq, speaker);
      const held = r.live.get(key);
      if (!held || held.stopping) return { map, effects };
      const turn = { ...held, stopping: true };
      const speakerNext = r.speaker && turnKey(r.speaker.turnSeq, r.speaker.speakerId) === key ? turn : r.speaker;
      return { map: put(map, roomId, { ...r, live: new Map(r.live).set(key, turn), speaker: speakerNext }), effects };
    }
    case 'room.turn.delta': {
      const speaker = nonEmpty(e.speaker_id);
      if (!roomId || !speaker) return { map, effects };
      const r = rec(roomId);
      const seq = num(e.turn_seq);
      const key = turnKey(seq, speaker);
      const held = r.live.get(key) ?? newTurn(seq, speaker, speaker);
      let turn: RoomTurn;
      if (e.kind === 'engine') {
        const engine = readEngine(isObj(e.engine) ? e.engine : e);
        if (!engine) return { map, effects };
        turn = { ...held, engine };
      } else {
        turn = applyTextDelta(held, e);
        if (turn === held) return { map, effects };
      }
      return { map: put(map, roomId, { ...r, live: new Map(r.live).set(key, turn), speaker: turn }), effects };
    }
    case 'room.recall': {
      const speaker = nonEmpty(e.speaker_id);
      if (roomId && speaker && Array.isArray(e.refs) && e.refs.length > 0) {
        const k = `${roomId}:${speaker}`;
        ctx.recall.set(k, [...(ctx.recall.get(k) ?? []), ...e.refs]);
      }
      return { map, effects };
    }
    case 'room.message': {
      const id = roomId ?? nonEmpty(e.conversation_id);
      if (!id) return { map, effects };
      const r = rec(id);
      const fromId = nonEmpty(e.from_id);
      const meta = isObj(e.meta) ? e.meta : (e.meta ?? null);
      const refs = fromId ? ctx.recall.get(`${id}:${fromId}`) : undefined;
      if (fromId) ctx.recall.delete(`${id}:${fromId}`);
      const seq = turnSeqOfMeta(meta);
      let doneKey: string | null = null;
      if (fromId && seq !== null) doneKey = r.live.has(turnKey(seq, fromId)) ? turnKey(seq, fromId) : null;
      else if (fromId) doneKey = [...r.live.entries()].find(([, t]) => t.speakerId === fromId)?.[0] ?? null;
      else if (r.live.size === 1) doneKey = [...r.live.keys()][0];
      const done = doneKey ? r.live.get(doneKey) : undefined;
      const live = new Map(r.live);
      if (doneKey) live.delete(doneKey);
      const message: RoomMessage = {
        id: e.id ?? null,
        conversation_id: e.conversation_id ?? null,
        ts: e.ts ?? null,
        type: 'room.message',
        from_agent: e.from_agent ?? null,
        from_id: e.from_id ?? null,
        role: e.role ?? null,
        text: e.text ?? null,
        meta,
        engine: readEngine(e.engine) ?? readEngine(isObj(meta) ? meta.engine : null) ?? done?.engine ?? null,
      };
      if (refs && refs.length > 0) message.refs = refs;
      if (done && done.steps.length > 0 && normaliseSteps(isObj(meta) ? meta.steps : null).length === 0) message.steps = done.steps;
      let notices = r.notices;
      if (fromId && seq !== null && notices) notices = notices.filter((x) => x.key !== turnKey(seq, fromId));
      if (id !== ctx.openRoom) effects.unreadRoom = id;
      const next: RoomLiveRecord = { ...r, live, speaker: lastTurn(live), finals: [...r.finals, message] };
      if (notices) next.notices = notices;
      return { map: put(map, id, next), effects };
    }
    case 'room.turn.silent': {
      const speaker = nonEmpty(e.speaker_id);
      if (!roomId || !speaker) return { map, effects };
      const seq = num(e.turn_seq);
      const r = endWithNotice(rec(roomId), turnKey(seq, speaker), seq, speaker, nonEmpty(e.reason) ?? 'empty', !!e.had_text, text(e.speaker_display));
      return { map: put(map, roomId, { ...r, speaker: lastTurn(r.live) }), effects };
    }
    case 'room.idle': {
      const r = roomId ? map.get(roomId) : undefined;
      if (!roomId || !r) return { map, effects };
      if (r.live.size === 0) return r.bidding ? { map: put(map, roomId, { ...r, bidding: null }), effects } : { map, effects };
      const ended = endAll(r, 'round_ended');
      return { map: put(map, roomId, { ...ended, live: new Map(), speaker: null, bidding: null }), effects };
    }
    case 'room.presence': {
      if (!roomId || e.user_id === null || e.user_id === undefined) return { map, effects };
      const user = String(e.user_id);
      const r = rec(roomId);
      const present = !!e.present;
      const typing = new Map(r.typing);
      if (!present) typing.delete(user);
      return { map: put(map, roomId, { ...r, presence: new Map(r.presence).set(user, present), typing }), effects };
    }
    case 'room.typing': {
      const actor = nonEmpty(e.actor_id);
      if (!roomId || !actor || (e.kind !== undefined && e.kind !== 'human')) return { map, effects };
      const r = rec(roomId);
      const typing = new Map(r.typing);
      if (e.typing) typing.set(actor, nonEmpty(e.display) ?? actor);
      else typing.delete(actor);
      return { map: put(map, roomId, { ...r, typing }), effects };
    }
    default:
      break;
  }

  if (!type.startsWith('room.')) return { map, effects };
  // Every other room type: the record's room and members, the room list entry, and a reload.
  if (type === 'room.updated' && roomId && isObj(e.room)) map = put(map, roomId, { ...rec(roomId), room: e.room });
  if (type === 'room.member.removed' && roomId && map.has(roomId) && e.member_id !== undefined) {
    const r = map.get(roomId)!;
    const live = new Map([...r.live].filter(([, t]) => t.speakerId !== e.member_id));
    if (live.size !== r.live.size) map = put(map, roomId, { ...r, live, speaker: lastTurn(live) });
  }
  if (roomId) effects.roomListPatch = { roomId, patch: (entry) => patchRoomEntry(entry, e, ctx.now) };
  effects.loadRooms = true;
  return { map, effects };
}

/** A room list entry as a room event changes it. */
export function patchRoomEntry(entry: Json, e: Json, nowMs: number): Json {
  let out: Json = { ...entry };
  if (e.members !== undefined) out.members = e.members;
  switch (e.type) {
    case 'room.updated':
      if (isObj(e.room)) out = { ...e.room };
      else if (typeof e.title === 'string') out.title = e.title;
      break;
    case 'room.status':
      if (e.status !== undefined) out.status = e.status;
      if (typeof e.paused === 'boolean') out.paused = e.paused;
      break;
    case 'room.archived':
      out.archived = true;
      out.archived_at = e.archived_at ?? Math.floor(nowMs / 1000);
      break;
    case 'room.unarchived':
      out.archived = false;
      out.archived_at = null;
      break;
  }
  return out;
}

function activeTurns(answer: unknown): Json[] {
  if (!isObj(answer)) return [];
  if (Array.isArray(answer.active_turns)) return answer.active_turns.filter(isObj);
  if (isObj(answer.live_turn)) return [answer.live_turn];
  return [];
}

/** Whether `get_room`'s active turns tell that turns may be stopped; null when there are none. */
export function cancelableSupportOf(answer: unknown): boolean | null {
  const turns = activeTurns(answer);
  if (turns.length === 0) return null;
  return turns.some((t) => typeof t.cancelable === 'boolean');
}

/** The open room's record after a `get_room` answer (the load on opening, or after a reconnect). */
export function applyRoomLoad(held: RoomLiveRecord | undefined, answer: unknown, reconnect: boolean): RoomLiveRecord {
  let r = held ?? emptyRecord();
  if (reconnect) r = { ...r, bidding: null };
  const turns = activeTurns(answer);
  const contract = isObj(answer) && answer.contract !== undefined ? answer.contract : undefined;
  if (turns.length === 0) {
    if (!reconnect || r.live.size === 0) return { ...r, contract: contract ?? null };
    const ended = endAll(r, 'reconnect_unconfirmed');
    return { ...ended, live: new Map(), speaker: null, contract: contract ?? null };
  }
  const before = r.live;
  const live = new Map<string, RoomTurn>(reconnect ? [] : before);
  let speaker: RoomTurn | null = null;
  for (const t of turns) {
    const speakerId = nonEmpty(t.speaker_id);
    if (!speakerId) continue;
    const seq = num(t.turn_seq);
    const key = turnKey(seq, speakerId);
    const prior = before.get(key);
    const deltaSeq = num(t.delta_seq);
    const cancelable = typeof t.cancelable === 'boolean' ? t.cancelable : prior?.cancelable;
    const stopping = !!prior?.stopping || t.cancel_requested === true;
    let turn: RoomTurn;
    if (prior && prior.lastTextSeq >= deltaSeq) turn = { ...prior };
    else {
      const body = text(t.text) ?? '';
      turn = {
        ...newTurn(seq, speakerId, nonEmpty(t.speaker_display) ?? prior?.display ?? speakerId),
        text: body,
        status: text(t.status) ?? '',
        voice: body ? '' : (text(t.voice) ?? ''),
        steps: normaliseSteps(t.steps),
        lastTextSeq: deltaSeq,
        lastStatusSeq: deltaSeq,
        lastVoiceSeq: deltaSeq,
        lastProgressSeq: deltaSeq,
      };
      if (t.progress !== undefined) turn.progress = t.progress;
      if (prior?.engine) turn.engine = prior.engine;
    }
    if (cancelable !== undefined) turn.cancelable = cancelable;
    if (stopping) turn.stopping = true;
    else delete turn.stopping;
    live.set(key, turn);
    speaker = turn;
  }
  r = { ...r, live, speaker };
  if (reconnect) {
    const gone = [...before.keys()].filter((k) => !live.has(k));
    const withHeld = { ...r, live: new Map([...live, ...gone.map((k) => [k, before.get(k)!] as const)]) };
    const ended = endAll(withHeld, 'reconnect_unconfirmed', gone);
    r = { ...ended, live, speaker };
  }
  return { ...r, contract: contract ?? held?.contract ?? null };
}

/** The record after a cancelable refresh; the same record when nothing differs. */
export function applyCancelableRefresh(r: RoomLiveRecord, answer: unknown): RoomLiveRecord {
  let live: Map<string, RoomTurn> | null = null;
  let speaker = r.speaker;
  for (const t of activeTurns(answer)) {
    const speakerId = nonEmpty(t.speaker_id);
    if (!speakerId) continue;
    const key = turnKey(num(t.turn_seq), speakerId);
    const held = r.live.get(key);
    if (!held) continue;
    const cancelable = typeof t.cancelable === 'boolean' ? t.cancelable : held.cancelable;
    const stopping = !!held.stopping || t.cancel_requested === true;
    if (cancelable === held.cancelable && stopping === !!held.stopping) continue;
    const turn = { ...held, cancelable, stopping };
    (live ??= new Map(r.live)).set(key, turn);
    if (speaker && turnKey(speaker.turnSeq, speaker.speakerId) === key) speaker = turn;
  }
  return live ? { ...r, live, speaker } : r;
}

/** The header's sentence for people typing: two are named at most. */
export function typingSentence(typing: ReadonlyMap<string, string>): string | null {
  const names = [...typing.values()].filter((n) => n !== '');
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} is typing`;
  return `${names[0]} and ${names[1]} are typing`;
}

/** The header's member count, with how many are here. */
export function presenceCount(members: number, presence: ReadonlyMap<string, boolean>): string {
  const here = [...presence.values()].filter(Boolean).length;
  const base = `${members} ${members === 1 ? 'member' : 'members'}`;
  return here > 0 ? `${base} · ${here} here` : base;
}
