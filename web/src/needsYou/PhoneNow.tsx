// The phone layout's home on its Now tab: one line of what needs the user,
// the first decision with a one-tap answer where that is safe, then who waits,
// who works, the rooms and the quiet agents.
import { useMemo, useState } from 'react';

import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { AgentFace } from '../figures/AgentFace';
import { cn } from '../lib/cn';
import { useLatest } from '../lib/useLatest';
import type { AgentInfo } from './Deck';
import { greeting, workingTime } from './labels';
import type { NeedsYouItem } from '../model/needsYou';
import { Face, type NowAgent, type NowRoom } from './NowViews';
import { decidesAtOnce, initialsOf, mainActionLabel, needsSentence, nowGroups, roomsSentence, unreadBadge, workingSentence } from './phoneNow';
import { quickDecider } from './quickDecide';

const QUIET_LIMIT = 8;
const ROOMS_SHOWN = 3;

export type PhoneNowTab = 'you' | 'team' | 'rooms';

export interface PhoneNowProps {
  visible: readonly NeedsYouItem[];
  /** The needs list was read; until then the view claims nothing about it. */
  loaded: boolean;
  lookup(item: NeedsYouItem): AgentInfo | null;
  agents: readonly NowAgent[];
  rooms: readonly NowRoom[];
  email: string | null;
  /** An agent's unread replies. */
  unreadOf?(agent: MyAgent): number;
  decide(item: NeedsYouItem, approve: boolean): Promise<void>;
  toast(text: string): void;
  onOpenDeck(firstId: string | null): void;
  onOpenAgent(agent: MyAgent): void;
  onOpenRoom(roomId: string): void;
  onSelectTab(tab: PhoneNowTab): void;
  now?: Date;
}

function Heading({ title, action }: { title: string; action?: { label: string; run(): void } }) {
  return (
    <div className="flex items-center justify-between px-1">
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      {action && (
        <Button variant="ghost" size="sm" onClick={action.run}>
          {action.label}
        </Button>
      )}
    </div>
  );
}

const rowClass = 'flex w-full cursor-pointer items-center gap-3 rounded-xl px-3 py-2.5 text-left hover:bg-accent/60 active:bg-accent';

