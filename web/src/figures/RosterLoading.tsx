// The line a list shows while the roster is still on its way.
export const ROSTER_LOADING = 'Loading your team…';

/** Signed in, before the first roster answer: neither "nobody" nor "no rooms" is known yet. */
export function RosterLoading({ className }: { className?: string }) {
  return (
    <p role="status" data-testid="roster-loading" className={className ?? 'px-2 py-1 text-sm text-muted-foreground'}>
      {ROSTER_LOADING}
    </p>
  );
}
