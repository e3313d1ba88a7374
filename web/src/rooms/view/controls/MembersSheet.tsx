import { X } from 'lucide-react';
import { useId } from 'react';

import { Button } from '../../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../../components/ui/dialog';
import { Drawer, DrawerClose, DrawerContent, DrawerDescription, DrawerHeader, DrawerTitle } from '../../../components/ui/drawer';
import { AgentFace } from '../../../figures/AgentFace';
import { addableAgents, initials, isOpenRoom, memberAgent, memberRole, roomMembers } from './room';
import type { RoomControls } from './types';
import { FailureText } from '../../../components/FailureNote';

function MembersBody({ controls, error }: { controls: RoomControls; error: string | null }) {
  const { host, facts, memberBusy } = controls;
  const addId = useId();
  const editable = isOpenRoom(facts);
  const members = roomMembers(host.room);
  const addable = editable ? addableAgents(host.roster, host.room) : [];
  return (
    <div className="grid gap-4">
      {/* The room's error line, drawn where the user is looking while the sheet covers the room. */}
      {error && <FailureText role="alert" className="text-sm text-destructive" text={error} />}
      <ul className="grid gap-2">
        {members.map((m, i) => (
          <li key={m.id || i} className="flex items-center gap-3">
            {m.kind === 'agent' ? (
              <AgentFace agent={memberAgent(host.roster, m)} size={32} />
            ) : (
              <span aria-hidden className="inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-muted text-xs font-semibold">
                {initials(m.display)}
              </span>
            )}
            <span className="grid min-w-0 flex-1">
              <span dir="auto" className="truncate text-sm font-medium">
                {m.display}
              </span>
              <span className="truncate text-xs text-muted-foreground">{memberRole(m)}</span>
            </span>
            {m.kind === 'agent' && editable && (
              <Button size="sm" variant="ghost" disabled={memberBusy !== null} onClick={() => void controls.removeMember(m.id)}>
                Remove
              </Button>
            )}
          </li>
        ))}
      </ul>
      {editable && (
        <section className="grid gap-2" aria-labelledby={addId}>
          <h3 id={addId} className="text-sm font-medium">
            Add an Agent
          </h3>
          {addable.length === 0 ? (
            <p className="text-sm text-muted-foreground">Every Agent you have is already here.</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {addable.map(({ agent, label, noComputer }) => (
                <Button
                  key={agent.name}
                  size="sm"
                  variant="outline"
                  disabled={memberBusy !== null || noComputer}
                  title={noComputer ? `${label} doesn’t have a computer yet` : undefined}
                  onClick={() => void controls.addMember(agent.name)}
                >
                  <AgentFace agent={agent} size={20} />
                  {label}
                  {noComputer && <span className="text-xs text-muted-foreground">No computer yet</span>}
                </Button>
              ))}
            </div>
          )}
        </section>
      )}
    </div>
  );
}

/** Who is in the room, with adding and removing agents: a dialog, or a bottom sheet on the phone. */
export function MembersSheet({ controls, error = null }: { controls: RoomControls; error?: string | null }) {
  const { membersOpen, setMembersOpen } = controls;
  if (controls.host.phone) {
    return (
      <Drawer open={membersOpen} onOpenChange={setMembersOpen}>
        <DrawerContent>
          <DrawerHeader className="relative pr-12">
            <DrawerTitle>Room members</DrawerTitle>
            <DrawerDescription>Who can read and participate in this Room.</DrawerDescription>
            <DrawerClose asChild>
              <Button variant="ghost" size="icon" aria-label="Close members" className="absolute top-1 right-2">
                <X aria-hidden />
              </Button>
            </DrawerClose>
          </DrawerHeader>
          <div className="overflow-y-auto px-4 pb-4">
            <MembersBody controls={controls} error={error} />
          </div>
        </DrawerContent>
      </Drawer>
    );
  }
  return (
    <Dialog open={membersOpen} onOpenChange={setMembersOpen}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Members</DialogTitle>
          <DialogDescription>Who can read and take part in this Room.</DialogDescription>
        </DialogHeader>
        <MembersBody controls={controls} error={error} />
      </DialogContent>
    </Dialog>
  );
}
