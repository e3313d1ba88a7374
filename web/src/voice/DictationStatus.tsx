// What both dictation buttons show beside themselves: the step under way with
// a way to cancel it, and the last failure under the row.
import { X } from 'lucide-react';

import { Button } from '../components/ui/button';
import { Tooltip } from '../components/ui/tooltip';

export function DictationStatus({ text, cancelLabel, onCancel }: { text: string | null; cancelLabel: string; onCancel(): void }) {
  if (text === null) return null;
  return (
    <>
      <span role="status" className="text-xs text-muted-foreground">
        {text}
      </span>
      <Tooltip content={cancelLabel}>
        <Button variant="bare" aria-label={cancelLabel} onClick={onCancel} className="rounded-full p-1 text-muted-foreground hover:bg-accent">
          <X size={14} aria-hidden />
        </Button>
      </Tooltip>
    </>
  );
}

export function DictationError({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <p role="alert" className="max-w-xs text-xs text-destructive">
      {message}
    </p>
  );
}
