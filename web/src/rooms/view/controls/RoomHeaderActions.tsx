import { Archive, ArchiveRestore, CircleX, ListChecks, MessageSquare, MoreHorizontal, Network, Pause, Play, Trash2, Users, Video } from 'lucide-react';

import { Button } from '../../../components/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../../../components/ui/dropdown-menu';
import { Tooltip } from '../../../components/ui/tooltip';
import { isOpenRoom, moreMenu, type MenuEntry } from './room';
import type { RoomControls } from './types';

function entryIcon(entry: MenuEntry, controls: RoomControls) {
  switch (entry.key) {
    case 'members':
      return <Users aria-hidden />;
    case 'pause':
      return controls.facts.paused ? <Play aria-hidden /> : <Pause aria-hidden />;
    case 'mode':
      return controls.host.mode === 'timeline' ? <Network aria-hidden /> : <MessageSquare aria-hidden />;
    case 'decisions':
      return <ListChecks aria-hidden />;
    case 'archive':
      return controls.facts.archived ? <ArchiveRestore aria-hidden /> : <Archive aria-hidden />;
    case 'close':
      return <CircleX aria-hidden />;
    default:
      return <Trash2 aria-hidden />;
  }
}

function run(entry: MenuEntry, c: RoomControls): void {
  switch (entry.key) {
    case 'members':
      return c.openMembers();
    case 'pause':
      return void c.togglePause();
    case 'mode':
      return c.host.setMode(c.host.mode === 'timeline' ? 'field' : 'timeline');
    case 'decisions':
      return c.toggleHistory();
    case 'archive':
      return void (c.facts.archived ? c.unarchive() : c.archive());
    case 'close':
      return void c.closeRoom();
    case 'delete':
      return void c.deleteRoom();
  }
}

/** "Join meeting" and the More menu of the room's header; none for a hosted room. */
export function RoomHeaderActions({ controls }: { controls: RoomControls }) {
  const { facts } = controls;
  if (!facts.loaded || facts.external) return null;
  const meetingsOn = !!controls.capabilities?.enabled;
  return (
    <div className="flex shrink-0 items-center gap-1">
      {isOpenRoom(facts) && (
        <Button
          variant="outline"
          size="sm"
          disabled={!meetingsOn}
          title={meetingsOn ? 'Bring an Agent into a meeting' : 'Meetings aren’t turned on for this workspace yet'}
          onClick={controls.openMeetingForm}
        >
          <Video aria-hidden />
          Join meeting
        </Button>
      )}
      <DropdownMenu>
        <Tooltip content="More Room actions">
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon" aria-label="More Room actions">
              <MoreHorizontal aria-hidden />
            </Button>
          </DropdownMenuTrigger>
        </Tooltip>
        <DropdownMenuContent align="end">
          {moreMenu(facts, controls.host.mode, controls.historyOpen, controls.pausing).map((entry) =>
            entry.key === 'separator' ? (
              <DropdownMenuSeparator key="separator" />
            ) : (
              <DropdownMenuItem key={entry.key} disabled={entry.disabled} destructive={entry.key === 'delete'} onSelect={() => run(entry, controls)}>
                {entryIcon(entry, controls)}
                {entry.label}
              </DropdownMenuItem>
            ),
          )}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
