import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { resetSetupPresence } from '../connectionSetup/presence';
import { setupKey, writeStoredSetup } from '../connectionSetup/storage';
import { emptyLive, newRecord, type ChatMessage, type ConversationRecord, type Conversations, type LiveTurn } from '../model/conversation';
import { fake, invoke as bridge } from '../test/fakeBridge';
import { pageReports } from '../work/reports';
import { withActions } from '../conversations/__tests__/actions';
import { ChatPane } from './ChatPane';
import { draftStore } from '../conversations/drafts';
import { ChatView, type ChatCallbacks } from './ChatView';
import { chatCallbacks, type ChatRootHost } from './controller';
import type { HeldMessages } from '../conversations/held';
import { useRootSetup } from './setupMount';

const A = 'https://c.example/a/ada';
const OFFER = 'mpr_0123456789abcdef01234567';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

function callbacks(): ChatCallbacks {
  return {
    setDraft: vi.fn(),
    send: vi.fn(),
    resend: vi.fn(),
    stop: vi.fn(),
    stopMirror: vi.fn(),
    attach: vi.fn(),
    removeAttachment: vi.fn(),
    removeQueued: vi.fn(),
    storeSecret: vi.fn(async () => undefined),
    download: vi.fn(),
    toast: vi.fn(),
  };
}

