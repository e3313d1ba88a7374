// One agent's apps: the list, an app in a sandboxed frame with a freshly
// minted token kept fresh while it is open, and deleting. Every list load and
// every open takes a number; an answer for an old number is dropped.
import { AlertTriangle, AppWindow, ChevronLeft, ChevronRight, Lock, Maximize2, Minimize2, RotateCw, Trash2, WifiOff } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke, errorText, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import {
  type AppRecord,
  deleteReason,
  failureStatus,
  listErrorMessage,
  normaliseExpiry,
  openErrorMessage,
  parseAppList,
  REMINT_PERIOD,
  remintScheduled,
  remintStep,
  validSlug,
} from './appsLogic';
import { useConfirm, type Confirm } from '../components/ui/confirm-dialog';
import { FailureNote } from '../components/FailureNote';

export interface OpenAppRequest {
  agentId: string;
  slug: string;
  origin?: 'chat' | 'room';
}
type Origin = 'chat' | 'room';
type View =
  | { kind: 'list' }
  | { kind: 'loading'; slug: string; title: string; origin: Origin }
  | { kind: 'viewer'; slug: string; title: string; origin: Origin; url: string; nonce: number; mintedAt: number; expiresAt: number | null }
  | { kind: 'error'; slug: string; title: string; origin: Origin; message: string; detail: string; offline: boolean };

// Scripts, forms, downloads and dialogs, nothing more: without same-origin
// the app has an opaque origin and cannot reach the program's commands.
export const APP_SANDBOX = 'allow-scripts allow-forms allow-downloads allow-modals';

export interface AppsToolProps {
  agentId: string;
  visible: boolean;
  openRequest?: OpenAppRequest | null;
  onRequestConsumed?(): void;
  listVersion?: number;
  full?: boolean;
  onEnterFull?(): void;
  onLeaveFull?(): void;
  onAppShown?(slug: string | null): void;
  call?: Invoke;
  /** Asks before a delete; the page's own confirmation dialog when absent. */
  ask?: Confirm;
}

function Badges({ app }: { app?: AppRecord }) {
  if (!app) return null;
  return (
    <>
      {app.private === true && (
        <span
          className="ml-1 inline-flex items-center gap-0.5 rounded bg-muted px-1 text-[10px]"
          title="Uses a private model on your computers; its data isn’t sent to an outside AI company"
        >
          <Lock size={10} aria-hidden /> Private<span className="sr-only">: Uses a private model on your computers; its data isn’t sent to an outside AI company</span>
        </span>
      )}
      {app.accepts_files === true && <span className="ml-1 rounded bg-muted px-1 text-[10px]">Takes files</span>}
    </>
  );
}

