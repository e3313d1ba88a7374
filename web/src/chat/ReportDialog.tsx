// "Report a problem" for one reply: the reply, the turns before it and a
// short snapshot of this client go to the agent's team.
import { useState } from 'react';

import { Button } from '../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog';
import type { ChatMessage } from '../conversations/record';
import { stoppedState } from './reply/replyText';

export interface ReportContext {
  agent: string;
  agentUrl: string;
  contextId: string | null;
  clientVersion: string;
  platform: string;
  deviceId: string;
}

/** The body of `submit_report` for a reply at index `i` of the transcript. */
export function reportPayload(list: readonly ChatMessage[], i: number, note: string, ctx: ReportContext): Record<string, unknown> {
  const reply = list[i];
  const prev = list[i - 1];
  const turnState = reply.state ?? (reply.error ? 'failed' : 'completed');
  const isError = !!reply.error;
  return {
    source: 'user_report',
    agent: ctx.agent,
    agent_url: ctx.agentUrl,
    context_id: ctx.contextId,
    task_id: null,
    turn_state: turnState,
    is_error: isError,
    user_note: note.trim() || null,
    client: {
      prompt: prev?.role === 'user' ? prev.text : null,
      response: reply.text,
      response_ts: reply.ts ?? null,
      turn_state: turnState,
      is_error: isError,
      engine: reply.engine ?? null,
      steps: Array.isArray(reply.steps) && reply.steps.length ? reply.steps : null,
      history: list.slice(Math.max(0, i - 6), i + 1).map((m) => ({ role: m.role, text: m.text, ts: m.ts })),
      client_version: ctx.clientVersion,
      platform: ctx.platform,
      surface: 'native',
      device_id: ctx.deviceId,
    },
  };
}

export function reportKey(agentId: string, m: ChatMessage): string {
  return `${agentId}|${m.ts}|${Array.from(m.text).slice(0, 80).join('')}`;
}

export { stoppedState };

export function ReportDialog({ name, open, onOpenChange, send }: { name: string; open: boolean; onOpenChange(open: boolean): void; send(note: string): Promise<boolean> }) {
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const close = (o: boolean) => {
    if (!o) setNote('');
    onOpenChange(o);
  };
  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Report a problem</DialogTitle>
          <DialogDescription>
            Sends this reply plus a short diagnostic snapshot to the {name} team so they can look into what went wrong. Your note is optional.
          </DialogDescription>
        </DialogHeader>
        <textarea
          value={note}
          onChange={(e) => setNote(e.target.value)}
          placeholder="What went wrong? (optional)"
          rows={3}
          className="w-full rounded-lg border border-border bg-background px-3 py-2 text-sm"
        />
        <DialogFooter>
          <Button type="button" variant="ghost" onClick={() => close(false)}>
            Cancel
          </Button>
          <Button
            type="button"
            disabled={busy}
            onClick={async () => {
              setBusy(true);
              const ok = await send(note);
              setBusy(false);
              if (ok) close(false);
            }}
          >
            Send report
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
