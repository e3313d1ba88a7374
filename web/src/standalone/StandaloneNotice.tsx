import type { ReactNode } from 'react';

/** The frame of a window whose full view arrives with the desktop features. */
export function StandaloneNotice({ title, kind, children }: { title: string; kind: string; children: ReactNode }) {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-background p-8 text-center text-foreground">
      <p className="text-xs uppercase tracking-wide text-muted-foreground">{kind}</p>
      <h1 className="font-display text-xl font-semibold break-all">{title}</h1>
      <p className="max-w-sm text-sm text-muted-foreground">{children}</p>
    </main>
  );
}
