import { useState } from 'react';

import { failureWords } from '../i18n';
import { cn } from '../lib/cn';
import { Button } from './ui/button';

/**
 * A failure as a person reads it: the sentence, and the native text behind a
 * closed "Details" disclosure with a copy button, for a person who reports it.
 */
export interface FailureNoteLook {
  className?: string;
  sentenceClassName?: string;
  role?: 'alert' | 'status';
  /** Told when the details open or close (a notice stays while they are read). */
  onDetailsToggle?(open: boolean): void;
}

export function FailureNote({ sentence, details, className, sentenceClassName, role, onDetailsToggle }: { sentence: string; details: string | null } & FailureNoteLook) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    if (!details) return;
    void navigator.clipboard
      ?.writeText(details)
      .then(() => setCopied(true))
      .catch(() => undefined);
  };
  return (
    <div role={role} className={className}>
      <p className={sentenceClassName}>{sentence}</p>
      {details && details !== sentence && (
        <details
          className="mt-1 text-left text-xs"
          data-testid="failure-details"
          onToggle={(e) => {
            setCopied(false);
            onDetailsToggle?.(e.currentTarget.open);
          }}
        >
          <summary className="cursor-pointer text-muted-foreground select-none">Details</summary>
          <pre className="mt-1 max-h-40 overflow-auto rounded bg-muted p-2 break-all whitespace-pre-wrap select-text">{details}</pre>
          <Button variant="bare" className={cn('mt-1 rounded border border-border px-2 py-0.5')} onClick={copy} aria-label="Copy details">
            {copied ? 'Copied' : 'Copy'}
          </Button>
        </details>
      )}
    </div>
  );
}

/** A native failure text shown as its sentence and details. */
export function FailureText({ text, ...look }: { text: string } & FailureNoteLook) {
  const words = failureWords(text);
  return <FailureNote sentence={words.sentence} details={words.details} {...look} />;
}
