import { agentDotClass, useShownAgentState } from '../model/agentStates';
import { Clock3, Cpu, Search, Sparkles, Users } from 'lucide-react';
import type { ReactNode } from 'react';
import type { MyAgent } from '../model/account';
import { Button } from '../components/ui/button';
import { formatDate } from '../i18n';
import { cn } from '../lib/cn';
import { AgentFace, agentTitle } from '../figures/AgentFace';

export function EmptyState({ icon, title, children, action, className }: { icon: ReactNode; title: string; children?: ReactNode; action?: ReactNode; className?: string }) {
  return (
    <div className={cn('mx-auto flex max-w-md flex-col items-center px-6 text-center', className)}>
      <div aria-hidden className="mb-5 flex size-16 items-center justify-center rounded-2xl border border-border bg-card text-primary shadow-sm [&_svg]:size-7">
        {icon}
      </div>
      <h2 className="text-2xl font-semibold">{title}</h2>
      {children && <div className="mt-2 text-[15px] text-muted-foreground">{children}</div>}
      {action && <div className="mt-6 flex flex-wrap justify-center gap-2">{action}</div>}
    </div>
  );
}

/** Signed in with no agents: where they come from and how to add one. */
export function NoAgents({ onOpenMyTeam }: { onOpenMyTeam(): void }) {
  return (
    <EmptyState
      icon={<Sparkles />}
      title="Your team starts here"
      action={
        <Button onClick={onOpenMyTeam}>
          <Users aria-hidden />
          Open My team
        </Button>
      }
    >
      Agents you add to your workspace show up here, ready to talk to and to put to work.
    </EmptyState>
  );
}

export function PickAnAgent({ commandMenuKeys, onOpenCommandMenu }: { commandMenuKeys: string; onOpenCommandMenu(): void }) {
  return (
    <EmptyState
      icon={<Users />}
      title="Pick an agent"
      action={
        <Button variant="outline" onClick={onOpenCommandMenu}>
          <Search aria-hidden />
          Find anything
          <kbd className="ml-1 font-mono text-xs text-muted-foreground">{commandMenuKeys}</kbd>
        </Button>
      }
    >
      Choose one of your agents from the list to see how it is doing.
    </EmptyState>
  );
}

function Fact({ icon, label, value }: { icon: ReactNode; label: string; value: string }) {
  return (
    <div className="flex items-start gap-3 rounded-xl border border-border bg-card p-4">
      <span aria-hidden className="mt-0.5 text-muted-foreground [&_svg]:size-4">
        {icon}
      </span>
      <div className="min-w-0">
        <div className="text-xs font-medium text-muted-foreground">{label}</div>
        <div className="truncate text-sm">{value}</div>
      </div>
    </div>
  );
}

/** The open agent at a glance. */
export function AgentOverview({ agent }: { agent: MyAgent }) {
  const title = agentTitle(agent);
  const shown = useShownAgentState(agent);
  const lastSeen = typeof agent.lastSeen === 'number' && agent.lastSeen > 0 ? formatDate(agent.lastSeen * 1000, { dateStyle: 'medium', timeStyle: 'short' }) : '—';
  return (
    <div className="mx-auto w-full max-w-2xl px-6">
      <div className="flex items-center gap-4">
        <AgentFace agent={agent} size={56} className="[&>[data-status]]:size-4 [&>[data-status]]:border-background" />
        <div className="min-w-0">
          <h1 className="truncate text-3xl font-semibold">{title}</h1>
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <span className={cn('size-2 rounded-full', agentDotClass(shown.state))} data-status-dot={shown.state} aria-hidden />
            <span data-testid="agent-state">{shown.sentence}</span>
          </p>
        </div>
      </div>
      <div className="mt-8 grid gap-3 sm:grid-cols-2">
        <Fact icon={<Clock3 />} label="Last seen" value={lastSeen} />
        <Fact icon={<Cpu />} label="Version" value={agent.version ?? '—'} />
      </div>
      {agent.name !== title && <p className="mt-4 font-mono text-xs text-muted-foreground">{agent.name}</p>}
    </div>
  );
}
