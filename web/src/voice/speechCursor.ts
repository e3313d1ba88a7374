// Turns an agent's growing replies into phrases to speak: sentence by
// sentence as they complete, never twice, never the code or the addresses,
// and never the replies that were already there when voice began.

export interface VoiceReply {
  /** Stable across the streaming and the stored form of one reply. */
  id: string;
  text: string;
  /** The text will not grow any more. */
  final: boolean;
  /** Seconds since the epoch. */
  time?: number;
  speaker?: string;
  speakerId?: string;
}

export interface Phrase {
  text: string;
  /** The reply id, or "progress" for progress narration. */
  reply: string;
  speaker?: string;
}

export const PHRASE_LIMIT = 240;
const LONG_RUN = 260;
const LONG_RUN_CUT = 220;
const TRACKED_LIMIT = 512;

type Granularity = 'sentence' | 'word' | 'grapheme';

// One platform segmenter per locale and granularity; `null` remembers that none could be made.
const segmenters = new Map<string, Intl.Segmenter | null>();

function segmenter(locale: string | undefined, granularity: Granularity, allowed: boolean): Intl.Segmenter | null {
  if (!allowed || typeof Intl === 'undefined' || typeof Intl.Segmenter !== 'function') return null;
  const key = `${locale ?? ''}\n${granularity}`;
  if (segmenters.has(key)) return segmenters.get(key) ?? null;
  let made: Intl.Segmenter | null = null;
  for (const tag of [locale, undefined]) {
    try {
      made = new Intl.Segmenter(tag, { granularity });
      break;
    } catch {
      made = null;
    }
  }
  segmenters.set(key, made);
  return made;
}

const TERMINATOR = /[.!?…‼⁇⁈⁉।॥؟۔።፧]+["'’”»)\]]*(?=\s|$)|[。！？｡]+["'’”»)\]」』）】]*|\n/;
const FENCE = /```|~~~/;
const LEADING_FENCE = /^\s*(```|~~~)/;

/** Where the first sentence of `text` ends, or null when none has ended yet. */
function sentenceEnd(text: string, final: boolean, seg: Intl.Segmenter | null): number | null {
  if (seg) {
    if (text === '') return null;
    const it = seg.segment(text)[Symbol.iterator]();
    const first = it.next();
    if (first.done) return null;
    const s = first.value.segment;
    if (final || !it.next().done) return s.length;
    if (/\s$/.test(s) && TERMINATOR.test(s)) return s.length;
    return null;
  }
  const m = TERMINATOR.exec(text);
  if (m) {
    const end = m.index + m[0].length;
    if (final || end < text.length) return end;
    return null;
  }
  return final && text !== '' ? text.length : null;
}

/** The last break at or before `limit` where `text` may be cut without splitting a word. */
export function wordBreak(text: string, limit: number, locale?: string, useSegmenter = true): number {
  if (text.length <= limit) return text.length;
  const head = text.slice(0, limit + 1);
  const words = segmenter(locale, 'word', useSegmenter);
  if (words) {
    let best = 0;
    for (const s of words.segment(head)) {
      if (s.index > limit) break;
      if (s.index > 0) best = s.index;
    }
    if (best > 0) return best;
  }
  const space = head.lastIndexOf(' ', limit);
  if (space > 0) return space;
  const graphemes = segmenter(locale, 'grapheme', useSegmenter);
  if (graphemes) {
    let best = 0;
    for (const s of graphemes.segment(head)) {
      if (s.index > limit) break;
      if (s.index > 0) best = s.index;
    }
    if (best > 0) return best;
  }
  const code = text.charCodeAt(limit - 1);
  return code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit;
}

