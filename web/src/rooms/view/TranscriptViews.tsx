// How the live transcript shows in a room: a finished utterance's document
// in place of a message's text, and the words still being recognised.
import { isObj, type Json } from './timeline';
import type { TranscriptFeed } from './transcriptFeed';

function stateLabel(state: unknown): string {
  if (state === 'reviewed') return 'Context reviewed';
  if (state === 'uncertain') return 'Review suggestions';
  return 'Recognized';
}

/** A transcript message's segments, read only. */
export function TranscriptDocument({ doc }: { doc: { version: number; segments: unknown[] } & Json }) {
  const segments = doc.segments.filter(isObj);
  return (
    <div className="grid gap-1.5" data-testid="transcript-document">
      {segments.map((s, i) => (
        <div key={typeof s.id === 'string' || typeof s.id === 'number' ? String(s.id) : i}>
          <p className="text-xs font-medium text-muted-foreground">
            {typeof s.speaker === 'string' ? s.speaker : ''}
            {s.attribution === 'tentative' ? '?' : ''}
            {Array.isArray(s.locked) && s.locked.length > 0 && (
              <span className="ml-2" title="Your corrections take precedence">
                Edited by a person
              </span>
            )}
          </p>
          <p className="whitespace-pre-wrap">{typeof s.text === 'string' ? s.text : ''}</p>
        </div>
      ))}
      <p className="text-xs text-muted-foreground">
        {stateLabel(doc.state)} · revision {doc.version}
      </p>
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
