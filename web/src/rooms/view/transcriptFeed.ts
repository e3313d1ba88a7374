// The room's live transcript as it is pushed to the page: finished
// utterances arrive as room messages carrying a transcript document, the
// words still being recognised as partial utterances that a later revision,
// an empty text or the finished message replaces.
import { useEffect, useMemo, useRef, useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../../bridge';
import { isObj, liveTranscript, type Json, type RoomMsg } from './timeline';

export const TRANSCRIPT_EVENT = 'corvane:transcript';
export const FEED_MAX_MESSAGES = 200;
export const FEED_MAX_FINISHED = 1_000;
export const PARTIAL_PRUNE_MS = 15_000;
export const PARTIAL_MAX_AGE_S = 30;
export const CATCH_UP_MS = 15_000;
export const CATCH_UP_READS = 20;
export const REVIEW_UNAVAILABLE = 'Live transcription continues. Transcript review is temporarily unavailable.';

export interface TranscriptPartial {
  key: string;
  revision: number;
  speaker: string;
  text: string;
  /** Seconds since the epoch. */
  ts: number;
}

export interface FeedState {
  messages: readonly RoomMsg[];
  partials: ReadonlyMap<string, TranscriptPartial>;
  notice: string | null;
  /** Utterances that are done, oldest first; their late partials are dropped. */
  finished: readonly string[];
}

export function emptyFeed(): FeedState {
  return { messages: [], partials: new Map(), notice: null, finished: [] };
}

const str = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function roomOf(e: Json): string | null {
  return str(e.room_id) ?? str(e.conversation_id) ?? (isObj(e.event) ? str(e.event.conversation_id) : null);
}

function finish(finished: readonly string[], key: string): readonly string[] {
  if (finished.includes(key)) return finished;
  const next = [...finished, key];
  return next.length > FEED_MAX_FINISHED ? next.slice(next.length - FEED_MAX_FINISHED) : next;
}

function withoutPartial(partials: ReadonlyMap<string, TranscriptPartial>, key: string): ReadonlyMap<string, TranscriptPartial> {
  if (!partials.has(key)) return partials;
  const next = new Map(partials);
  next.delete(key);
  return next;
}

function keepMessage(s: FeedState, message: Json, revised: boolean): FeedState {
  const doc = liveTranscript(message);
  if (message.id === undefined || message.id === null || !doc) return s;
  let next = s;
  if (revised && next.notice !== null) next = { ...next, notice: null };
  const source = isObj(message.meta) && isObj(message.meta.source) ? message.meta.source : null;
  const session = source ? str(source.session_id) : null;
  const utterance = source ? str(source.source_utterance_id) : null;
  if (session && utterance) {
    const key = `${session}:${utterance}`;
    const finished = finish(next.finished, key);
    const partials = withoutPartial(next.partials, key);
    if (finished !== next.finished || partials !== next.partials) next = { ...next, finished, partials };
  }
  const id = String(message.id);
  const at = next.messages.findIndex((m) => String(m.id) === id);
  if (at >= 0 && (liveTranscript(next.messages[at])?.version ?? 0) >= doc.version) return next;
  let messages: RoomMsg[];
  if (at >= 0) {
    messages = [...next.messages];
    messages[at] = message;
  } else {
    messages = [...next.messages, message];
    if (messages.length > FEED_MAX_MESSAGES) messages = messages.slice(messages.length - FEED_MAX_MESSAGES);
  }
  return { ...next, messages };
}

function takePartial(s: FeedState, e: Json): FeedState {
  const session = str(e.session_id);
  const utterance = str(e.utterance_id);
  if (!session || !utterance) return s;
  const key = `${session}:${utterance}`;
  if (s.finished.includes(key)) return s;
  const text = typeof e.text === 'string' ? e.text : '';
  const finished = text === '' ? finish(s.finished, key) : s.finished;
  const revision = num(e.revision);
  const held = s.partials.get(key);
  if (held && held.revision >= revision) return finished === s.finished ? s : { ...s, finished };
  let partials: ReadonlyMap<string, TranscriptPartial>;
  if (text === '') partials = withoutPartial(s.partials, key);
  else partials = new Map(s.partials).set(key, { key, revision, speaker: typeof e.speaker === 'string' ? e.speaker : '', text, ts: num(e.ts) });
  return { ...s, finished, partials };
}

/** One pushed transcript event applied to the feed of `roomId`; the same state when nothing changes. */
export function reduceFeed(s: FeedState, e: unknown, roomId: string): FeedState {
  if (!isObj(e) || roomOf(e) !== roomId) return s;
  switch (e.type) {
    case 'room.transcript.gap': {
      const notice = typeof e.message === 'string' ? e.message : null;
      return notice === s.notice ? s : { ...s, notice };
    }
    case 'room.transcript.review':
      return e.state === 'unavailable' && s.notice !== REVIEW_UNAVAILABLE ? { ...s, notice: REVIEW_UNAVAILABLE } : s;
    case 'room.transcript.partial':
      return takePartial(s, e);
    case 'room.transcript.revised':
      return isObj(e.event) ? keepMessage(s, e.event, true) : s;
    case 'room.message':
      return keepMessage(s, e, false);
    default:
      return s;
  }
}

/** Drops partials that have not been updated for 30 seconds. */
export function prunePartials(s: FeedState, nowMs: number): FeedState {
  const cutoff = nowMs / 1000 - PARTIAL_MAX_AGE_S;
  const stale = [...s.partials.values()].filter((p) => p.ts <= cutoff);
  if (stale.length === 0) return s;
  const partials = new Map(s.partials);
  for (const p of stale) partials.delete(p.key);
  return { ...s, partials };
}

export interface TranscriptFeed {
  /** This room's transcript messages, to merge into the timeline. */
  events: readonly RoomMsg[];
  /** Utterances being recognised, oldest first. */
  partials: readonly TranscriptPartial[];
  notice: string | null;
}

export function feedView(s: FeedState, roomId: string): TranscriptFeed {
  return {
    events: s.messages.filter((m) => (str(m.conversation_id) ?? str(m.room_id)) === roomId),
    partials: [...s.partials.values()].sort((a, b) => a.ts - b.ts),
    notice: s.notice,
  };
}

/**
 * Reads what the room's live transcript gained after `cursor`: up to 20 reads
 * in a row while the reply says there is more. Each event and partial goes to
 * `apply`; the cursor never moves back. A failing read ends it quietly: the
 * next trigger asks again from the same cursor.
 */
export async function catchUp(roomId: string, run: Invoke, cursor: { value: number }, alive: () => boolean, apply: (event: unknown) => void): Promise<void> {
  for (let read = 0; read < CATCH_UP_READS && alive(); read++) {
    let reply: unknown;
    try {
      reply = await run('transcript_request', { roomId, path: `live?after_revision=${cursor.value}`, body: null });
    } catch {
      return;
    }
    if (!alive() || !isObj(reply)) return;
    for (const e of Array.isArray(reply.events) ? reply.events : []) if (isObj(e)) apply({ conversation_id: roomId, ...e, type: 'room.message' });
    for (const p of Array.isArray(reply.partials) ? reply.partials : []) if (isObj(p)) apply({ ...p, type: 'room.transcript.partial', room_id: roomId });
    if (typeof reply.cursor === 'number' && Number.isFinite(reply.cursor)) cursor.value = Math.max(cursor.value, reply.cursor);
    if (reply.has_more !== true) return;
  }
}

/** The live transcript of one open room, from the page's transcript events and catch-up reads. */
export function useTranscriptFeed(roomId: string, target: EventTarget = window, run: Invoke = bridgeInvoke): TranscriptFeed {
  const [state, setHeld] = useState(emptyFeed);
  // The state as last set, so an update that changes nothing sets nothing: a
  // set that returns the same state can still redraw the room once.
  const latest = useRef(state);
  useEffect(() => {
    const setState = (next: FeedState | ((s: FeedState) => FeedState)) => {
      const value = typeof next === 'function' ? next(latest.current) : next;
      if (value === latest.current) return;
      latest.current = value;
      setHeld(value);
    };
    setState(emptyFeed());
    let alive = true;
    let running = false;
    const cursor = { value: 0 };
    const apply = (detail: unknown) => setState((s) => reduceFeed(s, detail, roomId));
    const onEvent = (e: Event) => apply((e as CustomEvent<unknown>).detail);
    const trigger = () => {
      if (running || !alive || !roomId) return;
      running = true;
      void catchUp(roomId, run, cursor, () => alive, apply).finally(() => (running = false));
    };
    const tick = () => {
      if (typeof document === 'undefined' || document.visibilityState === 'visible') trigger();
    };
    target.addEventListener(TRANSCRIPT_EVENT, onEvent);
    window.addEventListener('online', trigger);
    window.addEventListener('focus', trigger);
    trigger();
    const catchUpTimer = setInterval(tick, CATCH_UP_MS);
    const prune = setInterval(() => setState((s) => prunePartials(s, Date.now())), PARTIAL_PRUNE_MS);
    return () => {
      alive = false;
      target.removeEventListener(TRANSCRIPT_EVENT, onEvent);
      window.removeEventListener('online', trigger);
      window.removeEventListener('focus', trigger);
      clearInterval(catchUpTimer);
      clearInterval(prune);
    };
  }, [roomId, target, run]);
  return useMemo(() => feedView(state, roomId), [state, roomId]);
}
