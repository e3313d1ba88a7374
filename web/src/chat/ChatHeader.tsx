// What stands above the transcript of a conversation: the header with the
// agent's name and menu, the notice of a console page that did not open, the
// allowance notice and availability banner, and the spoken reply start and end.
import { ChevronLeft, Eye, MoreHorizontal } from 'lucide-react';
import { useCallback, useRef, useState, type ReactNode } from 'react';

import { AllowanceNotice, useAllowance } from '../agentSettings';
import type { Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../components/ui/dropdown-menu';
import { t } from '../i18n';
import { agentDotClass } from '../model/agentStates';
import type { ViewMode } from './FocusView';

export type WorkspaceTool = 'files' | 'apps' | 'terminal' | 'desktop' | 'tasks' | 'work';

/** The header, its menu and the banners above the transcript. */
export interface HeaderActions {
  back?(): void;
  lookOver?(): void;
  openSettings?(): void;
  openTool?(tool: WorkspaceTool): void;
  inviteOpen?(): void;
  inviteDismiss?(): void;
}

export interface ConsolePages {
  /** Opens a web-console path in the browser; a failure shows a notice named by `label`. */
  open(path: string, label: string): void;
  failure: { label: string; path: string } | null;
  dismiss(): void;
}

/** Console pages opened from the conversation; only the latest attempt may report its failure. */
export function useConsolePages(invoke: Invoke): ConsolePages {
  const [failure, setFailure] = useState<{ label: string; path: string } | null>(null);
  const attempt = useRef(0);
  const open = useCallback(
    (path: string, label: string) => {
      const mine = ++attempt.current;
      setFailure(null);
      void (async () => {
        try {
          const base = await invoke('console_base_url');
          await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/$/, '')}${path}` });
        } catch {
          if (attempt.current === mine) setFailure({ label, path });
        }
      })();
    },
    [invoke],
  );
  return { open, failure, dismiss: () => setFailure(null) };
}

/** The spoken start and end of a reply, said once per change. */
export function useReplyAnnouncement(streaming: boolean, name: string): string {
  const [seen, setSeen] = useState(streaming);
  const [announce, setAnnounce] = useState('');
  if (streaming !== seen) {
    setSeen(streaming);
    setAnnounce(t(streaming ? 'presence.startedReplying' : 'presence.finishedReplying', { name }));
  }
  return announce;
}

export interface ChatHeaderProps {
  name: string;
  /** The agent's name at the workspace. */
  fleetName: string;
  statusSentence?: string;
  /** The status state behind the sentence ("free", "working", "offline", …). */
  statusState?: string;
  phone?: boolean;
  hasComputer: boolean;
  mode: ViewMode;
  setupActive: boolean;
  menuExtras?: ReactNode;
  actions: HeaderActions;
  setMode(mode: ViewMode): void;
  storeSecret(): void;
  openConsole(path: string, label: string): void;
}

export function ChatHeader({ name, fleetName, statusSentence, statusState, phone, hasComputer, mode, setupActive, menuExtras, actions, setMode, storeSecret, openConsole }: ChatHeaderProps) {
  return (
    <header className="flex items-center gap-2 border-b border-border px-4 py-2 pr-14">
      {phone && actions.back && (
        <Button variant="bare" aria-label="Back to Chats" onClick={actions.back} className="rounded p-1 hover:bg-accent">
          <ChevronLeft size={18} aria-hidden />
        </Button>
      )}
      {actions.openSettings ? (
        <Button variant="bare" aria-label={`${name}'s settings`} onClick={actions.openSettings} className="min-w-0 flex-1 text-left">
          <Identity name={name} status={statusSentence} state={statusState} />
        </Button>
      ) : (
        <div className="min-w-0 flex-1">
          <Identity name={name} status={statusSentence} state={statusState} />
        </div>
      )}
      {hasComputer && actions.lookOver && (
        <Button variant="bare" aria-label={`Look over ${name}’s shoulder`} title={`Look over ${name}’s shoulder`} onClick={actions.lookOver} className="rounded p-1.5 hover:bg-accent">
          <Eye size={16} aria-hidden />
        </Button>
      )}
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          {/* No pop-up marker: the engine would present the button as a combo box. */}
          <Button variant="bare" aria-label={`More for ${name}`} aria-haspopup={undefined} className="rounded p-1.5 hover:bg-accent">
            <MoreHorizontal size={16} aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {actions.openSettings && <DropdownMenuItem onSelect={actions.openSettings}>Settings</DropdownMenuItem>}
          <DropdownMenuItem onSelect={() => openConsole(`/agents/${encodeURIComponent(fleetName)}`, 'Profile')}>Profile</DropdownMenuItem>
          <DropdownMenuSeparator />
          {(['files', 'apps', 'terminal', 'desktop', 'tasks', 'work'] as const).map((tool) => (
            <DropdownMenuItem key={tool} onSelect={() => actions.openTool?.(tool)}>
              {tool.charAt(0).toUpperCase() + tool.slice(1)}
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem disabled={setupActive} onSelect={() => setMode(mode === 'field' ? 'timeline' : 'field')}>
            {mode === 'field' ? 'Back to chat' : 'Conversation overview'}
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={storeSecret}>Store a secret</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => openConsole(`/settings?section=data&agent=${encodeURIComponent(fleetName)}`, 'Chat history retention')}>Chat history retention</DropdownMenuItem>
          {menuExtras}
        </DropdownMenuContent>
      </DropdownMenu>
    </header>
  );
}

function Identity({ name, status, state }: { name: string; status?: string; state?: string }) {
  return (
    <div aria-live="polite" className="min-w-0">
      <h1 dir="auto" className="truncate text-base font-semibold">
        {name}
      </h1>
      {status && (
        <p className="flex items-center gap-1.5 truncate text-xs text-muted-foreground">
          <span aria-hidden data-status-dot={state ?? ''} className={`size-1.5 shrink-0 rounded-full ${agentDotClass(state)}`} />
          {status}
        </p>
      )}
    </div>
  );
}

/** A console page that did not open, with a retry. */
export function ConsoleFailure({ pages }: { pages: ConsolePages }) {
  const failure = pages.failure;
  if (!failure) return null;
  return (
    <div role="alert" className="mx-auto mt-2 w-full max-w-2xl rounded-lg border border-border bg-card p-3 text-sm">
      <p className="font-medium">Couldn't open {failure.label.toLowerCase()}</p>
      <p className="text-muted-foreground">The browser couldn't open this page. Your conversation is still here.</p>
      <div className="mt-2 flex gap-2">
        <Button type="button" size="sm" variant="outline" onClick={() => pages.open(failure.path, failure.label)}>
          Try again
        </Button>
        <Button type="button" size="sm" variant="ghost" onClick={pages.dismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}

function Banner({ text }: { text: string }) {
  return <p className="mx-auto mt-2 max-w-2xl px-4 text-center text-sm text-muted-foreground">{text}</p>;
}

/** A workspace agent's allowance notice and the availability banner, else the banner alone. */
export function AvailabilityNotices(p: {
  workspace: boolean;
  agentName: string;
  shownName: string;
  streaming: boolean;
  banner?: string | null;
  /** The banner says the daily allowance is used up (the allowance notice then says it instead). */
  bannerAllowance: boolean;
  changeLimit(): void;
  invoke: Invoke;
}) {
  if (!p.workspace) return p.banner ? <Banner text={p.banner} /> : null;
  return <WorkspaceNotices {...p} />;
}

function WorkspaceNotices(p: { agentName: string; shownName: string; streaming: boolean; banner?: string | null; bannerAllowance: boolean; changeLimit(): void; invoke: Invoke }) {
  const allowance = useAllowance(p.agentName, p.streaming, p.invoke);
  const blocked = !!allowance.notice && allowance.notice.kind.endsWith('blocked');
  return (
    <>
      <AllowanceNotice
        agentName={p.agentName}
        shownName={p.shownName}
        notice={allowance.notice}
        replace={allowance.replace}
        reload={allowance.reload}
        changeLimit={p.changeLimit}
        invoke={p.invoke}
      />
      {p.banner && !(blocked && p.bannerAllowance) && <Banner text={p.banner} />}
    </>
  );
}
