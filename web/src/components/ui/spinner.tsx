import { LoaderCircle } from 'lucide-react';
import { cn } from '../../lib/cn';

export interface SpinnerProps {
  className?: string;
  /** Spoken name; without one the spinner is decoration next to a text. */
  label?: string;
  size?: number;
}

export function Spinner({ className, label, size = 20 }: SpinnerProps) {
  return (
    <LoaderCircle
      className={cn('animate-spin text-muted-foreground motion-reduce:animate-[spin_3s_linear_infinite]', className)}
      size={size}
      role={label ? 'status' : undefined}
      aria-label={label}
      aria-hidden={label ? undefined : true}
    />
  );
}
