// The open conversation at its simplest: the transcript, the live reply while
// a turn runs, and a composer.
import { useEffect, useRef } from 'react';
import { Button } from '../components/ui/button';
import { cn } from '../lib/cn';
import type { ConversationRecord } from './record';

export function ConversationPane({
  record,
  title,
  banner,
  onDraft,
  onSend,
}: {
  record: ConversationRecord;
  title: string;
  banner: string | null;
  onDraft(text: string): void;
  onSend(text: string): void;
}) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => end.current?.scrollIntoView?.({ block: 'end' }), [record.messages.length, record.liveText]);
  const submit = () => onSend(record.draft);
  return (
    <section aria-label={`Conversation with ${title}`} data-testid="conversation" className="flex h-full min-h-0 w-full flex-col">
      <header className="border-b border-border px-6 py-3">
        <h1 className="truncate text-lg font-semibold">{title}</h1>
        {banner && <p className="text-sm text-muted-foreground">{banner}</p>}
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-testid="transcript">
        <ol className="mx-auto grid max-w-2xl gap-3">
          {record.messages.map((m, i) => (
            <li
              key={`${m.originMessageId ?? ''}:${m.role}:${i}`}
              data-role={m.role}
              data-error={m.error ? 'true' : undefined}
              className={cn(
                'max-w-[85%] rounded-2xl px-4 py-2 text-[15px] break-words whitespace-pre-wrap',
                m.role === 'user' ? 'justify-self-end bg-primary text-primary-foreground' : 'justify-self-start bg-card',
                m.error && 'text-destructive',
              )}
            >
              {m.text}
            </li>
          ))}
          {record.streaming && (
            <li data-role="agent" data-live="true" className="max-w-[85%] justify-self-start rounded-2xl bg-card px-4 py-2 text-[15px] break-words whitespace-pre-wrap">
              {record.liveText || record.liveStatus || '…'}
            </li>
          )}
        </ol>
        <div ref={end} />
      </div>
      <form
        className="mx-auto flex w-full max-w-2xl gap-2 px-6 pb-4"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <textarea
          aria-label="Message"
          value={record.draft}
          rows={2}
          onChange={(e) => onDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              submit();
            }
          }}
          className="min-h-10 flex-1 resize-none rounded-lg border border-border bg-background px-3 py-2 text-sm"
        />
        <Button type="submit" disabled={record.streaming || record.draft.trim() === ''}>
          Send
        </Button>
      </form>
    </section>
  );
}