export function AppsTool({
  agentId,
  visible,
  openRequest,
  onRequestConsumed,
  listVersion = 0,
  full = false,
  onEnterFull,
  onLeaveFull,
  onAppShown,
  call = invoke,
  ask: givenAsk,
}: AppsToolProps) {
  const own = useConfirm();
  const ask = givenAsk ?? own.confirm;
  // A failed delete, told above the list until the next delete.
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [apps, setApps] = useState<AppRecord[] | null>(null);
  const [disabled, setDisabled] = useState(false);
  const [listError, setListError] = useState<{ message: string; detail: string } | null>(null);
  const [view, setView] = useState<View>({ kind: 'list' });
  const [banner, setBanner] = useState<{ nonce: number; minutes: number } | null>(null);
  const listGen = useRef(0);
  const openGen = useRef(0);
  const handled = useRef<OpenAppRequest | null>(null);
  const agentRef = useRef(agentId);

  // A new agent: late answers of the old one are dropped.
  useEffect(() => {
    agentRef.current = agentId;
    listGen.current++;
    openGen.current++;
    setApps(null);
    setDisabled(false);
    setListError(null);
    setView({ kind: 'list' });
  }, [agentId]);

  const loadList = useCallback(async () => {
    const n = ++listGen.current;
    try {
      const text = await call('list_apps', { agentId });
      if (n !== listGen.current) return;
      const parsed = parseAppList(text);
      setApps(parsed.apps);
      setDisabled(parsed.disabled);
      setListError(null);
    } catch (e) {
      if (n !== listGen.current) return;
      setApps(null);
      setDisabled(false);
      setListError({ message: listErrorMessage(failureStatus(e)), detail: errorText(e) });
    }
  }, [agentId, call]);

  useEffect(() => {
    if (visible) void loadList();
  }, [visible, loadList, listVersion]);

  const open = useCallback(
    async (slug: string, title: string, origin: Origin, quiet = false) => {
      const n = ++openGen.current;
      if (!quiet) setView({ kind: 'loading', slug, title, origin });
      try {
        const answer = await call('app_token', { agentId, slug });
        if (n !== openGen.current) return;
        const now = Date.now();
        setView({ kind: 'viewer', slug, title, origin, url: answer.url, nonce: now, mintedAt: now, expiresAt: normaliseExpiry(answer.expires_at) });
      } catch (e) {
        if (n !== openGen.current) return;
        const { message, offline } = openErrorMessage(failureStatus(e), origin);
        setView({ kind: 'error', slug, title, origin, message, detail: errorText(e), offline });
      }
    },
    [agentId, call],
  );

  // The host's open request, each new object once, for this agent only.
  useEffect(() => {
    if (!openRequest || openRequest === handled.current || openRequest.agentId !== agentId) return;
    handled.current = openRequest;
    onRequestConsumed?.();
    if (validSlug(openRequest.slug)) void open(openRequest.slug, '', openRequest.origin === 'room' ? 'room' : 'chat');
  }, [openRequest, agentId, onRequestConsumed, open]);

  // Keeping the token fresh while this viewer is on show. Each mint sets a
  // new view, so the effect starts again for every new viewer and only then.
  const viewer = view.kind === 'viewer' ? view : null;
  useEffect(() => {
    setBanner(null);
    if (!viewer || !remintScheduled(viewer.mintedAt, viewer.expiresAt)) return;
    const expiresAt = viewer.expiresAt!;
    let timer: ReturnType<typeof setInterval> | undefined;
    const check = () => {
      const step = remintStep(expiresAt, Date.now());
      if (step.kind === 'remint') {
        if (timer) clearInterval(timer);
        timer = undefined;
        void open(viewer.slug, viewer.title, viewer.origin, true);
        return false;
      }
      setBanner(step.kind === 'banner' ? { nonce: viewer.nonce, minutes: step.minutes } : null);
      return true;
    };
    if (check()) timer = setInterval(check, REMINT_PERIOD);
    return () => {
      if (timer) clearInterval(timer);
    };
  }, [viewer, open]);

  const shown = view.kind === 'list' ? null : view.slug;
  useEffect(() => onAppShown?.(shown), [shown, onAppShown]);

  useEffect(() => {
    if (!full || !onLeaveFull) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onLeaveFull();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [full, onLeaveFull]);

  const backToList = useCallback(() => {
    openGen.current++;
    onLeaveFull?.();
    setView({ kind: 'list' });
    void loadList();
  }, [loadList, onLeaveFull]);

  const remove = async (slug: string, name: string) => {
    if (!(await ask({ title: 'Delete app?', message: `Delete “${name}”? This permanently removes the app and all of its state.`, action: 'Delete', destructive: true }))) return;
    setDeleteError(null);
    try {
      await call('delete_app', { agentId, slug });
      backToList();
    } catch (e) {
      setDeleteError(`Couldn’t delete ${name}. ${deleteReason(failureStatus(e))}`);
    }
  };

  const record = (slug: string) => apps?.find((a) => a.slug === slug);
  const nameOf = (slug: string, title: string) => title || record(slug)?.title || slug;
  const canFull = full || !!onEnterFull;

  let body: React.ReactNode;
  if (view.kind !== 'list') {
    const app = record(view.slug);
    const name = nameOf(view.slug, view.title);
    body = (
      <div className="flex h-full min-h-0 flex-col">
        <div className="flex items-center gap-2 border-b border-border px-2 py-1.5">
          <Button variant="bare" title="Back to apps" aria-label="Back to apps" className="flex items-center text-sm" onClick={backToList}>
            <ChevronLeft size={16} aria-hidden /> Apps
          </Button>
          <div className="min-w-0 flex-1 text-center">
            <div className="truncate text-sm font-medium">
              {name}
              <Badges app={app} />
            </div>
            {app?.description && (
              <div className="truncate text-xs text-muted-foreground" title={app.description}>
                {app.description}
              </div>
            )}
          </div>
          <Button variant="bare" title="Reload" aria-label={`Reload ${name}`} onClick={() => void open(view.slug, view.title, view.origin)}>
            <RotateCw size={15} />
          </Button>
          <Button variant="bare" title="Delete app" aria-label={`Delete ${name}`} onClick={() => void remove(view.slug, name)}>
            <Trash2 size={15} />
          </Button>
          {canFull && (
            <Button
              variant="bare"
              title={full ? 'Exit full screen (Esc)' : 'Expand'}
              aria-label={full ? 'Exit full screen' : 'Expand'}
              onClick={() => (full ? onLeaveFull?.() : onEnterFull?.())}
            >
              {full ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
            </Button>
          )}
        </div>
        {view.kind === 'viewer' && banner && banner.nonce === view.nonce && (
          <div role="status" className="flex items-center gap-1 bg-muted px-3 py-1 text-xs">
            This app will refresh in {banner.minutes} {banner.minutes === 1 ? 'minute' : 'minutes'} ·{' '}
            <Button variant="bare" className="underline" onClick={() => void open(view.slug, view.title, view.origin)}>
              Refresh now
            </Button>
          </div>
        )}
        {view.kind === 'viewer' && (
          <iframe
            key={view.nonce}
            src={view.url}
            title={name}
            sandbox={APP_SANDBOX}
            referrerPolicy="no-referrer"
            className="min-h-0 w-full flex-1 border-0 bg-white"
            data-testid="app-frame"
          />
        )}
        {view.kind === 'loading' && (
          <div role="status" className="flex flex-1 items-center justify-center gap-2 text-sm">
            <Spinner size={16} label="" /> Opening {name}…
          </div>
        )}
        {view.kind === 'error' && (
          <div role="alert" className="flex flex-1 flex-col items-center justify-center gap-2 p-4 text-center text-sm">
            {view.offline ? <WifiOff size={22} aria-hidden /> : <AlertTriangle size={22} aria-hidden />}
            <FailureNote className="max-w-full" sentence={view.message} details={view.detail} />
            <Button variant="bare" className="rounded border border-border px-3 py-1" onClick={() => void open(view.slug, view.title, view.origin)}>
              Try again
            </Button>
          </div>
        )}
      </div>
    );
  } else if (listError) {
    body = (
      <div role="alert" className="flex flex-col items-center gap-2 p-6 text-center text-sm">
        <WifiOff size={22} aria-hidden />
        <FailureNote className="max-w-full" sentence={listError.message} details={listError.detail} />
        <Button variant="bare" className="rounded border border-border px-3 py-1" onClick={() => void loadList()}>
          Try again
        </Button>
      </div>
    );
  } else if (apps === null) {
    body = (
      <div role="status" className="flex items-center justify-center gap-2 p-6 text-sm">
        <Spinner size={16} label="" /> Loading apps…
      </div>
    );
  } else if (disabled) {
    body = <p className="p-6 text-center text-sm">Apps are turned off for this Agent.</p>;
  } else if (apps.length === 0) {
    body = <p className="p-6 text-center text-sm">No apps yet. Ask them to build one and share it here.</p>;
  } else {
    body = (
      <ul className="grid gap-1 p-2">
        {apps.map((app) => {
          const name = app.title || app.slug;
          const when = normaliseExpiry(app.updated_at) ?? normaliseExpiry(app.created_at);
          return (
            <li key={app.slug} className="flex items-center gap-1">
              <Button
                variant="bare"
                aria-label={name}
                className="flex min-w-0 flex-1 items-center gap-2 rounded px-2 py-2 text-left hover:bg-accent"
                onClick={() => void open(app.slug, app.title ?? '', 'chat')}
              >
                <AppWindow size={18} aria-hidden />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium">
                    {name}
                    <Badges app={app} />
                  </span>
                  <span className="block truncate text-xs text-muted-foreground">{app.description || app.slug}</span>
                  {when !== null && <span className="block text-xs text-muted-foreground">Updated {new Date(when).toLocaleString()}</span>}
                </span>
                <ChevronRight size={16} aria-hidden />
              </Button>
              <Button variant="bare" title={`Delete ${name}`} aria-label={`Delete ${name}`} onClick={() => void remove(app.slug, name)}>
                <Trash2 size={15} />
              </Button>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <div className={full ? 'fixed inset-0 z-50 bg-background' : 'h-full min-h-0'} data-testid="apps-tool">
      {deleteError && view.kind === 'list' && (
        <p role="alert" className="px-3 pt-2 text-sm text-destructive">
          {deleteError}
        </p>
      )}
      {body}
      {own.dialog}
    </div>
  );
}
