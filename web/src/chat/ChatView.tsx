// The conversation with one agent: header, notices, the windowed transcript
// (or the focus view), the composer dock and the dialogs. The root owns the
// record; the view turns the user's actions into the root's callbacks.
import { ArrowDown, ChevronLeft, Eye, MoreHorizontal } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';

import { AiConnectionActions, AllowanceNotice, ModelOfferCards, offerRef, useAllowance, type OfferRef } from '../agentSettings';
import { invoke as bridgeInvoke, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { CapabilityHelpCard, SetupBar, SetupCard, type CapabilityHelpRef, type SetupMessage } from '../connectionSetup';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../components/ui/dropdown-menu';
import type { ChatMessage, ConversationRecord } from '../conversations/record';
import { StoreSecretDialog } from '../fleet/StoreSecretDialog';
import { formatDate, t } from '../i18n';
import { ReportDialog } from '../work/ReportDialog';
import { pageReports, type ClientFacts } from '../work/reports';
import { Composer } from './Composer';
import type { SharedFile } from './files/fileKinds';
import { FocusView, readViewMode, storeViewMode, useFocusScene, type ViewMode } from './FocusView';
import { queueOf } from './held';
import { LiveTurn } from './LiveTurn';
import { preloadMarkdown } from './markdown/Markdown';
import { asMirror, STOPPING } from './mirror';
import { MessageRow, type RowActions } from './MessageRow';
import { InviteBanner, type AppCardData, type ConsultationView } from './reply/ReplyCards';
import type { Invite } from './reply/replyText';
import type { SetupMount } from './setupMount';
import { Transcript } from './Transcript';
import { dividerBefore, fleetNameOf, messageKey, quoteInto } from './view';

export type WorkspaceTool = 'files' | 'apps' | 'terminal' | 'desktop' | 'tasks' | 'work';

export interface ChatCallbacks {
  setDraft(text: string): void;
  /** The root's composer send, with the draft and attachments the attempt began with. */
  send(draft: string, attachments: string[]): void;
  resend(text: string, voiceContext?: unknown): void;
  stop(): void;
  stopMirror(): void;
  attach(paths: string[]): void;
  removeAttachment(index: number): void;
  removeQueued(id: string): void;
  storeSecret(label: string, value: string): Promise<void>;
  download(file: SharedFile): void;
  toast(text: string): void;
  back?(): void;
  lookOver?(): void;
  openSettings?(): void;
  openTool?(tool: WorkspaceTool): void;
  openApp?(card: AppCardData): void;
  openPanel?(card: Record<string, unknown>): void;
  loadOlder?(): void;
  loadNewer?(): void;
  loadLatest?(): void;
  readingHistory?(reading: boolean): void;
  scrollDirection?(direction: 'up' | 'down', atTop: boolean): void;
  /** The setup flow's prepare step; a refusal ends the send. */
  prepare?(text: string): Promise<boolean>;
  inviteOpen?(): void;
  inviteDismiss?(): void;
  giveBack?(): void;
  label?(name: string): string;
}

export interface ChatViewProps {
  record: ConversationRecord;
  /** The display name. */
  name: string;
  statusSentence?: string;
  banner?: string | null;
  /** The banner says the daily allowance is used up (the allowance notice then says it instead). */
  bannerAllowance?: boolean;
  /** A workspace agent: it has an allowance and an AI connection the console manages. */
  workspace?: boolean;
  hasComputer: boolean;
  aiConnected?: boolean;
  phone?: boolean;
  setupActive?: boolean;
  setupBusy?: boolean;
  driving?: boolean;
  invite?: Invite | null;
  menuExtras?: ReactNode;
  /** False while the root cannot send attachments with a message. */
  canAttach?: boolean;
  /** What a problem report says about this client. */
  report: ClientFacts;
  callbacks: ChatCallbacks;
  invoke?: Invoke;
  /** The open conversation's connection setup, mounted by the root. */
  setup?: SetupMount;
}

function openConsolePage(invoke: Invoke, path: string, setFailure: (label: string | null) => void, attempt: { current: number }, label: string) {
  const mine = ++attempt.current;
  setFailure(null);
  void (async () => {
    try {
      const base = await invoke<string>('console_base_url');
      await invoke('plugin:opener|open_url', { url: `${String(base).replace(/\/$/, '')}${path}` });
    } catch {
      if (attempt.current === mine) setFailure(label);
    }
  })();
}

export function ChatView(props: ChatViewProps) {
  const { record, name, callbacks: cb } = props;
  const invoke = props.invoke ?? bridgeInvoke;
  const fleetName = fleetNameOf(record.id, name);
  const setup = props.setup;
  const sc = setup?.controller;
  const setupActive = props.setupActive ?? !!sc?.target;
  const setupBusy = props.setupBusy ?? !!sc?.busy;
  const [mode, setModeState] = useState<ViewMode>(() => (setupActive ? 'timeline' : readViewMode()));
  const [follow, setFollow] = useState(true);
  const [showLatest, setShowLatest] = useState(false);
  const [jump, setJump] = useState(0);
  const [secretOpen, setSecretOpen] = useState(false);
  const [reportFor, setReportFor] = useState<number | null>(null);
  // The page-wide book of reported replies; a report redraws the marks.
  const reportsSeen = useSyncExternalStore(subscribeReports, reportCount, reportCount);
  const [consoleFailure, setConsoleFailure] = useState<{ label: string; path: string } | null>(null);
  const consoleAttempt = useRef(0);
  const [announce, setAnnounce] = useState('');
  const [pending, setPending] = useState(false);
  const pendingRef = useRef(false);
  const latest = useRef(record);
  latest.current = record;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    preloadMarkdown();
    return () => void (alive.current = false);
  }, []);

  const setMode = useCallback((m: ViewMode) => {
    setModeState(m);
    storeViewMode(m);
  }, []);
  useEffect(() => {
    if (setupActive) setModeState('timeline');
  }, [setupActive]);
  useEffect(() => {
    // The shown mode decides, so a storage that cannot be written still toggles.
    const toggle = () =>
      setModeState((m) => {
        const next = m === 'field' ? 'timeline' : 'field';
        storeViewMode(next);
        return next;
      });
    window.addEventListener('corvane:toggle-focus', toggle);
    return () => window.removeEventListener('corvane:toggle-focus', toggle);
  }, [setMode]);
  const focus = useFocusScene(invoke, fleetName, record.contextId, mode === 'field');

  // Spoken start and end of a reply.
  const wasStreaming = useRef(record.streaming);
  useEffect(() => {
    if (record.streaming !== wasStreaming.current) setAnnounce(t(record.streaming ? 'presence.startedReplying' : 'presence.finishedReplying', { name }));
    wasStreaming.current = record.streaming;
  }, [record.streaming, name]);

  const list = useMemo(() => [...record.messages, ...record.historyTail], [record.messages, record.historyTail]);
  const keys = useMemo(() => list.map(messageKey), [list]);
  const mirror = !record.streaming ? asMirror(record.mirror) : null;

  const openConsole = useCallback(
    (path: string, label: string) =>
      openConsolePage(invoke, path, (l) => setConsoleFailure(l ? { label: l, path } : null), consoleAttempt, label),
    [invoke],
  );

  const latestMessages = useRef(list);
  latestMessages.current = list;

  // The setup flow prepares every message; without a setup the view asks nothing.
  const prepare = useMemo(() => cb.prepare ?? (sc ? async (text: string) => sc.prepareMessage(text) : undefined), [cb.prepare, sc]);

  // "Continue original request": the user message that began the reply goes out again.
  const continueRequest = useCallback(
    (m: ChatMessage, ref: CapabilityHelpRef) => {
      const now = latest.current;
      if (!ref.origin_message_id || ref.origin_context_id !== now.contextId || ref.origin_message_id !== m.originMessageId) return;
      const all = latestMessages.current;
      const at = all.findIndex((x) => x === m || messageKey(x) === messageKey(m));
      const before = at < 0 ? all : all.slice(0, at);
      const asked = [...before].reverse().find((x) => x.role === 'user' && x.originMessageId === ref.origin_message_id);
      if (!asked) return;
      void (async () => {
        const ok = prepare ? await prepare(asked.text) : true;
        if (ok && alive.current) cb.resend(asked.text);
      })();
    },
    [prepare, cb],
  );

  const helpCards = useCallback(
    (m: ChatMessage) => {
      if (!setup || m.role !== 'agent') return null;
      const refs = capabilityHelpOf(m);
      if (!refs.length) return null;
      const c = setup.controller;
      const blocked = record.streaming || !!record.mirror || c.busy;
      return (
        <div className="grid gap-2">
          {refs.map((ref) => (
            <CapabilityHelpCard
              key={`${ref.agent || fleetName}\n${ref.capability_id}`}
              reference={ref}
              agentName={fleetName}
              continueBlocked={blocked}
              openSetup={c.target}
              verdict={c.historyFor(m as unknown as SetupMessage, ref)}
              startSetup={c.open}
              showDesktop={setup.card.showScreen}
              continueRequest={(r) => continueRequest(m, r)}
              openLink={setup.openLink}
            />
          ))}
        </div>
      );
    },
    [setup, record.streaming, record.mirror, fleetName, continueRequest],
  );

  const actions: RowActions = useMemo(
    () => ({
      invoke,
      download: cb.download,
      openApp: (c) => cb.openApp?.(c),
      openPanel: (c) => cb.openPanel?.(c),
      openConsole,
      copy: (text) => void navigator.clipboard?.writeText(text).catch(() => undefined),
      report: (m) => setReportFor(latestMessages.current.indexOf(m)),
      // The book's count is read here so the rows redraw when a report lands.
      isReported: (m) => reportsSeen > 0 && pageReports.isReported(record.id, m),
      resend: (text) => cb.resend(text),
      reuse: (text) => cb.setDraft(quoteInto(latest.current.draft, text)),
      label: cb.label ?? ((n) => n),
      extraCards: (m) => (
        <>
          <ModelOfferCards offers={offersOf(m)} invoke={invoke} />
          {setup && helpCards(m)}
        </>
      ),
    }),
    [invoke, cb, openConsole, reportsSeen, record.id, setup, helpCards],
  );

  const submit = async () => {
    if (pendingRef.current) return;
    pendingRef.current = true;
    setPending(true);
    const start = latest.current;
    const identity = `${start.id}:${start.contextId}`;
    const draft = start.draft;
    const attachments = start.attachments;
    try {
      const ok = prepare ? await prepare(draft) : true;
      if (!ok || !alive.current) return;
      const now = latest.current;
      if (`${now.id}:${now.contextId}` !== identity || now.draft !== draft || now.attachments !== attachments) return;
      setFollow(true);
      cb.send(draft, attachments);
    } finally {
      pendingRef.current = false;
      if (alive.current) setPending(false);
    }
  };

  const attach = async () => {
    try {
      const paths = await invoke<string[] | null>('pick_attachments');
      if (Array.isArray(paths) && paths.length) cb.attach(paths);
    } catch (failure) {
      cb.toast(failure instanceof Error ? failure.message : String(failure));
    }
  };

  const goLatest = () => {
    if (record.historyHasNewer) cb.loadLatest?.();
    setFollow(true);
    setShowLatest(false);
    setJump((n) => n + 1);
  };

  const newerButtons = (
    <div className="my-2 text-center text-sm">
      <button type="button" className="underline" disabled={record.loadingOlder} onClick={() => cb.loadNewer?.()}>
        Load newer messages
      </button>
      {' · '}
      <button type="button" className="underline" onClick={goLatest}>
        Jump to latest
      </button>
    </div>
  );

  const divider = (m: ChatMessage) => {
    const day = new Date(m.ts * 1000);
    const today = new Date();
    const yesterday = new Date(Date.now() - 86_400_000);
    const same = (a: Date, b: Date) => a.toDateString() === b.toDateString();
    const text = same(day, today) ? t('day.today') : same(day, yesterday) ? t('day.yesterday') : formatDate(day, { weekday: 'long', month: 'short', day: 'numeric' });
    return (
      <div role="separator" className="my-3 text-center text-xs text-muted-foreground" data-testid="day-divider">
        {text}
      </div>
    );
  };

  const renderRow = (i: number) => {
    const m = list[i];
    return (
      <>
        {i === record.messages.length && record.historyHasNewer && newerButtons}
        {m.ts > 0 && dividerBefore(list, i) && divider(m)}
        <MessageRow
          m={m}
          ctx={{ agentId: record.id, name, prev: list[i - 1], next: list[i + 1], setupActive, controlPause: !!sc && sc.pausedForControl(m.ts) }}
          actions={actions}
        />
      </>
    );
  };

  const empty = list.length === 0 && !record.streaming && !mirror;
  const head = (
    <>
      {record.timelineHasMore && (
        <div className="my-2 text-center">
          <Button type="button" variant="ghost" size="sm" disabled={record.loadingOlder} onClick={() => !record.loadingOlder && cb.loadOlder?.()}>
            {record.loadingOlder ? 'Loading earlier messages…' : 'Load earlier messages'}
          </Button>
        </div>
      )}
      {empty && (
        <div className="my-16 grid justify-items-center gap-2 text-center" data-testid="empty-conversation">
          {!props.hasComputer ? (
            <>
              <span role="img" aria-label={`${name}, no computer yet`} className="text-4xl">😴</span>
              <h2 className="text-lg font-semibold">{name} doesn’t have a computer yet</h2>
              <p className="text-sm text-muted-foreground">Choose where they work, and they’ll start as soon as it’s ready.</p>
              <Button type="button" onClick={() => openConsole(`/chat?agent=${encodeURIComponent(fleetName)}&choose=computer`, 'Choose a computer')}>
                Choose a computer
              </Button>
            </>
          ) : props.aiConnected === false ? (
            <>
              <span role="img" aria-label={`${name}, AI not connected`} className="text-4xl">🤔</span>
              <h2 className="text-lg font-semibold">{name} can’t reply yet</h2>
              <p className="text-sm text-muted-foreground">Choose how {name} thinks — your ChatGPT plan, a free model on your computer, Corvane credits, or your own key.</p>
              {props.workspace && (
                <AiConnectionActions agentName={fleetName} shownName={name} openConsole={(path) => openConsole(path, 'AI connection')} invoke={invoke} />
              )}
            </>
          ) : (
            <>
              <span aria-hidden className="text-4xl">👋</span>
              <p className="text-lg">Say hi to {name}.</p>
            </>
          )}
        </div>
      )}
    </>
  );

  const tail = (
    <>
      {record.historyError && (
        <div role="alert" className="my-2 flex items-center justify-center gap-2 text-sm text-destructive">
          {record.historyError}
          <Button
            type="button"
            size="sm"
            variant="outline"
            onClick={() =>
              record.historyRetryDirection === 'newer' ? cb.loadNewer?.() : record.historyRetryDirection === 'latest' ? cb.loadLatest?.() : cb.loadOlder?.()
            }
          >
            Retry
          </Button>
        </div>
      )}
      {record.historyHasNewer && record.historyTail.length === 0 && newerButtons}
      {record.streaming && (
        <LiveTurn
          agentId={record.id}
          name={name}
          text={record.liveText}
          voice={record.liveVoice}
          engine={record.liveEngine}
          files={record.liveFiles}
          progress={record.liveProgress}
          error={record.liveError}
          steps={record.liveSteps}
          consults={record.liveConsults as ConsultationView[]}
          stopping={record.stopping}
          onDownload={cb.download}
          label={cb.label}
          invoke={invoke}
        />
      )}
      {mirror && (
        <LiveTurn
          mirrored
          agentId={record.id}
          name={name}
          text={mirror.text}
          voice={mirror.voice}
          progress={mirror.progress}
          steps={mirror.steps}
          stopping={mirror.status === STOPPING}
          onDownload={cb.download}
          onStop={record.mirrorTaskId && mirror.status !== STOPPING ? cb.stopMirror : undefined}
        />
      )}
      {setup && sc?.target && <SetupCard key={sc.storageKey} controller={sc} target={sc.target} {...setup.card} />}
    </>
  );

  const followKey = [sc?.target ? `${sc.target.kind}:${sc.target.provider}` : '', list.length, record.liveText.length, record.liveStatus, record.streaming, record.loadingOlder, mirror?.text.length, mirror?.status, mirror?.voice, !!mirror?.progress].join('|');

  const transcript = (
    <Transcript
      keys={keys}
      renderRow={renderRow}
      head={head}
      tail={tail}
      followKey={followKey}
      loadingOlder={record.loadingOlder}
      follow={follow}
      setFollow={setFollow}
      jump={jump}
      onScrollState={(atBottom) => {
        setShowLatest(!atBottom);
        cb.readingHistory?.(!atBottom);
      }}
      onDirection={cb.scrollDirection}
    />
  );

  const reportIndex = reportFor !== null && reportFor >= 0 ? reportFor : null;

  return (
    <section aria-label={`Conversation with ${name}`} data-testid="conversation" className="relative flex h-full min-h-0 w-full flex-col">
      <header className="flex items-center gap-2 border-b border-border px-4 py-2 pr-14">
        {props.phone && cb.back && (
          <button type="button" aria-label="Back to Chats" onClick={cb.back} className="rounded p-1 hover:bg-accent">
            <ChevronLeft size={18} aria-hidden />
          </button>
        )}
        {cb.openSettings ? (
          <button type="button" aria-label={`${name}'s settings`} onClick={cb.openSettings} className="min-w-0 flex-1 text-left">
            <Identity name={name} status={props.statusSentence} />
          </button>
        ) : (
          <div className="min-w-0 flex-1">
            <Identity name={name} status={props.statusSentence} />
          </div>
        )}
        {props.hasComputer && cb.lookOver && (
          <button type="button" aria-label={`Look over ${name}’s shoulder`} title={`Look over ${name}’s shoulder`} onClick={cb.lookOver} className="rounded p-1.5 hover:bg-accent">
            <Eye size={16} aria-hidden />
          </button>
        )}
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <button type="button" aria-label={`More for ${name}`} className="rounded p-1.5 hover:bg-accent">
              <MoreHorizontal size={16} aria-hidden />
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {cb.openSettings && <DropdownMenuItem onSelect={cb.openSettings}>Settings</DropdownMenuItem>}
            <DropdownMenuItem onSelect={() => openConsole(`/agents/${encodeURIComponent(fleetName)}`, 'Profile')}>Profile</DropdownMenuItem>
            <DropdownMenuSeparator />
            {(['files', 'apps', 'terminal', 'desktop', 'tasks', 'work'] as const).map((tool) => (
              <DropdownMenuItem key={tool} onSelect={() => cb.openTool?.(tool)}>
                {tool.charAt(0).toUpperCase() + tool.slice(1)}
              </DropdownMenuItem>
            ))}
            <DropdownMenuSeparator />
            <DropdownMenuItem disabled={setupActive} onSelect={() => setMode(mode === 'field' ? 'timeline' : 'field')}>
              {mode === 'field' ? 'Back to chat' : 'Conversation overview'}
            </DropdownMenuItem>
            <DropdownMenuItem onSelect={() => setSecretOpen(true)}>Store a secret</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => openConsole(`/settings?section=data&agent=${encodeURIComponent(fleetName)}`, 'Chat history retention')}>
              Chat history retention
            </DropdownMenuItem>
            {props.menuExtras}
          </DropdownMenuContent>
        </DropdownMenu>
      </header>

      {consoleFailure && (
        <div role="alert" className="mx-auto mt-2 w-full max-w-2xl rounded-lg border border-border bg-card p-3 text-sm">
          <p className="font-medium">Couldn't open {consoleFailure.label.toLowerCase()}</p>
          <p className="text-muted-foreground">The browser couldn't open this page. Your conversation is still here.</p>
          <div className="mt-2 flex gap-2">
            <Button type="button" size="sm" variant="outline" onClick={() => openConsole(consoleFailure.path, consoleFailure.label)}>
              Try again
            </Button>
            <Button type="button" size="sm" variant="ghost" onClick={() => setConsoleFailure(null)}>
              Dismiss
            </Button>
          </div>
        </div>
      )}
      {props.workspace ? (
        <WorkspaceNotices
          agentName={fleetName}
          shownName={name}
          streaming={record.streaming}
          banner={props.banner}
          bannerAllowance={!!props.bannerAllowance}
          changeLimit={() => openConsole('/settings?section=usage', 'Usage settings')}
          invoke={invoke}
        />
      ) : (
        props.banner && <Banner text={props.banner} />
      )}
      <div aria-live="polite" className="sr-only">
        {announce}
      </div>
      {props.invite && (
        <InviteBanner agentLabel={name} invite={props.invite} onOpen={() => cb.inviteOpen?.()} onDismiss={() => cb.inviteDismiss?.()} />
      )}

      {mode === 'field' ? (
        <FocusView scene={focus.scene} error={focus.error} loading={focus.loading} onBack={() => setMode('timeline')} transcript={null} messages={list} />
      ) : (
        transcript
      )}

      {showLatest && mode === 'timeline' && (
        <div className="pointer-events-none absolute inset-x-0 bottom-28 flex justify-center">
          <Button type="button" size="sm" variant="secondary" className="pointer-events-auto shadow" onClick={goLatest}>
            <ArrowDown size={14} aria-hidden /> Latest
          </Button>
        </div>
      )}

      {setup && sc && <SetupBar controller={sc} ready={setup.card.ready} working={setup.card.working} />}
      <Composer
        name={name}
        draft={record.draft}
        attachments={record.attachments}
        queue={queueOf(record)}
        streaming={record.streaming}
        stopping={record.stopping}
        pending={pending}
        setupBusy={setupBusy}
        hasComputer={props.hasComputer}
        canAttach={props.canAttach !== false}
        phone={!!props.phone}
        driving={props.driving}
        onGiveBack={cb.giveBack}
        onDraft={cb.setDraft}
        onSend={() => void submit()}
        onStop={cb.stop}
        onAttach={() => void attach()}
        onRemoveAttachment={cb.removeAttachment}
        onRemoveQueued={cb.removeQueued}
        onStoreSecret={() => setSecretOpen(true)}
        onLookOver={cb.lookOver}
      />

      <StoreSecretDialog open={secretOpen} onOpenChange={setSecretOpen} agentName={name} store={cb.storeSecret} />
      <ReportDialog
        target={
          reportIndex !== null
            ? {
                conversation: { agentId: record.id, agent: fleetName, contextId: record.contextId, messages: record.messages, historyTail: record.historyTail },
                index: reportIndex,
                cardName: name,
              }
            : null
        }
        onClose={() => setReportFor(null)}
        facts={props.report}
        toast={cb.toast}
        invoke={invoke}
      />
    </section>
  );
}

