import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import * as React from 'react';
import { cn } from '../../lib/cn';

export function TooltipProvider({ children, delayDuration = 400, ...props }: TooltipPrimitive.TooltipProviderProps) {
  return (
    <TooltipPrimitive.Provider delayDuration={delayDuration} {...props}>
      {children}
    </TooltipPrimitive.Provider>
  );
}

export interface TooltipProps {
  /** The tooltip's text; nothing shows when it is empty. */
  content: React.ReactNode;
  /** One element that receives the pointer and focus (a button, usually). */
  children: React.ReactElement;
  side?: 'top' | 'right' | 'bottom' | 'left';
  align?: 'start' | 'center' | 'end';
  className?: string;
}

// Menus and dialogs that a trigger opens live in layers of their own.
const LAYER = '[role="menu"],[role="dialog"],[role="alertdialog"],[role="listbox"]';

/** Whether `target` sits in a menu or dialog that does not hold `trigger` itself. */
function inForeignLayer(target: EventTarget | null, trigger: Element | null): boolean {
  const layer = target instanceof Element ? target.closest(LAYER) : null;
  return !!layer && !(trigger && layer.contains(trigger));
}

/**
 * Keeps a hint shut once its trigger is used. A menu or dialog gives the focus
 * back to its trigger when it closes, and the hint would open on that focus
 * as if the user had come to the trigger again; so after a press the hint
 * stays shut until the user really moves on: the pointer leaves or enters the
 * trigger, or the focus lands somewhere else, while no menu or dialog it
 * opened is open.
 */
function useHeldTooltip() {
  const [open, setOpen] = React.useState(false);
  const trigger = React.useRef<HTMLElement | null>(null);
  const held = React.useRef(false);
  const stopWatching = React.useRef<(() => void) | null>(null);

  const layerOpen = React.useCallback(() => trigger.current?.getAttribute('aria-expanded') === 'true' || inForeignLayer(document.activeElement, trigger.current), []);
  const release = React.useCallback(() => {
    held.current = false;
    stopWatching.current?.();
    stopWatching.current = null;
  }, []);
  const hold = React.useCallback(() => {
    held.current = true;
    setOpen(false);
    if (stopWatching.current || typeof document === 'undefined') return;
    const onFocusIn = (event: FocusEvent) => {
      if (event.target !== trigger.current && !inForeignLayer(event.target, trigger.current)) release();
    };
    document.addEventListener('focusin', onFocusIn, true);
    stopWatching.current = () => document.removeEventListener('focusin', onFocusIn, true);
  }, [release]);
  React.useEffect(() => release, [release]);

  const onOpenChange = React.useCallback((next: boolean) => setOpen(next && !held.current && !layerOpen()), [layerOpen]);
  const moved = React.useCallback(() => {
    if (held.current && !layerOpen()) release();
  }, [layerOpen, release]);
  const triggerProps = {
    ref: trigger as React.RefObject<HTMLButtonElement | null>,
    onPointerDown: hold,
    onClick: hold,
    onKeyDown: (event: React.KeyboardEvent) => {
      if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown' || event.key === 'ArrowUp') hold();
    },
    onPointerEnter: moved,
    onPointerLeave: moved,
  };
  return { open, onOpenChange, triggerProps };
}

/**
 * A short hint shown on hover and keyboard focus of its single child. It
 * brings its own provider, so it works in every window role and test.
 */
export function Tooltip({ content, children, side = 'top', align = 'center', className }: TooltipProps) {
  const { open, onOpenChange, triggerProps } = useHeldTooltip();
  if (content === null || content === undefined || content === '') return children;
  return (
    <TooltipProvider>
      <TooltipPrimitive.Root open={open} onOpenChange={onOpenChange}>
        <TooltipPrimitive.Trigger asChild {...triggerProps}>
          {children}
        </TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content
            side={side}
            align={align}
            sideOffset={6}
            className={cn('z-50 max-w-xs rounded-md bg-foreground px-2.5 py-1.5 text-xs font-medium text-background shadow-md', 'ui-fade-in', className)}
          >
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipProvider>
  );
}