/** Where the next phrase of `rest` ends, or null to wait for more text. */
function cutOf(rest: string, final: boolean, locale: string | undefined, useSegmenter: boolean): number | null {
  const opening = LEADING_FENCE.exec(rest);
  if (opening) {
    const after = opening.index + opening[0].length;
    const closing = rest.indexOf(opening[1], after);
    if (closing >= 0) return closing + 3;
    return final ? rest.length : null;
  }
  let cut = sentenceEnd(rest, final, segmenter(locale, 'sentence', useSegmenter));
  if (cut === null && rest.length > LONG_RUN && !/[`[<]/.test(rest.slice(0, LONG_RUN))) {
    cut = wordBreak(rest, LONG_RUN_CUT, locale, useSegmenter);
  }
  const fence = rest.search(FENCE);
  if (fence > 0 && (cut === null || fence < cut)) cut = fence;
  if (cut !== null && !final && rest.slice(0, cut).includes('[')) {
    const link = rest.indexOf('](');
    if (link >= 0) {
      const close = rest.indexOf(')', link + 2);
      if (close < 0) return null;
      if (close >= cut) cut = close + 1;
    } else if (!rest.slice(0, cut).includes(']')) {
      return null;
    }
  }
  return cut !== null && cut > 0 ? cut : null;
}

/** `text` cleaned up for speaking: no code, no addresses, no markup. */
export function speakableText(text: string): string {
  return text
    .replace(/(```|~~~)[\s\S]*?(?:\1|$)/g, ' The code is in the chat. ')
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/https?:\/\/[^\s<>()[\]]+/g, 'the link in chat')
    .replace(/<\/?[A-Za-z][^>]*>/g, '')
    .replace(/^[ \t]*\|.*\|[ \t]*$/gm, '')
    .replace(/^[ \t]*(?:#{1,6}[ \t]+|(?:>[ \t]?)+|[-*+][ \t]+|\d+\.[ \t]+)/gm, '')
    .replace(/[*_`]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** `text` split into pieces of at most `limit` characters at word breaks, each trimmed. */
export function splitPhrases(text: string, limit = PHRASE_LIMIT, locale?: string, useSegmenter = true): string[] {
  const out: string[] = [];
  let rest = text;
  while (rest !== '') {
    let n = wordBreak(rest, limit, locale, useSegmenter);
    if (n <= 0) n = Math.min(limit, rest.length);
    const piece = rest.slice(0, n).trim();
    if (piece !== '') out.push(piece);
    rest = rest.slice(n);
  }
  return out;
}

interface Position {
  seen: string;
  offset: number;
}

export interface SpeechCursorOptions {
  /** Seconds since the epoch; the clock by default. */
  now?: () => number;
  /** False: segment by the fallback patterns only, as where the platform has no segmenter. */
  segmenter?: boolean;
}

export class SpeechCursor {
  locale: string | undefined;
  readonly startedAt: number;
  private positions = new Map<string, Position>();
  private suppressed = new Set<string>();
  private readonly useSegmenter: boolean;

  constructor(options: SpeechCursorOptions = {}) {
    const now = options.now ?? (() => Date.now() / 1000);
    this.startedAt = now() - 2;
    this.useSegmenter = options.segmenter !== false;
  }

  /** Forgets everything and counts every given reply as read up to its current end. */
  baseline(replies: readonly VoiceReply[]): void {
    this.positions.clear();
    this.suppressed.clear();
    for (const r of replies) this.positions.set(r.id, { seen: r.text, offset: r.text.length });
  }

  /** Never speaks the given replies (again). */
  interrupt(replies: readonly VoiceReply[]): void {
    for (const r of replies) this.suppressed.add(r.id);
  }

  /** The new phrases ready to speak, in reply order. */
  take(replies: readonly VoiceReply[]): Phrase[] {
    const out: Phrase[] = [];
    for (const r of replies) {
      if (this.suppressed.has(r.id)) continue;
      let at = this.positions.get(r.id);
      if (!at) {
        if (r.final && r.time !== undefined && r.time < this.startedAt) continue;
        at = { seen: '', offset: 0 };
        this.positions.set(r.id, at);
      }
      if (r.text !== at.seen) {
        // Equality of the leading slice is far cheaper here than startsWith on long texts.
        if (r.text.length < at.seen.length || r.text.slice(0, at.seen.length) !== at.seen) {
          this.suppressed.add(r.id);
          continue;
        }
        at.seen = r.text;
      }
      while (at.offset < r.text.length) {
        const rest = r.text.slice(at.offset);
        const cut = cutOf(rest, r.final, this.locale, this.useSegmenter);
        if (cut === null) break;
        at.offset += cut;
        for (const text of splitPhrases(speakableText(rest.slice(0, cut)), PHRASE_LIMIT, this.locale, this.useSegmenter)) {
          out.push(r.speaker !== undefined ? { text, reply: r.id, speaker: r.speaker } : { text, reply: r.id });
        }
      }
    }
    if (this.positions.size > TRACKED_LIMIT) {
      const present = new Set(replies.map((r) => r.id));
      for (const id of [...this.positions.keys()]) if (!present.has(id)) this.positions.delete(id);
    }
    return out;
  }
}

// ---- Reply lists ----

export interface ChatMessageLike {
  role: string;
  text: string;
  ts: number;
  originMessageId?: string;
  state?: string;
  error?: boolean;
}

export interface LiveLike {
  streaming: boolean;
  text: string;
  originMessageId: string;
}

/** An agent conversation's replies: every good agent message, and the one still streaming last. */
export function chatReplies(messages: readonly ChatMessageLike[], live: LiveLike | null): VoiceReply[] {
  const out: VoiceReply[] = [];
  let userKey = '';
  for (const m of messages) {
    if (m.role === 'user') {
      userKey = m.originMessageId || `${m.ts}:${m.text}`;
      continue;
    }
    if (m.role !== 'agent' || m.error || /cancel|fail/i.test(m.state ?? '')) continue;
    out.push({ id: `turn:${m.originMessageId || userKey || `${m.ts}:${m.text}`}`, text: m.text, final: true, time: m.ts });
  }
  if (live?.streaming) {
    const key = live.originMessageId || userKey;
    if (key) out.push({ id: `turn:${key}`, text: live.text, final: false });
  }
  return out;
}

export interface RoomMessageLike {
  id?: unknown;
  ts?: unknown;
  text?: unknown;
  from_agent?: unknown;
  from_id?: unknown;
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');
const secondsOf = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A room's replies: each of its agent messages (the caller picks them), with the speaking agent. */
export function roomReplies(agentMessages: readonly RoomMessageLike[]): VoiceReply[] {
  return agentMessages.map((m) => {
    const id = textOf(m.id) || (typeof m.id === 'number' ? String(m.id) : '') || String(m.ts ?? '');
    const name = textOf(m.from_agent);
    const reply: VoiceReply = {
      id: `room:${id}`,
      text: textOf(m.text),
      final: true,
      speaker: name || 'Agent',
      speakerId: textOf(m.from_id) || name || '',
    };
    const time = secondsOf(m.ts);
    if (time !== undefined) reply.time = time;
    return reply;
  });
}
