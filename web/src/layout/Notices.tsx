import { useCallback, useEffect, useRef, useState } from 'react';

import { DismissButton } from '../components/ui/dismiss-button';

export interface Notice {
  id: number;
  text: string;
}

const NOTICE_LIFETIME_MS = 6_000;

/** Short messages of the page (an unknown agent in a link, for example) that fade on their own. */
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
    (text: string) => {
      const id = nextId.current++;
      setNotices((current) => [...current.filter((notice) => notice.text !== text), { id, text }]);
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), NOTICE_LIFETIME_MS),
      );
    },
    [dismiss],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { notices, show, dismiss };
}

export function Notices({ notices, onDismiss }: { notices: Notice[]; onDismiss(id: number): void }) {
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 bottom-[calc(1rem+var(--kb,0px))] z-[60] flex flex-col items-center gap-2 px-4 phone-layout:bottom-24"
    >
      {notices.map((notice) => (
        <div
          key={notice.id}
          role="status"
          className="ui-pop-in pointer-events-auto flex max-w-md items-start gap-3 rounded-xl border border-border bg-popover px-4 py-3 text-sm text-popover-foreground shadow-lg"
        >
          <span className="flex-1">{notice.text}</span>
          <DismissButton
            onDismiss={() => onDismiss(notice.id)}
            className="text-muted-foreground hover:text-foreground"
          />
        </div>
      ))}
    </div>
  );
}