export function PhoneNow(props: PhoneNowProps) {
  const { visible, loaded, lookup, agents, rooms, email, unreadOf, onOpenDeck, onOpenAgent, onOpenRoom, onSelectTab, now = new Date() } = props;
  const nowMs = now.getTime();
  const { waiting, working, quiet } = nowGroups(agents, QUIET_LIMIT);
  const roomsUnread = rooms.reduce((sum, r) => sum + Math.max(0, r.unread), 0);
  const date = now.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });

  // One approval at a time per item: a second press while the first runs does nothing.
  const latest = useLatest(props);
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  const quick = useMemo(
    () =>
      quickDecider(
        async (item, approve) => {
          setRunning((s) => new Set(s).add(item.id));
          try {
            await latest.current.decide(item, approve);
          } finally {
            setRunning((s) => {
              const next = new Set(s);
              next.delete(item.id);
              return next;
            });
          }
        },
        (text) => latest.current.toast(text),
      ),
    [latest],
  );

  const first = visible[0];
  const firstInfo = first ? lookup(first) : null;
  const firstName = first ? firstInfo?.name || first.agent || 'An Agent' : '';
  const count = visible.length;
  const needing = count + waiting.length;
  // "Nothing needs you." only once the list was read.
  const claimNeeds = loaded || needing > 0;

  return (
    <div className="flex flex-col gap-6 px-2 pt-[max(0.75rem,env(safe-area-inset-top))] pb-6" data-testid="phone-now">
      <header className="flex items-start justify-between gap-3 px-2">
        <div className="min-w-0">
          <p className="text-sm text-muted-foreground">{date}</p>
          <h1 className="text-2xl font-semibold">{greeting(now)}</h1>
        </div>
        <Button
          variant="bare"
          aria-label="You and settings"
          onClick={() => onSelectTab('you')}
          className="flex size-10 shrink-0 cursor-pointer items-center justify-center rounded-full bg-muted text-sm font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {initialsOf(email)}
        </Button>
      </header>

      <p className="px-2 text-[15px]" data-testid="now-summary">
        {[claimNeeds ? needsSentence(needing) : null, workingSentence(working.map((a) => a.name)), roomsSentence(roomsUnread)]
          .filter((part): part is string => !!part)
          .map((part, index) => (
            <span key={index} className={index === 0 && claimNeeds ? 'font-semibold' : 'text-muted-foreground'}>
              {index > 0 && ' '}
              {part}
            </span>
          ))}
      </p>

      {first && (
        <section aria-label="Needs you" className="relative">
          {count > 1 && <div aria-hidden className="absolute inset-x-3 -bottom-2 h-6 rounded-2xl border border-border bg-card/70" />}
          <div className="relative rounded-2xl border border-border bg-card p-4 shadow-sm">
            <Button
              variant="bare"
              data-testid="phone-need-card"
              aria-label={`${count} decisions need you. First: ${firstName}, ${first.title}`}
              onClick={() => onOpenDeck(first.id)}
              className="flex w-full cursor-pointer flex-col gap-2 text-left"
            >
              <span className="flex items-center gap-2 text-sm">
                <Face info={firstInfo} size={28} />
                <span className="min-w-0 flex-1 truncate">{`${firstName} is asking`}</span>
                <span className="text-xs text-muted-foreground">{`1 of ${count}`}</span>
              </span>
              <span className="text-lg font-semibold">{first.title}</span>
              {first.why && <span className="line-clamp-3 text-sm text-muted-foreground">{first.why}</span>}
            </Button>
            <div className="mt-4 flex gap-2">
              <Button className="flex-1" aria-busy={running.has(first.id) || undefined} onClick={() => (decidesAtOnce(first) ? void quick(first) : onOpenDeck(first.id))}>
                {mainActionLabel(first)}
              </Button>
              <Button variant="outline" onClick={() => onOpenDeck(null)}>
                {`All ${count}`}
              </Button>
            </div>
          </div>
        </section>
      )}

      {waiting.length > 0 && (
        <section>
          <Heading title="Waiting in chats" />
          <ul className="mt-1 grid gap-1">
            {waiting.map((a) => (
              <li key={a.agent.name}>
                <Button variant="bare" onClick={() => onOpenAgent(a.agent)} className={rowClass}>
                  <AgentFace agent={a.agent} size={36} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium">{`${a.name} needs you`}</span>
                    <span className="block truncate text-sm text-muted-foreground">One step to finish before they can continue</span>
                  </span>
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {working.length > 0 && (
        <section>
          <Heading title="Working now" action={{ label: 'Team', run: () => onSelectTab('team') }} />
          <ul className="mt-1 grid gap-2">
            {working.map((a) => {
              const unread = unreadOf?.(a.agent) ?? 0;
              return (
                <li key={a.agent.name}>
                  <Button variant="bare" onClick={() => onOpenAgent(a.agent)} className={cn(rowClass, 'border border-border bg-card')}>
                    <AgentFace agent={a.agent} size={36} />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate font-medium">{a.name}</span>
                      <span className="block truncate text-sm text-muted-foreground">{a.taskLine ?? a.sentence}</span>
                      <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
                        <span className="size-2 rounded-full bg-success" aria-hidden />
                        {workingTime(a.workStartMs, nowMs, true) ?? 'Working'}
                      </span>
                    </span>
                    {unread > 0 && (
                      <span aria-label={`${unread} new`} className="min-w-5 rounded-full bg-primary px-1.5 text-center text-xs leading-5 text-primary-foreground">
                        {unreadBadge(unread)}
                      </span>
                    )}
                  </Button>
                </li>
              );
            })}
          </ul>
        </section>
      )}

      {rooms.length > 0 && (
        <section>
          <Heading title="Rooms" action={{ label: 'All Rooms', run: () => onSelectTab('rooms') }} />
          <ul className="mt-1 grid gap-1">
            {rooms.slice(0, ROOMS_SHOWN).map((r) => (
              <li key={r.id}>
                <Button variant="bare" onClick={() => onOpenRoom(r.id)} className={rowClass}>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium">{r.title}</span>
                    {r.line && <span className={cn('block truncate text-sm', r.speaking ? 'text-success' : 'text-muted-foreground')}>{r.line}</span>}
                  </span>
                  {r.unread > 0 && (
                    <span aria-label={`${r.unread} new`} className="min-w-5 rounded-full bg-primary px-1.5 text-center text-xs leading-5 text-primary-foreground">
                      {unreadBadge(r.unread)}
                    </span>
                  )}
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {quiet.length > 0 && (
        <section>
          <Heading title="Quiet" />
          <ul className="mt-1 grid gap-1">
            {quiet.map((a) => (
              <li key={a.agent.name}>
                <Button variant="bare" aria-label={a.sentence ? `${a.name}, ${a.sentence}` : a.name} onClick={() => onOpenAgent(a.agent)} className={rowClass}>
                  <AgentFace agent={a.agent} size={32} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium">{a.name}</span>
                    {a.sentence && <span className="block truncate text-sm text-muted-foreground">{a.sentence}</span>}
                  </span>
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
