// "Who’s here": everyone in the room but the user, agents first; a click
// mentions that member in the composer.
import { Button } from '../../components/ui/button';
import type { MyAgent } from '../../model/account';
import { cn } from '../../lib/cn';
import { AgentFace, PersonFace } from './faces';
import { othersAgentsFirst, type RoomMember } from './mentions';

export interface MemberStripProps {
  members: readonly RoomMember[];
  selfId: string;
  phone: boolean;
  roster: readonly MyAgent[];
  speaking: ReadonlySet<string>;
  presence: ReadonlyMap<string, boolean>;
  disabled: boolean;
  onMention(display: string): void;
  onMembers(): void;
}

const firstWord = (s: string) => s.trim().split(/\s+/u)[0] ?? '';

export function MemberStrip(p: MemberStripProps) {
  if (p.members.length <= 1) return null;
  const label = p.phone ? 'Who’s here · tap to mention' : 'Who’s here · click to mention';
  return (
    <div role="group" aria-label={label} className="flex items-center gap-1.5 overflow-x-auto border-b border-border px-4 py-1.5 text-xs sm:px-6">
      <span className="shrink-0 text-muted-foreground">{label}</span>
      {othersAgentsFirst(p.members, p.selfId).map((m) => {
        const agent = m.kind === 'agent';
        const speaking = agent && p.speaking.has(m.id);
        const away = !agent && p.presence.get(m.id) !== true;
        return (
          <Button
            variant="bare"
            key={m.id || m.display}
            disabled={p.disabled}
            data-speaking={speaking || undefined}
            data-away={away || undefined}
            title={m.display}
            onClick={() => p.onMention(m.display)}
            className={cn(
              'inline-flex shrink-0 items-center gap-1 rounded-full border border-border px-1.5 py-0.5 hover:bg-accent disabled:opacity-50',
              speaking && 'border-primary',
              away && 'opacity-70',
            )}
          >
            {agent ? <AgentFace id={m.id} name={m.display} roster={p.roster} thinking={speaking} size={18} /> : <PersonFace name={m.display} present={!away} size={18} />}
            <span>{firstWord(m.display)}</span>
          </Button>
        );
      })}
      {!p.phone && (
        <Button variant="bare" onClick={p.onMembers} className="ml-auto shrink-0 rounded-full px-2 py-0.5 text-muted-foreground hover:bg-accent">
          {`Members · ${p.members.length}`}
        </Button>
      )}
    </div>
  );
}
