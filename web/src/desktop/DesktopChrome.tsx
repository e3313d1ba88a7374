// The viewers' chrome: the toolbar pill that slides in when the pointer nears
// the top of the screen, and the source picker that chooses the whole
// desktop, one app window of the remote computer, or another tool of the view.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type FocusEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { AppWindow, CalendarClock, ChevronDown, Check, FolderOpen, GripVertical, LayoutGrid, ListTodo, Monitor, SquareTerminal } from 'lucide-react';

import { invoke, windowLabel } from '../bridge';
import { popupMenu, type PopupMenuItem } from '../platform';
import { Button } from '../components/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../components/ui/dropdown-menu';
import { useLatest } from '../lib/useLatest';
import type { WindowInfo } from './controlMessages';

/** What the view hosting a viewer offers its chrome. */
export interface DesktopViewContextValue {
  /** Keep the chrome shown. */
  pinned: boolean;
  /** Start moving the host panel by the pill. */
  onGrip?(e: ReactPointerEvent): void;
  onWindows(windows: readonly WindowInfo[]): void;
  tools: readonly { key: string; label: string }[];
  /** The tool shown instead of the desktop, if any. */
  tool: string | null;
  onTool(key: string): void;
}

export const DesktopViewContext = createContext<DesktopViewContextValue>({
  pinned: false,
  onWindows: () => undefined,
  tools: [],
  tool: null,
  onTool: () => undefined,
});

/** A viewer's full-screen state: the view covers the window until toggled back or Escape. */
export function useFullScreen(): { full: boolean; toggle(): void; className: string } {
  const [full, setFull] = useState(false);
  useEffect(() => {
    if (!full) return;
    const esc = (e: KeyboardEvent) => e.key === 'Escape' && setFull(false);
    window.addEventListener('keydown', esc);
    return () => window.removeEventListener('keydown', esc);
  }, [full]);
  const toggle = useCallback(() => setFull((f) => !f), []);
  return { full, toggle, className: full ? 'fixed inset-0 z-50 flex flex-col bg-black' : 'flex h-full min-h-0 flex-col' };
}

export const REVEAL_FIRST_MS = 2600;
export const REVEAL_STAGE_MS = 900;
export const REVEAL_LEAVE_MS = 700;
export const REVEAL_EDGE_PX = 10;

export interface PillHandlers {
  onPointerEnter(): void;
  onPointerLeave(): void;
  onFocus(): void;
  onBlur(e: FocusEvent): void;
}

export interface Reveal {
  revealed: boolean;
  onStageMove(e: { clientY: number; currentTarget: Element }): void;
  handlers: PillHandlers;
  keepOpen(): void;
  release(): void;
}

/** Shows the pill near the stage's top edge and hides it once the pointer and focus are elsewhere. */
export function useReveal(enabled: boolean): Reveal {
  const [revealed, setRevealed] = useState(enabled);
  const shown = useRef(enabled);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Pointer and focus are kept apart: leaving with the pointer must not hide a focused pill.
  const pointerIn = useRef(false);
  const focusIn = useRef(false);
  // A menu opened from the pill takes the pointer and focus elsewhere; the pill waits for it to close.
  const held = useRef(false);
  const set = (on: boolean) => {
    shown.current = on;
    setRevealed(on);
  };
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = useCallback(() => {
    cancel();
    set(true);
  }, []);
  const hideAfter = useCallback((ms: number) => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      if (!pointerIn.current && !focusIn.current && !held.current) set(false);
    }, ms);
  }, []);
  useEffect(() => {
    if (!enabled) return;
    show();
    hideAfter(REVEAL_FIRST_MS);
  }, [enabled, show, hideAfter]);
  useEffect(() => cancel, []);

  const onStageMove = useCallback(
    (e: { clientY: number; currentTarget: Element }) => {
      if (!enabled) return;
      if (e.clientY - e.currentTarget.getBoundingClientRect().top <= REVEAL_EDGE_PX) show();
      else if (shown.current && !pointerIn.current && !focusIn.current) hideAfter(REVEAL_STAGE_MS);
    },
    [enabled, show, hideAfter],
  );
  const handlers: PillHandlers = {
    onPointerEnter: () => {
      pointerIn.current = true;
      show();
    },
    onPointerLeave: () => {
      pointerIn.current = false;
      hideAfter(REVEAL_LEAVE_MS);
    },
    onFocus: () => {
      focusIn.current = true;
      show();
    },
    onBlur: (e) => {
      // Focus moving between the pill's own controls stays on the pill.
      if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
      focusIn.current = false;
      hideAfter(REVEAL_LEAVE_MS);
    },
  };
  const keepOpen = useCallback(() => {
    held.current = true;
    show();
  }, [show]);
  const release = useCallback(() => {
    held.current = false;
    hideAfter(REVEAL_STAGE_MS);
  }, [hideAfter]);
  return { revealed, onStageMove, handlers, keepOpen, release };
}

