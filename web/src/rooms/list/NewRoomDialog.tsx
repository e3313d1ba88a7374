// "New Room": an optional title and the agents to bring together. The
// agents go to `create_room` in the order they were ticked; a failure keeps
// the dialog open with the error for another try.
import { useState } from 'react';

import type { MyAgent } from '../../model/account';
import { invoke as bridgeInvoke, errorText, type Invoke } from '../../bridge';
import { Button } from '../../components/ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog';
import { AgentFace, AgentStateLine } from '../../figures/AgentFace';
import { cn } from '../../lib/cn';
import { fleetShownName, isAgentWithoutComputer } from '../../roster/merge';
import { defaultNamePreview } from './rooms';
import { FailureText } from '../../components/FailureNote';

export const ROOM_TITLE_MAX = 120;

export interface NewRoomDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  roster: readonly MyAgent[];
  /** The room was created: the id of the answer's room, when it carries one. */
  onCreated(roomId: string | null): void;
  invoke?: Invoke;
}

export function NewRoomDialog(props: NewRoomDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      {props.open && <NewRoomBody {...props} />}
    </Dialog>
  );
}

function createdId(answer: unknown): string | null {
  const room = answer && typeof answer === 'object' ? (answer as { room?: unknown }).room : undefined;
  const id = room && typeof room === 'object' ? (room as { id?: unknown }).id : undefined;
  return typeof id === 'string' && id !== '' ? id : null;
}

function NewRoomBody({ onOpenChange, roster, onCreated, invoke = bridgeInvoke }: NewRoomDialogProps) {
  const [title, setTitle] = useState('');
  // Names in the order they were ticked.
  const [ticked, setTicked] = useState<string[]>([]);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const toggle = (name: string, on: boolean) => setTicked((list) => (on ? (list.includes(name) ? list : [...list, name]) : list.filter((n) => n !== name)));
  const chosenNames = roster.filter((a) => ticked.includes(a.name)).map(fleetShownName);

  const convene = async () => {
    if (creating || ticked.length === 0) return;
    setCreating(true);
    setError(null);
    let answer: unknown;
    try {
      answer = await invoke('create_room', { title: title.trim(), agents: ticked });
    } catch (failure) {
      setError(errorText(failure, { record: 'detail' }));
      setCreating(false);
      return;
    }
    setCreating(false);
    onOpenChange(false);
    onCreated(createdId(answer));
  };

  return (
    <DialogContent data-testid="new-room-dialog" aria-describedby={undefined}>
      <DialogHeader>
        <DialogTitle>New Room</DialogTitle>
      </DialogHeader>
      <div className="grid gap-1.5">
        <input
          autoFocus
          value={title}
          maxLength={ROOM_TITLE_MAX}
          onChange={(e) => setTitle(e.target.value)}
          placeholder="Room name (optional)"
          aria-label="Room name (optional)"
          className="h-9 w-full rounded-lg border border-border bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <p className="text-xs break-words text-muted-foreground" data-testid="new-room-default">
          Default: {defaultNamePreview(chosenNames)}
        </p>
      </div>
      {/* A fieldset is as wide as its widest row unless told otherwise; long names are cut instead. */}
      <fieldset className="grid min-w-0 gap-1">
        <legend className="mb-1 text-sm font-medium">Pick who’s in it</legend>
        {roster.length === 0 ? (
          <p className="text-sm text-muted-foreground">No Agents yet.</p>
        ) : (
          <ul className="grid max-h-72 grid-cols-[minmax(0,1fr)] gap-0.5 overflow-x-hidden overflow-y-auto">
            {roster.map((agent) => {
              const shown = fleetShownName(agent);
              const noComputer = isAgentWithoutComputer(agent);
              return (
                <li key={agent.name} className="min-w-0">
                  <label
                    title={noComputer ? `${shown} doesn’t have a computer yet` : undefined}
                    className={cn('flex items-center gap-3 rounded-lg px-2 py-1.5 text-sm', noComputer ? 'cursor-not-allowed opacity-50' : 'cursor-pointer hover:bg-accent/60')}
                  >
                    <input
                      type="checkbox"
                      checked={ticked.includes(agent.name)}
                      disabled={noComputer}
                      onChange={(e) => toggle(agent.name, e.target.checked)}
                      className="size-4 accent-[var(--color-primary)]"
                    />
                    <AgentFace agent={agent} size={28} className="[&>[data-status]]:border-popover" />
                    <span dir="auto" title={shown} className="min-w-0 flex-1 truncate">
                      {shown}
                    </span>
                    {noComputer ? (
                      <span className="shrink-0 text-xs text-muted-foreground">No computer yet</span>
                    ) : (
                      <AgentStateLine agent={agent} className="shrink-0 text-xs text-muted-foreground" />
                    )}
                  </label>
                </li>
              );
            })}
          </ul>
        )}
      </fieldset>
      {error !== null && <FailureText role="alert" className="text-sm text-destructive" text={error} />}
      <DialogFooter>
        <Button variant="ghost" onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button disabled={creating || ticked.length === 0} onClick={() => void convene()}>
          {creating ? 'Creating…' : 'Convene'}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