function record(fields: Partial<Omit<ConversationRecord, 'live'>> & { live?: Partial<LiveTurn> } = {}): ConversationRecord {
  return { ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', ...fields, live: { ...emptyLive(), ...fields.live } };
}

// The answers of a workspace that has spent Ada's allowance.
function workspaceInvoke(answers: Record<string, unknown> = {}) {
  fake.answers({
    agent_inference_budget: JSON.stringify({ limit_credits: 1000, used_credits: 1000 }),
    agent_ai_connection: JSON.stringify({ mode: 'workspace' }),
    ...answers,
  });
  return bridge;
}

const drafts = draftStore();
afterEach(() => drafts.retain(() => false));
const report = { clientVersion: '1', platform: 'linux', deviceId: 'dev' };
const BANNER = "Ada has used today's model allowance and is paused.";

describe('the chat view of a workspace agent', () => {
  it.each([
    [true, false],
    [false, true],
  ])('an allowance banner %s beside a blocked notice is shown: %s', async (bannerAllowance, shown) => {
    const invoke = workspaceInvoke();
    render(
      <ChatView
        drafts={drafts}
        record={record()}
        name="Ada"
        hasComputer
        workspace
        banner={BANNER}
        bannerAllowance={bannerAllowance}
        report={report}
        callbacks={callbacks()}
        invoke={invoke}
      />,
    );
    await screen.findByText("Reset today's allowance");
    expect(invoke).toHaveBeenCalledWith('agent_inference_budget', { agentName: 'ada' });
    expect(!!screen.queryByText(BANNER)).toBe(shown);
  });

  it('another agent asks for no allowance and keeps its banner', () => {
    const invoke = workspaceInvoke();
    render(<ChatView drafts={drafts} record={record()} name="Ada" hasComputer banner={BANNER} bannerAllowance report={report} callbacks={callbacks()} invoke={invoke} />);
    expect(screen.getByText(BANNER)).toBeTruthy();
    expect(invoke).not.toHaveBeenCalledWith('agent_inference_budget', expect.anything());
  });

  it('an agent that cannot reply offers the AI connection choice', async () => {
    const invoke = workspaceInvoke();
    render(<ChatView drafts={drafts} record={record()} name="Ada" hasComputer workspace aiConnected={false} report={report} callbacks={callbacks()} invoke={invoke} />);
    await screen.findByRole('button', { name: 'Choose how Ada thinks' });
    expect(invoke).toHaveBeenCalledWith('agent_ai_connection', { agentName: 'ada' });
  });

  it('draws an offer card under a reply for its valid references only', async () => {
    const invoke = workspaceInvoke({ model_proposal: JSON.stringify({ state: 'pending', actionable: true, summary: { title: 'Switch model', action_label: 'Switch' } }) });
    const messages: ChatMessage[] = [
      { role: 'user', text: 'cheaper?', ts: 1 },
      { role: 'agent', text: 'I can switch.', ts: 2, modelActions: [{ proposal_id: OFFER, agent: 'ada' }, { proposal_id: 'mpr_BAD' }] },
    ];
    render(<ChatView drafts={drafts} record={record({ messages })} name="Ada" hasComputer report={report} callbacks={callbacks()} invoke={invoke} />);
    await screen.findByText('Switch model');
    expect(fake.callsOf('model_proposal')).toEqual([{ proposalId: OFFER, surface: 'direct' }]);
  });

  it('a report goes out once and marks the reply in the page-wide book', async () => {
    const invoke = workspaceInvoke();
    const cb = callbacks();
    const messages: ChatMessage[] = [
      { role: 'user', text: 'hello', ts: 10 },
      { role: 'agent', text: 'wrong answer', ts: 11 },
    ];
    render(<ChatView drafts={drafts} record={record({ messages })} name="Ada" hasComputer report={report} callbacks={cb} invoke={invoke} />);
    fireEvent.click(screen.getByRole('button', { name: 'Report a problem with this reply' }));
    const dialog = await screen.findByTestId('report-dialog');
    fireEvent.submit(dialog.querySelector('form')!);
    await waitFor(() => expect(cb.toast).toHaveBeenCalledWith('Thanks — reported.'));
    const sent = fake.callsOf('submit_report');
    expect(sent).toHaveLength(1);
    expect(sent[0].payload).toMatchObject({ agent: 'ada', agent_url: A, context_id: 'ctx', source: 'user_report' });
    expect(pageReports.isReported(A, messages[1])).toBe(true);
  });
});

describe('storing a secret through the root', () => {
  const host = (): ChatRootHost => ({
    invoke: bridge,
    records: () => new Map() as Conversations,
    update: vi.fn(),
    held: {} as HeldMessages,
    toast: vi.fn(),
    setDraft: vi.fn(),
    noteSecret: vi.fn(),
  });

  it.each([
    ['{"ok":true}', null],
    ['{"ok":false,"error":"vault is full"}', 'vault is full'],
    ['{"ok":false}', "the vault couldn't store that secret"],
    ['not json', 'the vault gave an unexpected response'],
  ])('an answer %s fails with %j', async (answer, failure) => {
    fake.answer('vault_store_secret', answer);
    const h = host();
    const store = chatCallbacks(h, A).storeSecret('home', 's3cret');
    if (failure === null) {
      await store;
      expect(h.noteSecret).toHaveBeenCalledWith(A, 'home');
    } else {
      await expect(store).rejects.toThrow(failure);
      expect(h.noteSecret).not.toHaveBeenCalled();
    }
  });
});

describe('dispositions reach the held messages', () => {
  it('only for a message the page registered', async () => {
    const { TurnEngine } = await import('../conversations/turns');
    const map: Conversations = new Map([[A, record({ live: { streaming: true, taskId: 't1' } })]]);
    const seen: string[] = [];
    const engine = new TurnEngine({
      invoke: bridge,
      scope: () => 'me',
      resetTime: () => 0,
      records: () => map,
      update: () => undefined,
      drafts,
      selected: () => A,
      deviceId: () => 'dev',
      touchMru: () => undefined,
      storeContext: () => undefined,
      bumpUnread: () => undefined,
      notifyReply: () => undefined,
      fleetName: () => 'ada',
      checkLiveness: () => undefined,
      drainHeld: () => undefined,
      beforeEvent: (evt) => seen.push(`before:${evt.originMessageId}`),
      disposition: (evt) => seen.push(`disposition:${evt.originMessageId}`),
      clientVersion: () => '1',
      platform: () => 'linux',
    });
    engine.registry.register('m1', { agentId: A, startedAt: 5, scope: 'me' });
    const msg = { type: 'disposition', info: { decision: 'interrupt', client_msg_id: 'm1' } } as never;
    engine.onStreamEvent({ agentId: A, originMessageId: 'stranger', taskId: 't2', msg });
    engine.onStreamEvent({ agentId: A, originMessageId: 'm1', taskId: 't2', msg });
    expect(seen).toEqual(['before:m1', 'disposition:m1']);
    engine.setCurrent(A, 'm1', 5);
    engine.forgetCurrent(A, 'other');
    expect(engine.currentTurn(A)).toEqual({ origin: 'm1', startedAt: 5 });
    engine.forgetCurrent(A, 'm1');
    expect(engine.currentTurn(A)).toBeUndefined();
    engine.dispose();
  });
});

describe('the connection setup mounted in the open conversation', () => {
  let activity: () => Promise<unknown>;

  beforeEach(() => {
    sessionStorage.clear();
    resetSetupPresence();
    activity = async () => ({ active_tasks: 0 });
    fake.answers({
      connection_request: (args: { path?: string }) => {
        if (args.path?.endsWith('/introspect/activity')) return activity();
        if (args.path === '/fleet/agents/ada/google') return { state: 'not_connected' };
        return null;
      },
      agent_capabilities: JSON.stringify({
        capabilities: [{ id: 'google-workspace', label: 'Google', primary_state: 'needs_setup', action: { kind: 'open_settings', surface: 'communication_accounts', caller_can_act: true } }],
      }),
    });
  });

  const restore = () => writeStoredSetup(setupKey('me', 'ada', 'ctx'), { provider: 'google', kind: 'account', mode: 'assist', started: true });

  // Every answer of the setup's send gate, in order: a refused send changes
  // nothing else, so this is the event a test waits for.
  let verdicts: boolean[] = [];
  beforeEach(() => {
    verdicts = [];
  });

  function Root(p: { rec: ConversationRecord; hold: { hold(id: string): void; release(id: string): void }; onSend?(text: string): void }) {
    const mount = useRootSetup({
      scope: 'me',
      record: p.rec,
      agentName: 'ada',
      shownName: 'Ada',
      ready: true,
      screenVisible: false,
      platform: 'linux',
      showScreen: () => undefined,
      records: () => new Map([[A, p.rec]]),
      held: { send: vi.fn() } as never,
      hold: p.hold,
    });
    const gate = mount.controller.prepareMessage;
    const setup = {
      ...mount,
      controller: {
        ...mount.controller,
        prepareMessage: (text: string) => {
          const verdict = gate(text);
          verdicts.push(verdict);
          return verdict;
        },
      },
    };
    const onSend = p.onSend;
    return withActions(<ChatPane record={p.rec} name="Ada" banner={null} hasComputer setup={setup} />, { send: (_agentId, text) => onSend?.(text), drafts });
  }
  const hold = () => ({ hold: vi.fn(), release: vi.fn() });

  it('a restored setup is the last turn of the transcript and its bar sits above the composer', async () => {
    restore();
    const messages: ChatMessage[] = [{ role: 'user', text: 'connect my calendar', ts: 1 }];
    render(<Root rec={record({ messages })} hold={hold()} />);
    const card = await waitFor(() => document.getElementById('connection-setup')!);
    const bar = screen.getByRole('region', { name: 'Setup controls' });
    const follows = (a: Node, b: Node) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    expect(follows(screen.getByText('connect my calendar'), card)).toBe(true);
    expect(follows(card, bar)).toBe(true);
    expect(follows(bar, screen.getByRole('textbox', { name: 'Message Ada' }))).toBe(true);
    expect(bar.textContent).toContain('Paused');
  });

  it('without a setup there is neither card nor bar', () => {
    render(<Root rec={record()} hold={hold()} />);
    expect(document.getElementById('connection-setup')).toBeNull();
    expect(screen.queryByRole('region', { name: 'Setup controls' })).toBeNull();
  });

  it('Stop pauses the setup: holds the queue, stops the task through the setup and sends no cancel_task', async () => {
    restore();
    const h = hold();
    render(<Root rec={record({ live: { streaming: true, taskId: 't1' } })} hold={h} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Stop Ada’s reply' }));
    await waitFor(() => expect(bridge).toHaveBeenCalledWith('cancel_connection_task', { agentName: 'ada', taskId: 't1' }));
    expect(h.hold).toHaveBeenCalledWith(A);
    await waitFor(() => expect(bridge).toHaveBeenCalledWith('connection_request', expect.objectContaining({ path: '/fleet/agents/ada/introspect/activity' })));
    expect(bridge).not.toHaveBeenCalledWith('cancel_task', expect.anything());
  });

  it.each([
    ['no setup', false, true],
    ['a setup that is pausing', true, false],
  ])('with %s a message is sent: %s', async (_, withSetup, sent) => {
    if (withSetup) restore();
    activity = () => new Promise(() => undefined);
    const onSend = vi.fn();
    drafts.set(A, 'hello');
    render(<Root rec={record({ live: { streaming: true, taskId: 't1' } })} hold={hold()} onSend={onSend} />);
    if (withSetup) {
      fireEvent.click(await screen.findByRole('button', { name: 'Stop Ada’s reply' }));
      await waitFor(() => expect(screen.getByRole('region', { name: 'Setup controls' }).textContent).toContain('Pausing'));
    }
    const button = screen.getByRole('button', { name: 'Send, queue, or interrupt' }) as HTMLButtonElement;
    // A pausing setup locks the composer, so nothing asks the send gate at all.
    expect(button.disabled).toBe(!sent);
    fireEvent.click(button);
    await waitFor(() => expect(verdicts).toEqual(sent ? [true] : []));
    await act(async () => undefined);
    expect(onSend.mock.calls).toEqual(sent ? [['hello']] : []);
  });

  it('a capability help card under a reply opens the setup in the conversation', async () => {
    const messages: ChatMessage[] = [
      { role: 'user', text: 'book a meeting', ts: 1, originMessageId: 'o1' },
      {
        role: 'agent',
        text: 'I need your calendar.',
        ts: 2,
        originMessageId: 'o1',
        capabilityHelp: [{ capability_id: 'google-workspace', origin_context_id: 'ctx', origin_message_id: 'o1' }],
      } as ChatMessage,
    ];
    render(<Root rec={record({ messages })} hold={hold()} />);
    fireEvent.click(await screen.findByRole('button', { name: /^Connect .* together$/ }));
    await waitFor(() => expect(document.getElementById('connection-setup')).not.toBeNull());
    expect(screen.getByRole('region', { name: 'Setup controls' })).toBeTruthy();
  });

  it.each([
    ['the same context', 'ctx', [['book a meeting']]],
    ['another context', 'old', []],
  ])('continuing a request from %s resends its message: %j', async (_, origin, sends) => {
    const ready = JSON.stringify({ capabilities: [{ id: 'google-workspace', effective: true }] });
    fake.answer('agent_capabilities', ready);
    const messages: ChatMessage[] = [
      { role: 'user', text: 'book a meeting', ts: 1, originMessageId: 'o1' },
      { role: 'user', text: 'something else', ts: 2, originMessageId: 'o2' },
      {
        role: 'agent',
        text: 'Calendar is missing.',
        ts: 3,
        originMessageId: 'o1',
        capabilityHelp: [{ capability_id: 'google-workspace', origin_context_id: origin, origin_message_id: 'o1' }],
      } as ChatMessage,
    ];
    const onSend = vi.fn();
    render(<Root rec={record({ messages })} hold={hold()} onSend={onSend} />);
    const button = await screen.findByRole('button', { name: 'Continue original request' });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button);
    // The same context asks the send gate before it resends; another is turned away at once.
    await waitFor(() => expect(verdicts).toEqual(sends.length ? [true] : []));
    await act(async () => undefined);
    expect(onSend.mock.calls).toEqual(sends);
  });

  it('closing the setup lets held messages go again', async () => {
    restore();
    const h = hold();
    render(<Root rec={record()} hold={h} />);
    await waitFor(() => expect(document.getElementById('connection-setup')).not.toBeNull());
    h.release.mockClear();
    fireEvent.click(within(screen.getByRole('region', { name: 'Setup controls' })).getByRole('button', { name: 'Cancel setup' }));
    await waitFor(() => expect(document.getElementById('connection-setup')).toBeNull());
    expect(h.release).toHaveBeenCalledWith(A);
  });
});
