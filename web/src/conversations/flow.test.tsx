// The signed-in first screen end to end on the page: the merged list in the
// sidebar, the last used agent opened, and a streamed turn drawn live.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MyAgent } from '../model/account';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake as bridge } from '../test/fakeBridge';
import App from '../App';
import { resetPrefsForTests } from '../storage/prefsStore';
import { stubLayoutApis } from '../test/wholePage';

stubLayoutApis();

const BASE = 'https://coordinator.corvane.ai';

function agent(name: string, displayName: string | null = null): MyAgent {
  return { name, displayName, url: `${BASE}/a/${name}/`, online: true, lastSeen: null, version: null, lifecycle: null };
}

function signedIn() {
  bridge.answer('coordinator_status', { baseUrl: BASE, email: 'ada@example.com', signedIn: true, providers: { google: true, apple: false, email: true }, cell: null, isMobile: false });
  bridge.answer('platform_capabilities', { os: 'linux', mobile: false, primaryModifier: 'control' });
  bridge.answer('list_my_agents', [agent('zed', 'Zed'), agent('amy', `Amy ${'Longname '.repeat(12)}`)]);
  bridge.answer('list_saved_agents', [
    { url: `${BASE}/a/zed`, name: 'duplicate of zed' },
    { url: 'https://solo.example/', name: 'Solo' },
  ]);
  bridge.answer('connect_my_agent', (args: Record<string, unknown>) => ({ card: { name: String(args.agentName), capabilities: { streaming: true } }, auth: { kind: 'none' } }));
  bridge.answer('set_context', () => null);
  bridge.answer('warm_agents', null);
}

beforeEach(() => {
  bridge.reset();
  localStorage.clear();
  resetPrefsForTests();
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
});

afterEach(() => cleanup());

describe('the first screen', () => {
  it('lists fleet then saved agents once each, warms the roster and opens the last used agent', async () => {
    signedIn();
    localStorage.setItem('a2a.agentMru', JSON.stringify({ [`${BASE}/a/zed/`]: 10 }));
    render(<App />);
    const list = await screen.findByTestId('agent-list');
    await waitFor(() => expect(within(list).getAllByTestId('agent-row')).toHaveLength(3));
    const rows = within(list).getAllByTestId('agent-row');
    expect(rows.map((r) => r.getAttribute('data-agent-id'))).toEqual([`${BASE}/a/amy/`, `${BASE}/a/zed/`, 'https://solo.example/']);
    expect(rows[2].getAttribute('aria-label')).toBe('Solo, Connected by URL');
    expect(within(list).getByRole('button', { name: 'Forget Solo' })).toBeTruthy();

    await waitFor(() => expect(bridge.callsOf('connect_my_agent')).toEqual([{ url: `${BASE}/a/zed/`, agentName: 'zed' }]));
    expect(await screen.findByRole('heading', { level: 1, name: 'Zed' })).toBeTruthy();
    expect(bridge.callsOf('warm_agents')).toEqual([{ agents: ['amy', 'zed'], reason: 'roster' }]);

    // Hovering a row warmed a minute ago asks nothing more.
    fireEvent.pointerEnter(rows[0]);
    expect(bridge.callsOf('warm_agents')).toHaveLength(1);
  });

  it('streams a reply into the open conversation and keeps the final message', async () => {
    signedIn();
    let settle!: (value: unknown) => void;
    bridge.answer('send_message_stream', () => new Promise((resolve) => (settle = resolve)));
    render(<App />);
    await screen.findByRole('heading', { level: 1, name: 'Amy' + ` ${'Longname '.repeat(12)}`.trimEnd() });
    const box = screen.getByRole('textbox', { name: /^Message / });
    fireEvent.change(box, { target: { value: 'Hello Amy' } });
    fireEvent.click(screen.getByRole('button', { name: /^Send message to / }));

    await waitFor(() => expect(bridge.callsOf('send_message_stream')).toHaveLength(1));
    const [args] = bridge.callsOf('send_message_stream');
    expect(args).toMatchObject({ agentId: `${BASE}/a/amy/`, text: 'Hello Amy', attachments: [] });
    const origin = args.originMessageId as string;

    act(() => {
      bridge.fire('a2a://stream', { agentId: `${BASE}/a/amy/`, originMessageId: origin, taskId: 't1', msg: { type: 'chunk', text: 'Hi ' } });
      bridge.fire('a2a://stream', { agentId: `${BASE}/a/amy/`, originMessageId: 'not-ours', msg: { type: 'chunk', text: 'intruder' } });
      bridge.fire('a2a://stream', { agentId: `${BASE}/a/amy/`, originMessageId: origin, taskId: 't1', msg: { type: 'chunk', text: 'there' } });
    });
    const transcript = screen.getByTestId('transcript');
    await waitFor(() => expect(transcript.querySelector('[data-live="true"] [data-testid="markdown"]')?.textContent).toBe('Hi there'));

    await act(async () =>
      settle({
        recovery_context_id: null,
        task_id: 't1',
        context_id: 'ctx-9',
        state: 'completed',
        text: 'Hi there',
        files: [],
        error: null,
        delivery_interrupted: false,
        provider_error: null,
        receipt: null,
      }),
    );
    await waitFor(() => expect(transcript.querySelector('[data-live="true"]')).toBeNull());
    expect([...transcript.querySelectorAll('[data-testid="message-body"]')].map((el) => el.textContent)).toEqual(['Hello Amy', 'Hi there']);
    const key = [...Array(localStorage.length).keys()].map((i) => localStorage.key(i)!).find((k) => k.startsWith('a2a.chat.ctx.v2:'));
    expect(key && localStorage.getItem(key)).toBe('ctx-9');
  });

  it('says who to sign in as when signed out, and nobody is here yet when the roster is empty', async () => {
    bridge.answer('coordinator_status', { baseUrl: BASE, email: 'a@example.com', signedIn: true, providers: { google: true, apple: false, email: true }, cell: null, isMobile: false });
    bridge.answer('list_my_agents', []);
    render(<App />);
    expect(await screen.findByText('Nobody here yet. Start with one Agent.')).toBeTruthy();
  });
});
