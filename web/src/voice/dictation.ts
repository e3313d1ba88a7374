// Dictation's rules that need no microphone: how reviewed segments and their
// editing commands turn into the draft, the review of one finished segment
// with its time-out, and the clip path's resampling to 16 kHz.
import type { VoiceTransport } from './transport';

export type DictationEdit = { kind: 'new_paragraph' } | { kind: 'delete_last_sentence' } | { kind: 'replace'; target: string; replacement: string };

export interface DictationTurn {
  text: string;
  final: boolean;
  edit?: DictationEdit;
}

export const REVIEW_TIMEOUT_MS = 1_500;
export const LIVE_REVIEW_TIMEOUT_MS = 6_000;
export const REVIEW_CONTEXT_CHARS = 2_000;
export const MAX_REVIEWED_CHARS = 12_000;
const MAX_EDIT_CHARS = 120;

const phrase = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '' && v.length <= MAX_EDIT_CHARS;

/** The edit of a review reply, when it is one the page knows. */
export function readEdit(value: unknown): DictationEdit | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const e = value as Record<string, unknown>;
  if (e.kind === 'new_paragraph' || e.kind === 'delete_last_sentence') return { kind: e.kind };
  if (e.kind === 'replace' && phrase(e.target) && phrase(e.replacement)) return { kind: 'replace', target: e.target, replacement: e.replacement };
  return undefined;
}

function sentenceStart(text: string): number | null {
  const Segmenter = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
  if (!Segmenter) return null;
  let last: number | null = null;
  for (const s of new Segmenter(undefined, { granularity: 'sentence' }).segment(text)) last = s.index;
  return last;
}

/** The text without its last sentence, trimmed at the end. */
export function removeLastSentence(text: string): string {
  const t = text.trimEnd();
  let cut = t.length;
  if (cut > 0 && '.!?'.includes(t[cut - 1])) cut--;
  while (cut > 0 && !'.!?\n'.includes(t[cut - 1])) cut--;
  const segment = sentenceStart(t);
  if (segment !== null) cut = Math.max(cut, segment);
  return t.slice(0, cut).trimEnd();
}

/** The draft that the base text and the segments make, in order. */
export function mergeDictation(base: string, turns: readonly DictationTurn[]): string {
  let out = base;
  for (const turn of turns) {
    const edit = turn.final ? turn.edit : undefined;
    if (edit?.kind === 'new_paragraph') out = `${out.trimEnd()}\n\n`;
    else if (edit?.kind === 'delete_last_sentence') out = removeLastSentence(out);
    else if (edit?.kind === 'replace') {
      const at = out.lastIndexOf(edit.target);
      if (at >= 0) out = out.slice(0, at) + edit.replacement + out.slice(at + edit.target.length);
    } else {
      const words = turn.text.trim();
      if (words === '') continue;
      out = out === '' || /\s$/.test(out) ? out + words : `${out} ${words}`;
    }
  }
  return out;
}

export interface Reviewed {
  text: string;
  edit?: DictationEdit;
}

/** Lets the voice service correct a finished segment or read it as an editing command; never fails. */
export async function review(
  transport: Pick<VoiceTransport, 'reviewTranscription'> | null | undefined,
  text: string,
  mode: string,
  preceding: string,
  signal: AbortSignal,
  timeoutMs = REVIEW_TIMEOUT_MS,
): Promise<Reviewed> {
  if (!transport?.reviewTranscription || signal.aborted) return { text };
  const own = new AbortController();
  const follow = () => own.abort();
  signal.addEventListener('abort', follow);
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const timedOut = new Promise<null>((resolve) => {
      timer = setTimeout(() => resolve(null), timeoutMs);
    });
    const reply = await Promise.race([transport.reviewTranscription(text, mode, preceding.slice(-REVIEW_CONTEXT_CHARS), own.signal), timedOut]);
    if (signal.aborted || !reply) return { text };
    if (mode === 'dictation') {
      const edit = readEdit(reply.edit);
      if (edit) return { text, edit };
    }
    if (reply.reviewed === true && typeof reply.text === 'string' && reply.text.length <= MAX_REVIEWED_CHARS) return { text: reply.text };
    return { text };
  } catch {
    return { text };
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', follow);
    own.abort();
  }
}

export const CLIP_RATE = 16_000;
export const MAX_CLIP_SAMPLES = 1_920_000;

/** Float blocks at `rate` as 16 kHz 16-bit little-endian bytes, averaging the input under each output sample. */
export function resampleTo16k(blocks: readonly Float32Array[], rate: number): Uint8Array {
  let total = 0;
  for (const b of blocks) total += b.length;
  const input = new Float32Array(total);
  let at = 0;
  for (const b of blocks) {
    input.set(b, at);
    at += b.length;
  }
  const count = Math.min(MAX_CLIP_SAMPLES, Math.floor((total * CLIP_RATE) / rate));
  const out = new Uint8Array(count * 2);
  const view = new DataView(out.buffer);
  for (let k = 0; k < count; k++) {
    const from = Math.floor((k * rate) / CLIP_RATE);
    const to = Math.min(total, Math.max(from + 1, Math.floor(((k + 1) * rate) / CLIP_RATE)));
    let sum = 0;
    for (let i = from; i < to; i++) sum += input[i];
    const v = Math.max(-1, Math.min(1, sum / Math.max(1, to - from)));
    view.setInt16(k * 2, Math.round(v < 0 ? v * 32_768 : v * 32_767), true);
  }
  return out;
}
