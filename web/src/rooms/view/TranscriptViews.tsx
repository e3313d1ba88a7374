// How the live transcript shows in a room: a finished utterance's document
// in place of a message's text, with corrections and its revision history,
// and the words still being recognised.
import { useState } from 'react';

import { errorText, invoke as bridgeInvoke, type Invoke } from '../../bridge';
import { Button } from '../../components/ui/button';
import { isObj, type Json } from './timeline';
import { TRANSCRIPT_EVENT, type TranscriptFeed } from './transcriptFeed';
import { FailureText } from '../../components/FailureNote';

export const HISTORY_UNAVAILABLE = 'History is unavailable';

type Doc = { version: number; segments: unknown[] } & Json;

function stateLabel(state: unknown): string {
  if (state === 'reviewed') return 'Context reviewed';
  if (state === 'uncertain') return 'Review suggestions';
  return 'Recognized';
}

interface Editor {
  id: string;
  text: string;
  speaker: string;
  fromText: string;
  fromSpeaker: string;
  version: number;
}

interface Revision {
  revision: unknown;
  reason: string;
  segments: Array<{ speaker: string; text: string }>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const segmentId = (s: Json, i: number): string => (typeof s.id === 'string' || typeof s.id === 'number' ? String(s.id) : String(i));

function readRevisions(reply: unknown): Revision[] {
  const list = isObj(reply) && Array.isArray(reply.revisions) ? reply.revisions.filter(isObj) : [];
  return list.map((r) => {
    const doc = isObj(r.document) ? r.document : {};
    const segments = Array.isArray(doc.segments) ? doc.segments.filter(isObj) : [];
    return { revision: r.revision, reason: text(r.reason), segments: segments.map((s) => ({ speaker: text(s.speaker), text: text(s.text) })) };
  });
}

/** One transcript message: its segments, corrections by the user, suggested corrections and the revision history. */
export function TranscriptDocumentView({
  roomId,
  messageId,
  doc,
  invoke = bridgeInvoke,
  target = window,
}: {
  roomId: string;
  messageId: string | number;
  doc: Doc;
  invoke?: Invoke;
  target?: EventTarget;
}) {
  const [editor, setEditor] = useState<Editor | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [history, setHistory] = useState<Revision[] | 'loading' | 'failed' | null>(null);
  const segments = doc.segments.filter(isObj);
  const suggestions = Array.isArray(doc.suggestions) ? doc.suggestions.filter(isObj) : [];

  const send = async (members: Json) => {
    setSending(true);
    setError(null);
    try {
      const reply = await invoke('transcript_request', { roomId, path: String(messageId), body: { version: doc.version, ...members } });
      const event = isObj(reply) ? reply.event : undefined;
      target.dispatchEvent(new CustomEvent(TRANSCRIPT_EVENT, { detail: { type: 'room.transcript.revised', room_id: roomId, event } }));
      setEditor(null);
      setHistory(null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const toggleHistory = async () => {
    if (history !== null) {
      setHistory(null);
      return;
    }
    setHistory('loading');
    try {
      setHistory(readRevisions(await invoke('transcript_request', { roomId, path: `${messageId}/history`, body: null })));
    } catch {
      setHistory('failed');
    }
  };

  return (
    <div className="grid gap-1.5" data-testid="transcript-document">
      {segments.map((s, i) => {
        const id = segmentId(s, i);
        const editing = editor?.id === id ? editor : null;
        return (
          <div key={id}>
            <p className="flex items-center gap-2 text-xs font-medium text-muted-foreground">
              <span>
                {text(s.speaker)}
                {s.attribution === 'tentative' ? '?' : ''}
              </span>
              {Array.isArray(s.locked) && s.locked.length > 0 && <span title="Your corrections take precedence">Edited by a person</span>}
              <Button
                variant="bare"
                className="underline"
                onClick={() => setEditor({ id, text: text(s.text), speaker: text(s.speaker), fromText: text(s.text), fromSpeaker: text(s.speaker), version: doc.version })}
              >
                Correct
              </Button>
            </p>
            {editing ? (
              <form
                className="grid gap-1"
                onSubmit={(e) => {
                  e.preventDefault();
                  const members: Json = { version: editing.version, segment_id: editing.id };
                  if (editing.text !== editing.fromText) members.text = editing.text;
                  if (editing.speaker !== editing.fromSpeaker) members.speaker = editing.speaker;
                  void send(members);
                }}
              >
                <label className="grid gap-0.5 text-xs">
                  Speaker
                  <input value={editing.speaker} onChange={(e) => setEditor({ ...editing, speaker: e.target.value })} className="rounded border border-border bg-background px-1" />
                </label>
                <textarea
                  aria-label="Segment text"
                  value={editing.text}
                  onChange={(e) => setEditor({ ...editing, text: e.target.value })}
                  className="rounded border border-border bg-background px-1"
                />
                <div className="flex gap-2">
                  <Button variant="bare" type="submit" disabled={sending} className="rounded bg-primary px-2 py-0.5 text-xs text-primary-foreground disabled:opacity-50">
                    Save correction
                  </Button>
                  <Button variant="bare" disabled={sending} onClick={() => setEditor(null)} className="rounded border border-border px-2 py-0.5 text-xs disabled:opacity-50">
                    Cancel
                  </Button>
                </div>
              </form>
            ) : (
              <p className="whitespace-pre-wrap">{text(s.text)}</p>
            )}
          </div>
        );
      })}
      {suggestions.map((g, i) => (
        <div key={`${text(g.segment_id)}:${text(g.field)}:${i}`} className="rounded-md bg-muted px-2 py-1 text-xs">
          <span>{`Suggested ${text(g.field)}: ${text(g.value)}`}</span> <span className="text-muted-foreground">{text(g.reason)}</span>{' '}
          <Button variant="bare" disabled={sending} className="underline disabled:opacity-50" onClick={() => void send({ segment_id: g.segment_id, [text(g.field)]: g.value })}>
            Accept correction
          </Button>
        </div>
      ))}
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <span>
          {stateLabel(doc.state)} · revision {doc.version}
        </span>
        <Button variant="bare" className="underline" aria-expanded={history !== null} onClick={() => void toggleHistory()}>
          History
        </Button>
      </p>
      {error && <FailureText role="alert" className="text-xs text-destructive" text={error} />}
      {history === 'failed' && <p className="text-xs text-muted-foreground">{HISTORY_UNAVAILABLE}</p>}
      {Array.isArray(history) && (
        <ol aria-label="Revision history" className="grid gap-1 text-xs">
          {history.map((r, i) => (
            <li key={i}>
              <p className="font-medium">{`Revision ${String(r.revision)} · ${r.reason}`}</p>
              {r.segments.map((s, j) => (
                <p key={j}>{`${s.speaker}: ${s.text}`}</p>
              ))}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

/** The status notice and one card per utterance being recognised. */
export function LiveTranscription({ feed }: { feed: TranscriptFeed }) {
  if (!feed.notice && feed.partials.length === 0) return null;
  return (
    <section aria-label="Live transcription" className="my-3 grid gap-2">
      {feed.notice && <p className="rounded-md bg-muted px-3 py-2 text-sm text-muted-foreground">{feed.notice}</p>}
      {feed.partials.map((p) => (
        <div key={p.key} className="rounded-lg border border-dashed border-border bg-card px-3 py-2 text-sm">
          <p className="text-xs font-medium text-muted-foreground">{`${p.speaker} · Live · may change`}</p>
          <p>
            {p.text}
            <span aria-hidden className="ml-0.5 inline-block w-1.5 animate-pulse">
              ▍
            </span>
          </p>
        </div>
      ))}
    </section>
  );
}
