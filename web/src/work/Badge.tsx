import type { ReactNode } from 'react';

import { cn } from '../lib/cn';
import type { Tone } from './model';

const TONES: Record<Tone, string> = {
  warning: 'bg-amber-500/15 text-amber-700 dark:text-amber-300',
  ok: 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-300',
  muted: 'bg-muted text-muted-foreground',
  outline: 'border border-border text-foreground',
};

export function Badge({ tone, children }: { tone: Tone; children: ReactNode }) {
  return (
    <span data-tone={tone} className={cn('inline-flex shrink-0 items-center rounded-full px-2 py-0.5 text-xs font-medium', TONES[tone])}>
      {children}
    </span>
  );
}
