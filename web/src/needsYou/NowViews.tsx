// The page's home (the desktop Now view) and the rail's Now group: what
// needs the user, who waits in a chat, who works, which rooms have news.
import { CircleDollarSign, ShieldCheck, Sparkles, Sun } from 'lucide-react';

import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { AgentFace } from '../figures/AgentFace';
import { cn } from '../lib/cn';
import type { AgentInfo } from './Deck';
import { deadlineText, firstNameOf, greeting, needsCountText, railTimeLeft, TIER_CHIP, workingTime } from './labels';
import type { NeedsYouItem, Tier } from '../model/needsYou';

const TIER_ICON: Record<Tier, typeof Sparkles> = { money: CircleDollarSign, commit: ShieldCheck, low: Sparkles };

export interface NowAgent {
  agent: MyAgent;
  name: string;
  working: boolean;
  sentence: string;
  taskLine: string | null;
  workStartMs: number | null;
  waitingSteps: number;
}

export interface NowRoom {
  id: string;
  title: string;
  unread: number;
  speaking: boolean;
  line: string;
}

export function Face({ info, size = 28 }: { info: AgentInfo | null; size?: number }) {
  if (info?.agent) return <AgentFace agent={info.agent} size={size} />;
  return (
    <span aria-hidden className="inline-flex shrink-0 items-center justify-center rounded-full bg-muted text-muted-foreground" style={{ width: size, height: size }}>
      <Sparkles size={size / 2} />
    </span>
  );
}

const lowerFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);

export interface NowRailProps {
  collapsed: boolean;
  visible: readonly NeedsYouItem[];
  lookup(item: NeedsYouItem): AgentInfo | null;
  /** The desktop Now view shows and the deck is closed. */
  current: boolean;
  deckOpen: boolean;
  onNow(): void;
  onOpenDeck(firstId: string | null): void;
}

export function NowRail({ collapsed, visible, lookup, current, deckOpen, onNow, onOpenDeck }: NowRailProps) {
  const count = visible.length;
  const now = Date.now();
  if (collapsed) {
    return (
      <div className="flex flex-col items-center gap-1 px-3 pb-2" data-testid="now-rail">
        <Button variant="ghost" size="icon" aria-label="Now" aria-current={current ? 'page' : undefined} onClick={onNow}>
          <Sun />
        </Button>
        {count > 0 && (
          <Button
            variant="bare"
            data-testid="needs-badge"
            title={needsCountText(count)}
            aria-label={`Needs you: ${count}`}
            aria-pressed={deckOpen}
            onClick={() => onOpenDeck(null)}
            className="min-w-6 cursor-pointer rounded-full bg-primary px-1.5 text-xs font-semibold text-primary-foreground"
          >
            {count}
          </Button>
        )}
      </div>
    );
  }
  return (
    <div className="px-3 pb-2" data-testid="now-rail">
      <Button
        variant="bare"
        onClick={onNow}
        aria-current={current ? 'page' : undefined}
        className={cn('flex w-full cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-sm font-medium', current ? 'bg-accent' : 'hover:bg-accent/60')}
      >
        <Sun size={16} aria-hidden />
        Now
      </Button>
      {count > 0 && (
        <section aria-label="Needs you" className="mt-1">
          <Button
            variant="bare"
            onClick={() => onOpenDeck(null)}
            className="flex w-full cursor-pointer items-center justify-between px-2 pt-2 pb-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase"
          >
            <span>Needs you</span>
            <span data-testid="needs-badge" className="rounded-full bg-primary px-1.5 text-primary-foreground">
              {count}
            </span>
          </Button>
          {/* One column no wider than the rail: long names are cut with an ellipsis. */}
          <ul className="grid grid-cols-[minmax(0,1fr)] gap-0.5">
            {visible.slice(0, 5).map((item) => {
              const info = lookup(item);
              const name = info?.name || item.agent || 'An Agent';
              const left = railTimeLeft(item.expiresAtMs, now);
              const Icon = TIER_ICON[item.tier];
              return (
                <li key={item.id} className="min-w-0">
                  <Button
                    variant="bare"
                    data-testid="needs-row"
                    aria-label={`${name}: ${item.title}${item.tier === 'money' ? ' (spends money)' : ''}`}
                    onClick={() => onOpenDeck(item.id)}
                    className="flex w-full min-w-0 cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-left hover:bg-accent/60 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none focus-visible:ring-inset"
                  >
                    <Face info={info} />
                    <span className="min-w-0 flex-1">
                      <span dir="auto" className="block truncate text-sm">
                        {item.title}
                      </span>
                      <span className="flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
                        <Icon size={12} aria-hidden className="shrink-0" />
                        <span className="min-w-0 truncate">
                          <bdi>{name}</bdi>
                          {left && ` · ${left}`}
                        </span>
                      </span>
                    </span>
                  </Button>
                </li>
              );
            })}
          </ul>
          {count > 5 && (
            <Button variant="bare" onClick={() => onOpenDeck(null)} className="cursor-pointer px-2 py-1 text-xs text-primary hover:underline">
              {`See all ${count}`}
            </Button>
          )}
        </section>
      )}
    </div>
  );
}

export interface DesktopNowProps {
  visible: readonly NeedsYouItem[];
  lookup(item: NeedsYouItem): AgentInfo | null;
  agents: readonly NowAgent[];
  rooms: readonly NowRoom[];
  email: string | null;
  onOpenDeck(firstId: string | null): void;
  onOpenAgent(agent: MyAgent): void;
  onOpenRoom?(roomId: string): void;
  now?: Date;
}

