import { Lock } from 'lucide-react';
import { useState, type FormEvent } from 'react';

import { errorText } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { Spinner } from '../components/ui/spinner';

export interface StoreSecretDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The agent card's name. */
  agentName: string;
  /** Stores the trimmed label and the value as typed; throws with a text for the user. */
  store: (label: string, value: string) => Promise<void>;
}

const field =
  'h-9 w-full rounded-lg border border-border bg-background px-3 text-sm text-foreground ' + 'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50';

/** Collects a secret for the agent's own vault; the value goes nowhere else and is gone on close. */
export function StoreSecretDialog({ open, onOpenChange, agentName, store }: StoreSecretDialogProps) {
  const [label, setLabel] = useState('');
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const clear = () => {
    setLabel('');
    setValue('');
    setBusy(false);
    setError(null);
  };
  const close = (next: boolean) => {
    if (!next) clear();
    onOpenChange(next);
  };
  const ready = label.trim() !== '' && value !== '' && !busy;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!ready) return;
    setError(null);
    setBusy(true);
    try {
      await store(label.trim(), value);
      close(false);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent>
        <form onSubmit={submit} className="grid gap-4">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <Lock size={16} aria-hidden /> Store a secret with {agentName}
            </DialogTitle>
            <DialogDescription>
              Sent directly to {agentName}'s vault — the value never appears in the chat, its history, or the transcript. The conversation only shows a reference line with the label.
            </DialogDescription>
          </DialogHeader>
          <label className="grid gap-1.5 text-sm">
            Label
            <input
              className={field}
              value={label}
              onChange={(e) => setLabel(e.target.value)}
              placeholder="e.g. home server password"
              autoFocus
              autoComplete="off"
              autoCorrect="off"
              spellCheck={false}
              disabled={busy}
            />
          </label>
          <label className="grid gap-1.5 text-sm">
            Secret
            <input
              className={field}
              type="password"
              value={value}
              onChange={(e) => setValue(e.target.value)}
              placeholder="the value to store"
              autoComplete="new-password"
              autoCorrect="off"
              spellCheck={false}
              disabled={busy}
            />
          </label>
          {error !== null && (
            <p role="alert" className="text-sm text-red-600 dark:text-red-400">
              {error}
            </p>
          )}
          <DialogFooter>
            <Button variant="ghost" onClick={() => close(false)} disabled={busy}>
              Cancel
            </Button>
            <Button type="submit" disabled={!ready}>
              {busy && <Spinner size={16} className="text-current" />}
              Store in vault
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
