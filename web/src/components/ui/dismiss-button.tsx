import { X } from 'lucide-react';

import { cn } from '../../lib/cn';
import { Button } from './button';

/** The small close cross of a notice or an inline message. */
export function DismissButton({ onDismiss, className }: { onDismiss(): void; className?: string }) {
  return (
    <Button variant="bare" aria-label="Dismiss" onClick={onDismiss} className={cn('-m-1 cursor-pointer rounded p-1', className)}>
      <X size={14} aria-hidden />
    </Button>
  );
}