// A press on the pill's background moves the shell's window, unless it lands on a control.
function dragWindow(e: ReactPointerEvent) {
  if (e.button !== 0 || (e.target as Element).closest('button, a, input, select, textarea, [role="menuitem"]')) return;
  e.preventDefault();
  void invoke('plugin:window|start_dragging').catch(() => undefined);
}

export function RevealPill({ revealed, handlers, children }: { revealed: boolean; handlers: PillHandlers; children?: ReactNode }) {
  const { pinned, onGrip } = useContext(DesktopViewContext);
  return (
    <div
      role="toolbar"
      aria-label="Agent computer controls"
      data-revealed={revealed ? 'true' : 'false'}
      data-pinned={pinned ? 'true' : undefined}
      data-window-drag={onGrip ? undefined : true}
      className={`absolute top-2 left-1/2 z-20 flex -translate-x-1/2 items-center gap-1 rounded-full bg-background/90 px-2 py-1 text-xs shadow transition-transform ${
        revealed || pinned ? '' : 'pointer-events-none -translate-y-[150%] opacity-0'
      }`}
      onPointerDown={(e) => {
        if (onGrip) {
          if (e.target === e.currentTarget) onGrip(e);
        } else dragWindow(e);
      }}
      {...handlers}
    >
      <span
        data-reveal-grip
        data-window-drag={onGrip ? undefined : true}
        title={onGrip ? 'Drag to move · drag to either side to dock' : 'Drag to move · or hold ⌥ and drag anywhere'}
        className="cursor-grab"
        onPointerDown={
          onGrip
            ? (e) => {
                e.stopPropagation();
                onGrip(e);
              }
            : undefined
        }
      >
        <GripVertical aria-hidden className="size-3" />
      </span>
      {children}
    </div>
  );
}

/** The pill's status: the notice, else the short hint while live, else the status text. */
export function pillStatus(p: { live: boolean; notice: string | null; shortHint: string; status: string }): { text: string; state: 'controlling' | 'idle' | 'connecting' } {
  const state = !p.live ? 'connecting' : p.shortHint === 'Controlling' ? 'controlling' : 'idle';
  return { text: p.notice || (p.live ? p.shortHint : p.status), state };
}

/** The picker's label of a window: its app, else its title, else "Window" and its id. */
export function pickerLabel(w: Pick<WindowInfo, 'id' | 'app' | 'title'>): string {
  return w.app || w.title || `Window ${w.id}`;
}

/** Windows grouped by app (else title, else "Other"), groups sorted by name, windows in their order. */
export function groupWindows(windows: readonly WindowInfo[]): { name: string; windows: WindowInfo[] }[] {
  const groups = new Map<string, WindowInfo[]>();
  for (const w of windows) {
    const name = w.app || w.title || 'Other';
    const list = groups.get(name) ?? [];
    list.push(w);
    groups.set(name, list);
  }
  return [...groups.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([name, list]) => ({ name, windows: list }));
}

export const MENU_TEXT_MAX = 64;
const menuText = (text: string) => (text.length > MENU_TEXT_MAX ? `${text.slice(0, MENU_TEXT_MAX - 1)}…` : text);

/** The native menu of the picker: the desktop, the windows by group, then the tools. */
export function nativeMenuItems(windows: readonly WindowInfo[], selected: number, tools: DesktopViewContextValue['tools'], tool: string | null): PopupMenuItem[] {
  const onTool = tools.some((t) => t.key === tool);
  const checked = (id: number) => !onTool && selected === id;
  const item = (id: number, text: string): PopupMenuItem => ({ id: `w:${id}`, text: menuText(text), checked: checked(id) });
  const items: PopupMenuItem[] = [item(0, 'Desktop'), { separator: true }];
  for (const g of groupWindows(windows)) {
    if (g.windows.length === 1) {
      const w = g.windows[0]!;
      items.push(item(w.id, w.title && w.title !== g.name ? `${g.name} — ${w.title}` : g.name));
    } else {
      const mark = g.windows.some((w) => checked(w.id)) ? '✓ ' : '';
      items.push({ text: menuText(`${mark}${g.name} (${g.windows.length})`), items: g.windows.map((w) => item(w.id, w.title || `${g.name} ${w.id}`)) });
    }
  }
  if (tools.length > 0) {
    items.push({ separator: true });
    for (const t of tools) items.push({ id: `t:${t.key}`, text: menuText(t.label), checked: t.key === tool });
  }
  return items;
}

/** Native menus inside the shell, except on touch devices (more than one touch point). */
function nativeMenus(): boolean {
  return windowLabel() !== undefined && (navigator.maxTouchPoints ?? 0) <= 1;
}

const TOOL_ICONS: Record<string, typeof Monitor> = { files: FolderOpen, apps: LayoutGrid, terminal: SquareTerminal, scheduled: CalendarClock, work: ListTodo };

