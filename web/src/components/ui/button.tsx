import { Slot } from '@radix-ui/react-slot';
import { cva, type VariantProps } from 'class-variance-authority';
import type * as React from 'react';
import { cn } from '../../lib/cn';

// What every button of the kit has, a bare one too: a focus ring for the
// keyboard, and a disabled button that looks it. A bare one still takes the
// pointer while disabled, so its title can say why.
const everyButton = 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50';

// The kit's own look. A bare button leaves all of it to its own classes, so a
// tab, chip, tile or row that is a button keeps its layout, cursor and lettering.
const kitLook =
  'inline-flex shrink-0 cursor-pointer items-center justify-center gap-2 whitespace-nowrap rounded-lg font-medium transition-colors select-none ' +
  'focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:pointer-events-none [&_svg]:pointer-events-none [&_svg]:shrink-0';

export const buttonVariants = cva(everyButton, {
  variants: {
    variant: {
      default: `${kitLook} bg-primary text-primary-foreground shadow-sm hover:bg-primary/90`,
      secondary: `${kitLook} bg-secondary text-secondary-foreground hover:bg-secondary/80`,
      ghost: `${kitLook} text-foreground hover:bg-accent hover:text-accent-foreground`,
      outline: `${kitLook} border border-border bg-transparent text-foreground hover:bg-accent hover:text-accent-foreground`,
      destructive: `${kitLook} bg-destructive text-destructive-foreground shadow-sm hover:bg-destructive/90`,
      bare: '',
    },
    size: {
      sm: 'h-8 px-3 text-sm [&_svg]:size-4',
      md: 'h-9 px-4 text-sm [&_svg]:size-4',
      lg: 'h-11 px-6 text-base [&_svg]:size-5',
      icon: 'size-9 [&_svg]:size-[18px]',
      none: '',
    },
  },
  defaultVariants: { variant: 'default', size: 'md' },
});

export interface ButtonProps extends React.ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  /** Renders the only child as the button (for links styled as buttons). */
  asChild?: boolean;
}

/**
 * The page's button. A bare one (`variant="bare"`) is drawn by its own
 * classes alone and takes no size unless one is asked for.
 */
export function Button({ className, variant, size, asChild = false, type, ref, ...props }: ButtonProps & { ref?: React.Ref<HTMLButtonElement> }) {
  const Comp = asChild ? Slot : 'button';
  const drawn = buttonVariants({ variant, size: size ?? (variant === 'bare' ? 'none' : undefined) });
  return <Comp ref={ref} className={cn(drawn, className)} {...(asChild ? {} : { type: type ?? 'button' })} {...props} />;
}