export function DesktopNow({ visible, lookup, agents, rooms, email, onOpenDeck, onOpenAgent, onOpenRoom, now = new Date() }: DesktopNowProps) {
  const nowMs = now.getTime();
  const first = firstNameOf(email);
  const waiting = agents.filter((a) => a.waitingSteps > 0);
  const working = agents.filter((a) => a.working && a.waitingSteps === 0);
  const quiet = agents.filter((a) => !a.working && a.waitingSteps === 0).slice(0, 12);
  const news = [...rooms].filter((r) => r.unread > 0 || r.speaking).sort((a, b) => b.unread - a.unread);
  const date = now.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });
  const time = now.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return (
    <div className="mx-auto w-full max-w-3xl px-6 py-10" data-testid="now-view">
      <p className="text-sm text-muted-foreground">{`${date} · ${time}`}</p>
      <h1 className="mt-1 text-3xl font-semibold">{first ? `${greeting(now)}, ${first}` : greeting(now)}</h1>

      {visible.length > 0 && (
        <section className="mt-8" aria-label="Needs you">
          <h2 className="text-lg font-semibold" data-testid="now-needs-heading">{`Needs you ${visible.length}`}</h2>
          <div className="mt-3 grid gap-3 sm:grid-cols-3">
            {visible.slice(0, 3).map((item) => {
              const info = lookup(item);
              const Icon = TIER_ICON[item.tier];
              return (
                <Button
                  variant="bare"
                  key={item.id}
                  data-testid="now-need-card"
                  onClick={() => onOpenDeck(item.id)}
                  className="flex cursor-pointer flex-col gap-2 rounded-xl border border-border bg-card p-4 text-left hover:border-primary/50"
                >
                  <span className="flex items-center gap-2 text-sm">
                    <Face info={info} size={24} />
                    <span dir="auto" className="min-w-0 flex-1 truncate">
                      {info?.name || item.agent || 'An Agent'}
                    </span>
                    <span className="flex items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-xs">
                      <Icon size={12} aria-hidden />
                      {TIER_CHIP[item.tier]}
                    </span>
                  </span>
                  <span dir="auto" className="font-medium break-words">
                    {item.title}
                  </span>
                  <span className="flex justify-between text-xs text-muted-foreground">
                    <span>{deadlineText(item.expiresAtMs, nowMs)}</span>
                    <span className="font-medium text-primary">Review</span>
                  </span>
                </Button>
              );
            })}
          </div>
          {visible.length > 3 && (
            <Button variant="ghost" className="mt-2 px-0" onClick={() => onOpenDeck(null)}>
              {`See all ${visible.length}`}
            </Button>
          )}
        </section>
      )}

      {waiting.length > 0 && (
        <ul className="mt-8 grid gap-2">
          {waiting.map((a) => (
            <li key={a.agent.name}>
              <Button variant="bare" onClick={() => onOpenAgent(a.agent)} className="w-full cursor-pointer rounded-xl border border-border p-3 text-left hover:bg-accent/60">
                <span className="font-medium">{`${a.name} needs you`}</span>
                <span className="text-muted-foreground"> · one step to finish before they can continue</span>
              </Button>
            </li>
          ))}
        </ul>
      )}

      {(working.length > 0 || news.length > 0) && (
        <div className="mt-8 grid gap-6 sm:grid-cols-2">
          <section>
            <h2 className="text-sm font-semibold text-muted-foreground">Working now</h2>
            {working.length === 0 ? (
              <p className="mt-2 text-sm text-muted-foreground">Nobody is working right now.</p>
            ) : (
              <ul className="mt-2 grid gap-1">
                {working.map((a) => (
                  <li key={a.agent.name}>
                    <Button variant="bare" onClick={() => onOpenAgent(a.agent)} className="flex w-full cursor-pointer items-center gap-2 rounded-lg p-2 text-left text-sm hover:bg-accent/60">
                      <span className="min-w-0 flex-1 truncate">
                        <span className="font-medium">{a.name}</span> {lowerFirst(a.taskLine ?? a.sentence)}
                      </span>
                      <span className="size-2 rounded-full bg-success" aria-hidden />
                      <span className="text-xs text-muted-foreground">{workingTime(a.workStartMs, nowMs) ?? 'now'}</span>
                    </Button>
                  </li>
                ))}
              </ul>
            )}
          </section>
          <section>
            <h2 className="text-sm font-semibold text-muted-foreground">Rooms with news</h2>
            {news.length === 0 ? (
              <p className="mt-2 text-sm text-muted-foreground">Nothing new in your Rooms.</p>
            ) : (
              <ul className="mt-2 grid gap-1">
                {news.map((r) => (
                  <li key={r.id}>
                    <Button variant="bare" disabled={!onOpenRoom} onClick={() => onOpenRoom?.(r.id)} className="w-full cursor-pointer rounded-lg p-2 text-left text-sm hover:bg-accent/60">
                      <span className="font-medium">{r.title}</span>
                      {r.unread > 0 && <span className="text-muted-foreground">{` · ${r.unread} new since you left`}</span>}
                      {r.line && <span className={cn('block truncate text-xs', r.speaking ? 'text-success' : 'text-muted-foreground')}>{r.line}</span>}
                    </Button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      )}

      {quiet.length > 0 && (
        <section className="mt-8">
          <h2 className="text-sm font-semibold text-muted-foreground">Quiet</h2>
          <div className="mt-2 flex flex-wrap gap-2">
            {quiet.map((a) => (
              <Button
                variant="bare"
                key={a.agent.name}
                onClick={() => onOpenAgent(a.agent)}
                className="cursor-pointer rounded-full border border-border px-3 py-1 text-sm hover:bg-accent/60"
              >
                {a.sentence ? `${a.name}, ${lowerFirst(a.sentence)}` : a.name}
              </Button>
            ))}
          </div>
        </section>
      )}
    </div>
  );
}