function SourceIcon({ tool }: { tool: string | null | undefined }) {
  const Icon = (tool && TOOL_ICONS[tool]) || (tool === undefined ? AppWindow : Monitor);
  return <Icon aria-hidden className="size-3.5" />;
}

export interface SourcePickerProps {
  windows: readonly WindowInfo[];
  selected: number;
  onPick(id: number): void;
  chrome?: 'reveal' | 'inline';
  onMenu?(open: boolean): void;
}

export function SourcePicker({ windows, selected, onPick, chrome = 'inline', onMenu }: SourcePickerProps) {
  const { onWindows, tools, tool, onTool } = useContext(DesktopViewContext);
  const report = useLatest(onWindows);
  useEffect(() => {
    report.current(windows);
  }, [windows, report]);

  const currentTool = tools.find((t) => t.key === tool) ?? null;
  const selectedWindow = currentTool ? undefined : windows.find((w) => w.id === selected);
  const groups = groupWindows(windows);
  const native = nativeMenus();

  // Opened 4 pixels below the button's bottom left corner; the pill is held
  // open from before the menu is built until it is gone.
  const openNative = (button: HTMLElement) => {
    onMenu?.(true);
    const r = button.getBoundingClientRect();
    void popupMenu(nativeMenuItems(windows, selected, tools, tool), { x: r.left, y: r.bottom + 4 })
      .then(
        (id) => {
          if (id?.startsWith('w:')) onPick(Number(id.slice(2)));
          else if (id?.startsWith('t:')) onTool(id.slice(2));
        },
        () => undefined,
      )
      .finally(() => onMenu?.(false));
  };

  if (chrome === 'reveal' && (native || tools.length > 0)) {
    const label = currentTool ? currentTool.label : selectedWindow ? pickerLabel(selectedWindow) : 'Desktop';
    const title = tools.length > 0 ? 'Show the desktop, one app window, or another tool' : 'Show the whole desktop or one app window';
    const face = (
      <>
        <SourceIcon tool={currentTool ? currentTool.key : selectedWindow ? undefined : null} />
        <span className="max-w-40 truncate">{label}</span>
        <ChevronDown aria-hidden className="size-3" />
      </>
    );
    if (native)
      return (
        <Button variant="bare" title={title} className="flex items-center gap-1 rounded-full px-2 py-0.5 hover:bg-muted" onClick={(e) => openNative(e.currentTarget)}>
          {face}
        </Button>
      );
    const mark = (on: boolean) => (on ? <Check aria-hidden className="ml-auto" /> : null);
    return (
      <DropdownMenu onOpenChange={(open) => onMenu?.(open)}>
        <DropdownMenuTrigger asChild>
          <Button variant="bare" title={title} className="flex items-center gap-1 rounded-full px-2 py-0.5 hover:bg-muted">
            {face}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem onSelect={() => onPick(0)}>Desktop{mark(!currentTool && selected === 0)}</DropdownMenuItem>
          {groups.map((g) => (
            <div key={g.name} role="group">
              {g.windows.length > 1 && (
                <DropdownMenuLabel>
                  {g.name} ({g.windows.length})
                </DropdownMenuLabel>
              )}
              {g.windows.map((w) => (
                <DropdownMenuItem key={w.id} onSelect={() => onPick(w.id)}>
                  {g.windows.length > 1 ? w.title || `${g.name} ${w.id}` : w.title && w.title !== g.name ? `${g.name} — ${w.title}` : g.name}
                  {mark(!currentTool && selected === w.id)}
                </DropdownMenuItem>
              ))}
            </div>
          ))}
          <DropdownMenuSeparator />
          {tools.map((t) => (
            <DropdownMenuItem key={t.key} onSelect={() => onTool(t.key)}>
              <SourceIcon tool={t.key} />
              {t.label}
              {mark(t.key === tool)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    );
  }

  if (windows.length === 0) return null;
  // Past five windows the shell keeps the row short: the chosen window's tab and the menu of all.
  const collapsed = native && windows.length > 5;
  const tabs = collapsed ? windows.filter((w) => !currentTool && w.id === selected) : groups.flatMap((g) => g.windows);
  return (
    <div role="tablist" aria-label="Desktop or one app window" className="flex flex-wrap gap-1">
      <Button variant="bare" role="tab" aria-selected={!currentTool && selected === 0} onClick={() => onPick(0)}>
        Desktop
      </Button>
      {tabs.map((w) => (
        <Button key={w.id} variant="bare" role="tab" aria-selected={!currentTool && selected === w.id} title={w.title || w.app} onClick={() => onPick(w.id)}>
          {pickerLabel(w)}
        </Button>
      ))}
      {collapsed && (
        <Button variant="bare" title="Choose any open app window" className="flex items-center gap-1" onClick={(e) => openNative(e.currentTarget)}>
          All windows ({windows.length})
          <ChevronDown aria-hidden className="size-3" />
        </Button>
      )}
    </div>
  );
}
