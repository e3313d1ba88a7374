import { X } from 'lucide-react';

import { cn } from '../../lib/cn';

/** The small close cross of a notice or an inline message. */
export function DismissButton({ onDismiss, className }: { onDismiss(): void; className?: string }) {
  return (
    <button
      type="button"
      aria-label="Dismiss"
      onClick={onDismiss}
      className={cn('-m-1 cursor-pointer rounded p-1 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring', className)}
    >
      <X size={14} aria-hidden />
    </button>
  );
}
