import { useSyncExternalStore } from 'react';

import { Button } from '../components/ui/button';
import { cn } from '../lib/cn';
import { settingsCommitQueue, type CommitQueue, type QueueNotice } from './commitQueue';

export function useQueueNotices(queue: CommitQueue = settingsCommitQueue): QueueNotice[] {
  return useSyncExternalStore(queue.subscribe, queue.snapshot, queue.snapshot);
}

export interface CommitNoticesProps {
  queue?: CommitQueue;
  className?: string;
}

/**
 * The queue's notices. The open sheet shows them inside itself; with no
 * sheet open the root shows them, so they outlive the sheet.
 */
export function CommitNotices({ queue = settingsCommitQueue, className }: CommitNoticesProps) {
  const notices = useQueueNotices(queue);
  return (
    <div aria-live="polite" className={cn('flex flex-col gap-2', className)}>
      {notices.map((notice) => (
        <div
          key={notice.id}
          role={notice.kind === 'error' ? 'alert' : 'status'}
          data-kind={notice.kind}
          className={cn(
            'flex items-start gap-3 rounded-xl border border-border bg-popover px-4 py-3 text-sm text-popover-foreground shadow-lg',
            notice.kind === 'error' && 'border-destructive/40 text-destructive',
          )}
        >
          <span className="flex-1">
            {notice.text}
            {notice.kind === 'pending' && notice.detail ? ` · ${notice.detail}` : ''}
          </span>
          {notice.canUndo && (
            <Button variant="bare" className="shrink-0 cursor-pointer font-medium text-primary hover:underline" onClick={() => queue.undo(notice.id)}>
              Undo
            </Button>
          )}
          {notice.kind === 'pending' && (
            <Button variant="bare" className="shrink-0 cursor-pointer font-medium hover:underline" onClick={() => queue.commitNow(notice.id)}>
              Do it now
            </Button>
          )}
          {notice.kind !== 'pending' && (
            <Button variant="bare" aria-label="Dismiss" className="shrink-0 cursor-pointer text-muted-foreground" onClick={() => queue.dismiss(notice.id)}>
              ×
            </Button>
          )}
        </div>
      ))}
    </div>
  );
}
