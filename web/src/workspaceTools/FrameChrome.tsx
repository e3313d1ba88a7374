// The frame's chrome around the tool surface: the title bar, the tab list and
// the "doing" panel of the phone and page layouts.
import { AppWindow, CalendarClock, Folder, Hand, Maximize2, Minimize2, Monitor, Square, SquareTerminal, Briefcase, X } from 'lucide-react';
import { useRef } from 'react';

import { Button } from '../components/ui/button';
import { CastFace } from '../figures/AgentCast';
import { cn } from '../lib/cn';
import { doingLines, nextTab, placementText, takeOverChoice, type Availability } from './frameLayout';
import { coordinatorName, type BandTool } from './tools';

const ICONS: Record<BandTool, React.ReactNode> = {
  files: <Folder size={15} aria-hidden />,
  apps: <AppWindow size={15} aria-hidden />,
  terminal: <SquareTerminal size={15} aria-hidden />,
  scheduled: <CalendarClock size={15} aria-hidden />,
  work: <Briefcase size={15} aria-hidden />,
  desktop: <Monitor size={15} aria-hidden />,
};

export const panelId = (tool: BandTool) => `workspace-tool-${tool}`;
export const tabId = (tool: BandTool) => `workspace-tab-${tool}`;

export function ToolTabs({
  computer,
  tools,
  current,
  onSelect,
  compact = false,
}: {
  computer: string;
  tools: readonly { key: BandTool; label: string }[];
  current: BandTool;
  onSelect(tool: BandTool): void;
  compact?: boolean;
}) {
  const list = useRef<HTMLDivElement>(null);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const index = tools.findIndex((t) => t.key === current);
    const next = nextTab(e.key, index < 0 ? 0 : index, tools.length);
    if (next === null) return;
    e.preventDefault();
    const key = tools[next]!.key;
    onSelect(key);
    // The tab may be drawn anew by the selection; focus it once it is.
    requestAnimationFrame(() => list.current?.querySelector<HTMLElement>(`#${tabId(key)}`)?.focus());
  };
  return (
    <div ref={list} role="tablist" aria-label={`${computer} tools`} className={cn('flex gap-1', !compact && 'justify-around border-t border-border px-2 py-1')} onKeyDown={onKeyDown}>
      {tools.map((t) => {
        const selected = t.key === current;
        return (
          <Button
            variant="bare"
            key={t.key}
            id={tabId(t.key)}
            role="tab"
            aria-selected={selected}
            aria-controls={panelId(t.key)}
            tabIndex={selected ? 0 : -1}
            className={cn('flex items-center gap-1 rounded px-2 py-0.5 text-xs', !compact && 'min-h-11 flex-col justify-center', selected && 'bg-accent font-medium')}
            onClick={() => onSelect(t.key)}
          >
            {!compact && ICONS[t.key]}
            {t.label}
          </Button>
        );
      })}
    </div>
  );
}

export function FrameTitleBar({
  name,
  agentUrl,
  status,
  working,
  full,
  fullTitle,
  onToggleFull,
  onClose,
}: {
  name: string;
  agentUrl: string;
  status?: Availability | null;
  working: boolean;
  full: boolean;
  fullTitle: string;
  onToggleFull(): void;
  onClose(): void;
}) {
  const computer = `${name}’s computer`;
  return (
    <header data-testid="frame-title" className="flex items-center gap-2 border-b border-border px-3 py-2">
      <CastFace aria-hidden id={coordinatorName(agentUrl, name)} name={name} mood={status?.mood ?? 'calm'} size={32} />
      <div className="min-w-0 flex-1">
        <h2 className="truncate text-sm font-semibold">{computer}</h2>
        <p className="truncate text-xs text-muted-foreground" title={agentUrl}>
          {placementText(status, working)}
        </p>
      </div>
      <Button variant="bare" title={fullTitle} aria-label={full ? 'Exit full screen' : 'Full screen'} className="p-1" onClick={onToggleFull}>
        {full ? <Minimize2 size={16} /> : <Maximize2 size={16} />}
      </Button>
      <Button variant="bare" title="Close" aria-label={`Close ${computer}`} className="p-1" onClick={onClose}>
        <X size={16} />
      </Button>
    </header>
  );
}

export interface FrameSetup {
  controlling: boolean;
  pausing: boolean;
  busy: boolean;
  takeControl(): void;
  stop(): void;
}

export function DoingPanel({
  name,
  steps,
  working,
  stopping,
  setup,
  onTakeOver,
  onStop,
  onClose,
}: {
  name: string;
  steps: readonly string[];
  working: boolean;
  stopping: boolean;
  setup: FrameSetup | null;
  onTakeOver?: () => void;
  onStop(): void;
  /** Absent in page layouts, where the page itself stays. */
  onClose?: () => void;
}) {
  const lines = doingLines(steps, name, working);
  const take = takeOverChoice(setup, !!onTakeOver);
  // Without the screen viewer there is nothing to switch to.
  const showTake = take.action !== 'screen';
  return (
    <div data-testid="doing-panel" className="border-t border-border px-3 py-2">
      {'steps' in lines ? (
        <ol className="mb-2 grid gap-0.5 text-xs text-muted-foreground">
          {lines.steps.map((s, i) => (
            <li key={`${i}:${s}`} className="truncate">
              {s}
            </li>
          ))}
        </ol>
      ) : (
        <p className="mb-2 text-xs text-muted-foreground">{lines.sentence}</p>
      )}
      <div className="flex gap-2">
        {showTake && (
          <Button
            variant="bare"
            title={take.title}
            disabled={take.disabled}
            className="flex items-center gap-1 rounded border border-border px-2 py-1 text-xs disabled:opacity-50"
            onClick={() => (take.action === 'take-control' ? setup?.takeControl() : onTakeOver?.())}
          >
            <Hand size={13} aria-hidden /> Take over
          </Button>
        )}
        <Button
          variant="bare"
          title={working ? 'Stop what they are doing; progress so far is kept' : 'Nothing to stop'}
          disabled={!working || stopping}
          className="flex items-center gap-1 rounded border border-border px-2 py-1 text-xs disabled:opacity-50"
          onClick={onStop}
        >
          <Square size={13} aria-hidden /> {stopping ? 'Stopping' : 'Stop'}
        </Button>
        {onClose && (
          <Button variant="bare" className="ml-auto rounded px-2 py-1 text-xs" onClick={onClose}>
            Close
          </Button>
        )}
      </div>
    </div>
  );
}
