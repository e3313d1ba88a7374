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

export interface PromptRequest {
  title: string;
  /** The question, above the field. */
  message: string;
  /** What the field holds when it opens. */
  preset: string;
  /** The label of the button that takes the text. */
  action: string;
}

/** The text typed, or null when the user went back. */
export type Prompt = (request: PromptRequest) => Promise<string | null>;

/**
 * The page's own question with a line of text: the engine's prompt carries
 * the page's address as its title, as its confirmation does.
 */
export function usePrompt(): { prompt: Prompt; dialog: ReactNode } {
  const [request, setRequest] = useState<PromptRequest | null>(null);
  const [text, setText] = useState('');
  const settle = useRef<((value: string | null) => void) | null>(null);

  const answer = useCallback((value: string | null) => {
    const done = settle.current;
    settle.current = null;
    setRequest(null);
    done?.(value);
  }, []);

  const prompt = useCallback<Prompt>((next) => {
    settle.current?.(null);
    setRequest(next);
    setText(next.preset);
    return new Promise<string | null>((resolve) => {
      settle.current = resolve;
    });
  }, []);

  const dialog = (
    <Dialog open={request !== null} onOpenChange={(open) => !open && answer(null)}>
      {request && (
        <DialogContent hideClose className="max-w-md" data-testid="prompt-dialog">
          <DialogTitle>{request.title}</DialogTitle>
          <form
            className="grid gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              answer(text);
            }}
          >
            <label className="grid gap-1.5 text-sm">
              <DialogDescription>{request.message}</DialogDescription>
              <input autoFocus value={text} onChange={(e) => setText(e.target.value)} className="rounded-md border border-border bg-background px-2 py-1.5" />
            </label>
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => answer(null)}>
                Cancel
              </Button>
              <Button type="submit">{request.action}</Button>
            </DialogFooter>
          </form>
        </DialogContent>
      )}
    </Dialog>
  );

  return { prompt, dialog };
}
