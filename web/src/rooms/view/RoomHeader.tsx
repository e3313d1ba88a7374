// The top of a room: its title, who is in it, one line on what is happening,
// the room's actions, and for a hosted room whose Cell keeps it.
import { ArrowLeft } from 'lucide-react';
import type { ReactNode } from 'react';

import type { MyAgent } from '../../model/account';
import { Button } from '../../components/ui/button';
import { cn } from '../../lib/cn';
import { AgentFace, PersonFace } from './faces';
import type { RoomMember } from './mentions';
import type { Json, StatusLine } from './timeline';

export const HEADER_FACES = 6;
const E2E = 'e2e_x25519_aesgcm_v1';

export interface RoomHeaderProps {
  phone: boolean;
  onBack?: () => void;
  title: string;
  room: Json | null;
  members: readonly RoomMember[];
  roster: readonly MyAgent[];
  speaking: ReadonlySet<string>;
  presence: ReadonlyMap<string, boolean>;
  status: StatusLine;
  onMembers(): void;
  /** Beside the title: renaming. */
  titleActions?: ReactNode;
  /** Hides the title while it is being renamed in place. */
  titleHidden?: boolean;
  /** At the end of the header: the room's menu. */
  actions?: ReactNode;
}

export function membersLabel(members: readonly RoomMember[]): string {
  const names = members.map((m) => m.display).filter(Boolean);
  return `Members: ${names.length > 0 ? names.join(', ') : 'none yet'}`;
}

function Dots() {
  return (
    <span aria-hidden className="ml-1 inline-flex gap-0.5">
      {[0, 1, 2].map((i) => (
        <span key={i} className="size-1 animate-bounce rounded-full bg-current" style={{ animationDelay: `${i * 150}ms` }} />
      ))}
    </span>
  );
}

export function ExternalBanner({ room }: { room: Json | null }) {
  if (room?.external !== true) return null;
  const host = typeof room.host_org === 'string' && room.host_org ? room.host_org : 'another organization';
  return (
    <p className="border-b border-border bg-muted px-4 py-2 text-xs text-muted-foreground sm:px-6" data-testid="external-banner">
      {`Hosted by ${host}. Their Customer Cell stores this room's transcript and anything shared here.`}
      {room.federation_privacy === E2E ? ' Transit between Cells is end-to-end encrypted.' : ''}
    </p>
  );
}

export function RoomHeader(p: RoomHeaderProps) {
  const shown = p.members.slice(0, HEADER_FACES);
  const more = p.members.length - shown.length;
  return (
    // On the desktop the window's own menu sits over the top right corner.
    <header className={cn('flex items-center gap-3 border-b border-border px-4 py-2.5 sm:px-6', !p.phone && 'pr-14 sm:pr-14')}>
      {p.phone && p.onBack && (
        <Button type="button" variant="ghost" size="icon" aria-label="Back to Rooms" title="Back to Rooms" onClick={p.onBack}>
          <ArrowLeft aria-hidden />
        </Button>
      )}
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-1.5">
          {!p.titleHidden && (
            <h1 dir="auto" className="truncate font-heading text-lg font-semibold">
              {p.title || 'Room'}
            </h1>
          )}
          {p.titleActions}
          {p.room?.archived === true && <span className="shrink-0 rounded-full bg-muted px-2 py-0.5 text-xs text-muted-foreground">archived</span>}
        </div>
        <p
          role="status"
          aria-live="polite"
          data-mood={p.status.mood}
          className={cn('flex items-center truncate text-xs text-muted-foreground', p.status.mood === 'working' && 'text-primary')}
        >
          {p.status.text}
          {p.status.mood === 'working' && <Dots />}
        </p>
      </div>
      <Button variant="bare" aria-label={membersLabel(p.members)} onClick={p.onMembers} className="flex shrink-0 items-center -space-x-1.5 rounded-full p-0.5 hover:bg-accent">
        {shown.map((m) =>
          m.kind === 'agent' ? (
            <AgentFace key={m.id || m.display} id={m.id} name={m.display} roster={p.roster} thinking={p.speaking.has(m.id)} size={26} />
          ) : (
            <PersonFace key={m.id || m.display} name={m.display} present={p.presence.get(m.id) === true} size={26} />
          ),
        )}
        {more > 0 && <span className="ml-2 text-xs text-muted-foreground">{`+${more}`}</span>}
      </Button>
      {p.actions}
    </header>
  );
}
