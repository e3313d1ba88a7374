// The conversation with one agent: header, notices, the windowed transcript
// (or the focus view), the composer dock and the dialogs. The root owns the
// record; the view turns the user's actions into the root's callbacks.
import { ArrowDown } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';

import { ModelOfferCards, offerRef, type OfferRef } from '../agentSettings';
import { invoke as bridgeInvoke, errorText, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { CapabilityHelpCard, SetupBar, type CapabilityHelpRef, type SetupMessage } from '../connectionSetup';
import { WithDraft, type Drafts } from '../conversations/drafts';
import type { ChatMessage, ConversationRecord } from '../model/conversation';
import { StoreSecretDialog } from '../fleet';
import { useSnapshot } from '../lib/snapshotStore';
import { useMounted } from '../lib/timers';
import { useLatest } from '../lib/useLatest';
import { ReportDialog, pageReports, type ClientFacts } from '../work';
import { ConversationRecorder } from '../recording/ConversationRecorder';
import { pageRecordingTransport } from '../recording/transport';
import { ChatVoiceButton } from '../voice/ComposerVoice';
import { DictationButton } from '../voice/DictationButton';
import { AvailabilityNotices, ChatHeader, ConsoleFailure, useConsolePages, useReplyAnnouncement, type HeaderActions } from './ChatHeader';
import { Composer } from './Composer';
import { FocusView, useFocusScene } from './FocusView';
import { queueOf } from '../conversations/held';
import { preloadMarkdown } from '../messages/markdown/Markdown';
import { asMirror } from '../conversations/mirror';
import { MessageRow, type LiveRowState, type RowActions, type RowContext } from './MessageRow';
import { InviteBanner, type ConsultationView } from '../messages/reply/ReplyCards';
import type { Invite } from '../messages/reply/replyText';
import type { SetupMount } from './setupMount';
import { Transcript } from './Transcript';
import { DayDivider, NewerButtons, TranscriptHead, TranscriptTail, type TranscriptActions } from './TranscriptParts';
import { useComposerSubmit, useViewMode } from './useChatView';
import { dividerBefore, fleetNameOf, messageKey, quoteInto } from './view';

export type { WorkspaceTool, HeaderActions } from './ChatHeader';
export type { TranscriptActions } from './TranscriptParts';

/** The composer's part of the conversation. */
export interface ComposerActions {
  setDraft(text: string): void;
  /** The root's composer send, with the draft and attachments the attempt began with. */
  send(draft: string, attachments: string[]): void;
  stop(): void;
  attach(paths: string[]): void;
  removeAttachment(index: number): void;
  removeQueued(id: string): void;
  /** The setup flow's prepare step; a refusal ends the send. */
  prepare?(text: string): Promise<boolean>;
  giveBack?(): void;
}

/** Everything the view hands back to its owner, by the part of the view it comes from. */
export interface ChatCallbacks extends ComposerActions, TranscriptActions, HeaderActions {
  storeSecret(label: string, value: string): Promise<void>;
  toast(text: string): void;
}

export interface ChatViewProps {
  record: ConversationRecord;
  /** The composers' drafts; the view shows and sends its conversation's. */
  drafts: Drafts;
  /** The display name. */
  name: string;
  statusSentence?: string;
  statusState?: string;
  availabilityKind?: string;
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
  /** The inviting agent's name in the agent list (the open agent's name when not given). */
  inviteLabel?: string;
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

export function ChatView(props: ChatViewProps) {
  const { record, name, callbacks: cb } = props;
  const invoke = props.invoke ?? bridgeInvoke;
  const fleetName = fleetNameOf(record.id, name);
  const setup = props.setup;
  const sc = setup?.controller;
  const setupActive = props.setupActive ?? !!sc?.target;
  const setupBusy = props.setupBusy ?? !!sc?.busy;
  const [mode, setMode] = useViewMode(setupActive);
  const [follow, setFollow] = useState(true);
  const [showLatest, setShowLatest] = useState(false);
  const [jump, setJump] = useState(0);
  const [secretOpen, setSecretOpen] = useState(false);
  const [reportFor, setReportFor] = useState<number | null>(null);
  // The page-wide book of reported replies; a report redraws the marks.
  const reportsSeen = useSnapshot(pageReports.reported);
  const consolePages = useConsolePages(invoke);
  const openConsole = consolePages.open;
  const announce = useReplyAnnouncement(record.live.streaming, name);
  const alive = useMounted();
  useEffect(() => {
    preloadMarkdown();
  }, []);
  const focus = useFocusScene(invoke, fleetName, record.contextId, mode === 'field');

  const list = useMemo(() => [...record.messages, ...record.historyTail], [record.messages, record.historyTail]);
  const listKeys = useMemo(() => list.map(messageKey), [list]);
  // The page's own live turn is a row of its own, at the place and under the
  // key of the reply it becomes, so its end flips the row instead of drawing
  // the reply anew elsewhere.
  const turn = useLiveRow(record, listKeys);
  const liveAt = turn ? record.messages.length : -1;
  const keys = useMemo(() => (liveAt < 0 || !turn ? listKeys : [...listKeys.slice(0, liveAt), turn.key, ...listKeys.slice(liveAt)]), [listKeys, liveAt, turn]);
  const mirror = !record.live.streaming ? asMirror(record.mirror) : null;

  // What a send or a continued request finds once its await is over.
  const latest = useLatest({ record, list });

  // The setup flow prepares every message; without a setup the view asks nothing.
  const prepare = useMemo(() => cb.prepare ?? (sc ? async (text: string) => sc.prepareMessage(text) : undefined), [cb.prepare, sc]);

  // The rows' actions read the owner's callbacks and the setup mount as they
  // are when used, so the owner's new objects on every render leave the rows
  // alone; only what a row draws differently redraws it.
  const drafts = props.drafts;
  const owner = useLatest({ cb, setup, prepare, drafts });

  // "Continue original request": the user message that began the reply goes out again.
  const continueRequest = useCallback(
    (m: ChatMessage, ref: CapabilityHelpRef) => {
      const now = latest.current.record;
      if (!ref.origin_message_id || ref.origin_context_id !== now.contextId || ref.origin_message_id !== m.originMessageId) return;
      const all = latest.current.list;
      const at = all.findIndex((x) => x === m || messageKey(x) === messageKey(m));
      const before = at < 0 ? all : all.slice(0, at);
      const asked = [...before].reverse().find((x) => x.role === 'user' && x.originMessageId === ref.origin_message_id);
      if (!asked) return;
      void (async () => {
        const ask = owner.current.prepare;
        const ok = ask ? await ask(asked.text) : true;
        if (ok && alive()) owner.current.cb.resend(asked.text);
      })();
    },
    [alive, latest, owner],
  );

  // Only the help cards of a setup read it: without one it changes no row.
  const blocked = !!sc && (record.live.streaming || !!record.mirror || sc.busy);
  const helpCards = useCallback(
    (m: ChatMessage) => {
      if (!sc || m.role !== 'agent') return null;
      const refs = capabilityHelpOf(m);
      if (!refs.length) return null;
      return (
        <div className="grid gap-2">
          {refs.map((ref) => (
            <CapabilityHelpCard
              key={`${ref.agent || fleetName}\n${ref.capability_id}`}
              reference={ref}
              agentName={fleetName}
              continueBlocked={blocked}
              openSetup={sc.target}
              verdict={sc.historyFor(m as unknown as SetupMessage, ref)}
              startSetup={sc.open}
              showDesktop={() => owner.current.setup?.card.showScreen()}
              continueRequest={(r) => continueRequest(m, r)}
              openLink={(url) => owner.current.setup?.openLink(url)}
            />
          ))}
        </div>
      );
    },
    [sc, blocked, fleetName, continueRequest, owner],
  );

  const actions: RowActions = useMemo(
    () => ({
      invoke,
      download: (file) => owner.current.cb.download(file),
      openApp: (c) => owner.current.cb.openApp?.(c),
      openPanel: (c) => owner.current.cb.openPanel?.(c),
      openConsole,
      copy: (text) => void navigator.clipboard?.writeText(text).catch(() => undefined),
      report: (m) => setReportFor(latest.current.list.indexOf(m)),
      isReported: (m) => !!reportsSeen && pageReports.isReported(record.id, m),
      resend: (text) => owner.current.cb.resend(text),
      reuse: (text) => owner.current.cb.setDraft(quoteInto(owner.current.drafts.get(latest.current.record.id), text)),
      label: (n) => (owner.current.cb.label ? owner.current.cb.label(n) : n),
      extraCards: (m) => (
        <>
          <ModelOfferCards offers={offersOf(m)} invoke={invoke} />
          {helpCards(m)}
        </>
      ),
    }),
    [invoke, openConsole, reportsSeen, record.id, helpCards, latest, owner],
  );

  const composer = useComposerSubmit(
    () => {
      const r = latest.current.record;
      return { id: r.id, contextId: r.contextId, attachments: r.attachments, draft: owner.current.drafts.get(r.id) };
    },
    prepare,
    alive,
    (draft, attachments) => {
      setFollow(true);
      cb.send(draft, attachments);
    },
  );

  const attach = async () => {
    try {
      const paths = await invoke('pick_attachments');
      if (Array.isArray(paths) && paths.length) cb.attach(paths);
    } catch (failure) {
      cb.toast(errorText(failure));
    }
  };

  const goLatest = () => {
    if (record.historyHasNewer) cb.loadLatest?.();
    setFollow(true);
    setShowLatest(false);
    setJump((n) => n + 1);
  };

  const contexts = useRowContexts(keys);
  const renderRow = (at: number) => {
    if (turn && at === liveAt) {
      // The divider and the newer-messages way stay in the places they
      // take once the reply is a message, so the row flips, nothing moves.
      return (
        <>
          {null}
          {null}
          <MessageRow
            m={turn.m}
            ctx={contexts.of(turn.key, { agentId: record.id, name, prev: list[at - 1], prompt: promptOf(list, at, turn.m), setupActive, controlPause: false })}
            actions={actions}
            live={turn.live}
          />
        </>
      );
    }
    const i = liveAt >= 0 && at > liveAt ? at - 1 : at;
    const m = list[i];
    return (
      <>
        {i === record.messages.length && record.historyHasNewer && <NewerButtons loading={record.loadingOlder} loadNewer={() => cb.loadNewer?.()} goLatest={goLatest} />}
        {m.ts > 0 && dividerBefore(list, i) && <DayDivider m={m} />}
        <MessageRow
          m={m}
          ctx={contexts.of(listKeys[i], {
            agentId: record.id,
            name,
            prev: list[i - 1],
            next: list[i + 1],
            prompt: promptOf(list, i, m),
            setupActive,
            controlPause: !!sc && sc.pausedForControl(m.ts),
          })}
          actions={actions}
        />
      </>
    );
  };

  const empty = list.length === 0 && !record.live.streaming && !mirror;
  const followKey = [
    sc?.target ? `${sc.target.kind}:${sc.target.provider}` : '',
    list.length,
    record.live.text.length,
    record.live.status,
    record.live.streaming,
    record.loadingOlder,
    mirror?.text.length,
    mirror?.status,
    mirror?.voice,
    !!mirror?.progress,
  ].join('|');

  const transcript = (
    <Transcript
      keys={keys}
      renderRow={renderRow}
      head={
        <TranscriptHead
          record={record}
          empty={empty}
          loadOlder={cb.loadOlder}
          name={name}
          fleetName={fleetName}
          hasComputer={props.hasComputer}
          aiConnected={props.aiConnected}
          workspace={props.workspace}
          openConsole={openConsole}
          invoke={invoke}
        />
      }
      key={record.id}
      tail={<TranscriptTail record={record} name={name} mirror={mirror} actions={cb} goLatest={goLatest} setup={setup} />}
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
      <ChatHeader
        name={name}
        fleetName={fleetName}
        statusSentence={props.statusSentence}
        statusState={props.statusState}
        phone={props.phone}
        hasComputer={props.hasComputer}
        mode={mode}
        setupActive={setupActive}
        menuExtras={props.menuExtras}
        actions={cb}
        setMode={setMode}
        storeSecret={() => setSecretOpen(true)}
        openConsole={openConsole}
      />
      <ConsoleFailure pages={consolePages} />
      <AvailabilityNotices
        workspace={!!props.workspace}
        agentName={fleetName}
        shownName={name}
        streaming={record.live.streaming}
        banner={props.banner}
        bannerAllowance={!!props.bannerAllowance}
        changeLimit={() => openConsole('/settings?section=usage', 'Usage settings')}
        invoke={invoke}
      />
      <div aria-live="polite" className="sr-only">
        {announce}
      </div>
      {props.invite && <InviteBanner agentLabel={props.inviteLabel ?? name} invite={props.invite} onOpen={() => cb.inviteOpen?.()} onDismiss={() => cb.inviteDismiss?.()} />}

      {mode === 'field' ? <FocusView scene={focus.scene} error={focus.error} loading={focus.loading} onBack={() => setMode('timeline')} transcript={null} messages={list} /> : transcript}

      {showLatest && mode === 'timeline' && (
        <div className="pointer-events-none absolute inset-x-0 bottom-28 flex justify-center">
          <Button type="button" size="sm" variant="secondary" className="pointer-events-auto shadow" onClick={goLatest}>
            <ArrowDown size={14} aria-hidden /> Latest
          </Button>
        </div>
      )}

      {setup && sc && <SetupBar controller={sc} ready={setup.card.ready} working={setup.card.working} />}
      <WithDraft drafts={drafts} id={record.id}>
        {(draft) => (
          <Composer
            name={name}
            draft={draft}
            attachments={record.attachments}
            queue={queueOf(record)}
            streaming={record.live.streaming}
            stopping={record.live.stopping}
            pending={composer.pending}
            setupBusy={setupBusy}
            hasComputer={props.hasComputer}
            canAttach={props.canAttach !== false}
            phone={!!props.phone}
            driving={props.driving}
            onGiveBack={cb.giveBack}
            onDraft={cb.setDraft}
            onSend={() => void composer.submit()}
            onStop={cb.stop}
            onAttach={() => void attach()}
            onRemoveAttachment={cb.removeAttachment}
            onRemoveQueued={cb.removeQueued}
            onStoreSecret={() => setSecretOpen(true)}
            onLookOver={cb.lookOver}
            options={
              <>
                <DictationButton
                  words
                  voiceScope={{ agent: fleetNameOf(record.id, record.card.name || name) }}
                  contextKey={`${record.id}:${record.contextId ?? ''}`}
                  draft={draft}
                  onDraft={cb.setDraft}
                />
                <ConversationRecorder
                  voiceScope={{ agent: fleetNameOf(record.id, record.card.name || name) }}
                  contextKey={`${record.id}:${record.contextId ?? ''}`}
                  recordingContextId={record.contextId}
                  disabled={props.availabilityKind !== 'available' && props.availabilityKind !== 'working'}
                  transport={pageRecordingTransport()}
                />
              </>
            }
            voice={
              <>
                <ChatVoiceButton
                  agentId={record.id}
                  contextId={record.contextId}
                  name={name}
                  agent={fleetNameOf(record.id, record.card.name || name)}
                  messages={list}
                  live={record.live}
                  working={record.live.streaming || !!record.mirror}
                  disabled={!props.hasComputer || props.statusState === 'offline'}
                  draft={draft}
                  setDraft={cb.setDraft}
                  prepare={prepare}
                  send={(text, voiceContext) => cb.resend(text, voiceContext)}
                />
              </>
            }
          />
        )}
      </WithDraft>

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

interface LiveRow {
  key: string;
  m: ChatMessage;
  live: LiveRowState;
}

/**
 * The page's own running turn as a transcript row: keyed as the reply that
 * ends it will be, unless a message already holds that key. The same objects
 * while the live turn is the same, so the row's memo holds.
 */
function useLiveRow(record: ConversationRecord, keys: readonly string[]): LiveRow | null {
  const live = record.live;
  const taken = useMemo(() => new Set(keys), [keys]);
  return useMemo(() => {
    if (!live.streaming) return null;
    const origin = live.originMessageId;
    const own = origin ? messageKey({ role: 'agent', text: '', ts: 0, originMessageId: origin }) : '';
    const key = own && !taken.has(own) ? own : `live:${origin}`;
    const m: ChatMessage = { role: 'agent', text: live.text, ts: 0, engine: live.engine ?? undefined };
    const state: LiveRowState = {
      voice: live.voice,
      files: live.files,
      progress: live.progress,
      error: live.error,
      steps: live.steps,
      consults: live.consults as ConsultationView[],
      stopping: live.stopping,
      stopRefused: live.stopRefused,
    };
    return { key, m, live: state };
  }, [live, taken]);
}

/**
 * The user's message a reply answers: the one just before it, or the one
 * before the text of the same turn that a reply which broke off kept above.
 */
function promptOf(list: readonly ChatMessage[], at: number, m: ChatMessage): ChatMessage | undefined {
  const before = list[at - 1];
  if (before?.role === 'user') return before;
  const kept = before?.role === 'agent' && !!m.originMessageId && before.originMessageId === m.originMessageId;
  return kept && list[at - 2]?.role === 'user' ? list[at - 2] : undefined;
}

const sameContext = (a: RowContext, b: RowContext) =>
  a.agentId === b.agentId && a.name === b.name && a.prev === b.prev && a.next === b.next && a.prompt === b.prompt && a.setupActive === b.setupActive && a.controlPause === b.controlPause;

/**
 * Each row's context, the same object while nothing in it changed, so the
 * row's memo holds across the view's renders; rows that left are forgotten.
 */
function useRowContexts(keys: readonly string[]) {
  const [held] = useState(() => new Map<string, RowContext>());
  useEffect(() => {
    if (held.size <= keys.length) return;
    const present = new Set(keys);
    for (const k of held.keys()) if (!present.has(k)) held.delete(k);
  }, [held, keys]);
  return {
    of(key: string, fresh: RowContext): RowContext {
      const old = held.get(key);
      if (old && sameContext(old, fresh)) return old;
      held.set(key, fresh);
      return fresh;
    },
  };
}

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
