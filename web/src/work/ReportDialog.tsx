// "Report a problem" for one agent reply: the reply, the entries before it
// and a short snapshot of this client go to the agent's team.
import { ThumbsDown } from 'lucide-react';
import { useState } from 'react';

import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog';
import { Spinner } from '../components/ui/spinner';
import { pageReports, sendUserReport, type ClientFacts, type ReportBook, type ReportConversation } from './reports';

export interface ReportTarget {
  conversation: ReportConversation;
  /** The reply's position in the shown list: messages, then the history tail. */
  index: number;
  /** The name on the agent's card. */
  cardName: string;
}

export interface ReportDialogProps {
  /** Open while there is a target; closing in any way forgets it. */
  target: ReportTarget | null;
  onClose(): void;
  facts: ClientFacts;
  toast(text: string): void;
  invoke?: Invoke;
  book?: ReportBook;
}

export function ReportDialog(props: ReportDialogProps) {
  return (
    <Dialog open={props.target !== null} onOpenChange={(o) => !o && props.onClose()}>
      {props.target && <ReportBody key={`${props.target.conversation.agentId}#${props.target.index}`} {...props} target={props.target} />}
    </Dialog>
  );
}

function ReportBody({ target, onClose, facts, toast, invoke = bridgeInvoke, book = pageReports }: ReportDialogProps & { target: ReportTarget }) {
  const [note, setNote] = useState('');
  const [sending, setSending] = useState(false);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (sending) return;
    setSending(true);
    const ok = await sendUserReport(invoke, book, target.conversation, target.index, note, facts);
    setSending(false);
    if (ok) {
      toast('Thanks — reported.');
      onClose();
    } else {
      toast("Couldn't send report.");
    }
  };
  return (
    <DialogContent data-testid="report-dialog">
      <form onSubmit={(e) => void submit(e)} className="flex flex-col gap-4">
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <ThumbsDown size={18} aria-hidden /> Report a problem
          </DialogTitle>
          <DialogDescription>
            Sends this reply plus a short diagnostic snapshot to the {target.cardName || 'the agent'} team so they can look into what went wrong. Your note is optional.
          </DialogDescription>
        </DialogHeader>
        <textarea
          autoFocus
          value={note}
          disabled={sending}
          onChange={(e) => setNote(e.target.value)}
          placeholder="What went wrong? (optional)"
          rows={3}
          className="w-full rounded-lg border border-border bg-background px-3 py-2 text-sm"
        />
        <DialogFooter>
          <Button type="button" variant="ghost" disabled={sending} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={sending}>
            {sending && <Spinner size={14} />}
            Send report
          </Button>
        </DialogFooter>
      </form>
    </DialogContent>
  );
}