const subscribeReports = (listener: () => void) => pageReports.subscribe(listener);
const reportCount = () => pageReports.reportedReplies.size;

function capabilityHelpOf(m: ChatMessage): CapabilityHelpRef[] {
  const list = (m as { capabilityHelp?: unknown }).capabilityHelp;
  if (!Array.isArray(list)) return [];
  return list.filter((i): i is CapabilityHelpRef => !!i && typeof i === 'object' && typeof (i as CapabilityHelpRef).capability_id === 'string' && !!(i as CapabilityHelpRef).capability_id);
}

function offersOf(m: ChatMessage): OfferRef[] {
  const list = (m as { modelActions?: unknown }).modelActions;
  if (!Array.isArray(list)) return [];
  return list.map(offerRef).filter((r): r is OfferRef => r !== null);
}

function Banner({ text }: { text: string }) {
  return <p className="mx-auto mt-2 max-w-2xl px-4 text-center text-sm text-muted-foreground">{text}</p>;
}

/** A workspace agent's allowance notice, and the availability banner unless both say the allowance is spent. */
function WorkspaceNotices(p: {
  agentName: string;
  shownName: string;
  streaming: boolean;
  banner?: string | null;
  bannerAllowance: boolean;
  changeLimit(): void;
  invoke: Invoke;
}) {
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

function Identity({ name, status }: { name: string; status?: string }) {
  return (
    <div aria-live="polite" className="min-w-0">
      <h1 className="truncate text-base font-semibold">{name}</h1>
      {status && (
        <p className="flex items-center gap-1.5 truncate text-xs text-muted-foreground">
          <span aria-hidden className="size-1.5 rounded-full bg-emerald-500" />
          {status}
        </p>
      )}
    </div>
  );
}
