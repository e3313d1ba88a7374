import { useCallback, useEffect, useRef, useState } from 'react';

import { FailureText } from '../components/FailureNote';
import { Button } from '../components/ui/button';
import { DismissButton } from '../components/ui/dismiss-button';

export interface NoticeAction {
  label: string;
  run(): void;
}

export interface Notice {
  id: number;
  text: string;
  action?: NoticeAction;
}

/** A plain notice is read at a glance; one with a button leaves time to reach it. */
export const NOTICE_LIFETIME_MS = 2_500;
export const NOTICE_WITH_ACTION_LIFETIME_MS = 6_000;

/**
 * Short messages of the page (an unknown agent in a link, for example) that
 * fade on their own. One at a time: a new notice replaces the one shown.
 */
export function useNotices() {
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setNotices((current) => current.filter((notice) => notice.id !== id));
  }, []);

  const show = useCallback(
    (text: string, action?: NoticeAction) => {
      const id = nextId.current++;
      for (const timer of timers.current.values()) clearTimeout(timer);
      timers.current.clear();
      setNotices([action ? { id, text, action } : { id, text }]);
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), action ? NOTICE_WITH_ACTION_LIFETIME_MS : NOTICE_LIFETIME_MS),
      );
    },
    [dismiss],
  );

  /** Keeps a notice until it is dismissed: the person is reading its details. */
  const hold = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { notices, show, dismiss, hold };
}

export function Notices({ notices, onDismiss, onHold }: { notices: Notice[]; onDismiss(id: number): void; onHold?(id: number): void }) {
  return (
    <div aria-live="polite" className="pointer-events-none fixed inset-x-0 bottom-[calc(1rem+var(--kb,0px))] z-[60] flex flex-col items-center gap-2 px-4 phone-layout:bottom-24">
      {notices.map((notice) => (
        <div
          key={notice.id}
          role="status"
          className="ui-pop-in pointer-events-auto flex max-w-md items-start gap-3 rounded-xl border border-border bg-popover px-4 py-3 text-sm text-popover-foreground shadow-lg"
        >
          <FailureText text={notice.text} className="min-w-0 flex-1" onDetailsToggle={(open) => open && onHold?.(notice.id)} />
          {notice.action && (
            <Button
              variant="bare"
              className="shrink-0 cursor-pointer font-medium text-primary hover:underline"
              onClick={() => {
                notice.action!.run();
                onDismiss(notice.id);
              }}
            >
              {notice.action.label}
            </Button>
          )}
          <DismissButton onDismiss={() => onDismiss(notice.id)} className="text-muted-foreground hover:text-foreground" />
        </div>
      ))}
    </div>
  );
}
