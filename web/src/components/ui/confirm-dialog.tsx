// The page's own confirmation: a question with Cancel and a button named for
// what it does. The engine's script dialogs carry the page's address as their
// title and focus OK, so a stray Enter would run a destructive action; this
// one focuses Cancel and only the named button goes ahead.
import { useCallback, useRef, useState, type ReactNode } from 'react';

import { Button } from './button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from './dialog';

export interface ConfirmRequest {
  /** The heading: what is about to happen. */
  title: string;
  /** The question or its consequences, under the heading. */
  message: string;
  /** The label of the button that goes ahead, a verb for the action. */
  action: string;
  /** Whether going ahead destroys or stops something. */
  destructive?: boolean;
  /** The label of the button that goes back, "Cancel" unless that would read as the action. */
  dismiss?: string;
}

export type Confirm = (request: ConfirmRequest) => Promise<boolean>;

export interface Confirmer {
  confirm: Confirm;
  /** The dialog to render; it shows only while a question is open. */
  dialog: ReactNode;
}

/** One question at a time; a new question answers an open one with no. */
export function useConfirm(): Confirmer {
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const settle = useRef<((yes: boolean) => void) | null>(null);

  const answer = useCallback((yes: boolean) => {
    const done = settle.current;
    settle.current = null;
    setRequest(null);
    done?.(yes);
  }, []);

  const confirm = useCallback<Confirm>((next) => {
    settle.current?.(false);
    setRequest(next);
    return new Promise<boolean>((resolve) => {
      settle.current = resolve;
    });
  }, []);

  const dialog = (
    <Dialog open={request !== null} onOpenChange={(open) => !open && answer(false)}>
      {request && (
        <DialogContent role="alertdialog" hideClose className="max-w-md" data-testid="confirm-dialog">
          <DialogTitle>{request.title}</DialogTitle>
          <DialogDescription className="whitespace-pre-line">{request.message}</DialogDescription>
          <DialogFooter>
            <Button variant="outline" autoFocus onClick={() => answer(false)}>
              {request.dismiss ?? 'Cancel'}
            </Button>
            <Button variant={request.destructive ? 'destructive' : 'default'} onClick={() => answer(true)}>
              {request.action}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );

  return { confirm, dialog };
}
