// The page root's mounts of the open conversation and the Now view, in both layouts.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MyAgent } from '../model/account';
import { fake as bridge } from '../test/fakeBridge';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import App from '../App';
import { resetPrefsForTests } from '../storage/prefsStore';
import { LINUX_CAPABILITIES, stubLayoutApis } from '../test/wholePage';

// jsdom has no ResizeObserver or scrollIntoView; the page only needs them to exist.
stubLayoutApis();
const linux = LINUX_CAPABILITIES;

const status = {
  baseUrl: 'https://coordinator.corvane.ai',
  email: 'ada.lovelace@example.com',
  signedIn: true,
  providers: { google: true, apple: false, email: true },
  cell: null,
  isMobile: false,
};

function agent(name: string): MyAgent {
  return { name, displayName: null, url: `https://${name}.example`, online: true, lastSeen: null, version: '1.2.0', lifecycle: null };
}

function setWindowWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 900 });
}

function press(init: KeyboardEventInit) {
  act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
}

function signedIn(agents: MyAgent[]) {
  bridge.answer('coordinator_status', () => status);
  bridge.answer('list_my_agents', () => agents);
  bridge.answer('connect_my_agent', (args) => ({ card: { name: (args as { agentName: string }).agentName }, auth: { kind: 'none' } }));
  render(<App />);
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.setSystemTime(new Date('2026-03-02T09:00:00Z'));
  localStorage.clear();
  sessionStorage.clear();
  resetPrefsForTests();
  bridge.reset();
  bridge.answer('platform_capabilities', () => linux);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the phone layout', () => {
  beforeEach(() => setWindowWidth(600));

  it('opening an agent shows its conversation with the composer; Back returns to the tab', async () => {
    signedIn([agent('ada'), agent('ben')]);
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    fireEvent.click(within(tabs).getByText('Chats'));
    fireEvent.click(await screen.findByRole('button', { name: /^ada/ }));

    const conversation = await screen.findByTestId('conversation');
    expect(within(conversation).getByRole('heading', { level: 1, name: 'ada' })).toBeTruthy();
    expect(await within(conversation).findByRole('textbox', { name: 'Message ada' })).toBeTruthy();

    fireEvent.click(within(conversation).getByRole('button', { name: 'Back to Chats' }));
    expect(screen.queryByTestId('conversation')).toBeNull();
    expect(screen.getByRole('heading', { level: 1, name: 'Chats' })).toBeTruthy();
    expect(within(tabs).getByText('Chats').closest('button')!.getAttribute('aria-current')).toBe('page');

    // Going back left the conversation: a wider window shows no conversation either.
    setWindowWidth(1280);
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(await screen.findByTestId('sidebar')).toBeTruthy();
    expect(screen.queryByTestId('conversation')).toBeNull();
  });

  it('the command menu opens the agent’s computer as the phone drawer', async () => {
    signedIn([agent('ada')]);
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    fireEvent.click(within(tabs).getByText('Chats'));
    fireEvent.click(await screen.findByRole('button', { name: /^ada/ }));
    await screen.findByTestId('conversation');

    press({ key: 'k', ctrlKey: true });
    const menu = await screen.findByRole('dialog');
    fireEvent.click(within(menu).getByRole('option', { name: /Open ada’s computer: Files/ }));
    expect(await screen.findByTestId('workspace-tools')).toBeTruthy();
  });

  it('the Now tab shows the phone Now view; a quick decision’s failure is a notice', async () => {
    bridge.answer('needs_you_list', () => ({ items: [{ id: 'n1', kind: 'teamwork_decision', can_decide: true, title: 'Pick the plan' }] }));
    bridge.answer('needs_you_decide', () => Promise.reject('session expired — sign in again'));
    signedIn([agent('ada')]);
    await screen.findByRole('navigation', { name: 'Tabs' });
    expect(await screen.findByRole('button', { name: '1 decisions need you. First: An Agent, Pick the plan' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'You and settings' }).textContent).toBe('AD');
    expect(screen.getByRole('button', { name: 'Now, 1 unread' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Accept' }));
    const notice = await screen.findByText('session expired — sign in again');
    expect(notice.closest('[role="status"]')).toBeTruthy();
    expect(screen.queryByTestId('needs-you-deck')).toBeNull();
  });
});

describe('the command menu’s needs-you entry', () => {
  it('leaves the open conversation for the Now view and opens the deck at its start', async () => {
    setWindowWidth(1280);
    localStorage.setItem('a2a.agentMru', JSON.stringify({ 'https://ada.example': 1 }));
    bridge.answer('needs_you_list', () => ({
      items: [
        { id: 'n1', kind: 'teamwork_decision', can_decide: true, title: 'Pick the plan', created_at: 1 },
        { id: 'n2', kind: 'teamwork_decision', can_decide: true, title: 'Pick the venue', created_at: 2 },
      ],
    }));
    signedIn([agent('ada')]);
    await screen.findByTestId('conversation');
    await screen.findAllByTestId('needs-row');

    press({ key: 'k', ctrlKey: true });
    const entry = within(await screen.findByRole('dialog')).getByRole('option', { name: /Review what needs you/ });
    expect(entry.textContent).toContain('2');
    fireEvent.click(entry);

    const deck = await screen.findByTestId('needs-you-deck');
    expect(within(deck).getByRole('heading', { name: 'Pick the plan' })).toBeTruthy();
    expect(screen.queryByTestId('conversation')).toBeNull();
    fireEvent.click(within(deck).getByRole('button', { name: 'Close Needs you' }));
    await waitFor(() => expect(screen.getByTestId('now-view')).toBeTruthy());
  });
});

describe('driving an agent’s computer', () => {
  it('Take over on Screen shows the chat’s driving note; the shortcut gives the computer back', async () => {
    setWindowWidth(1280);
    localStorage.setItem('a2a.agentMru', JSON.stringify({ 'https://ada.example': 1 }));
    bridge.answer('local_desktop_route', () => Promise.reject('no direct route'));
    signedIn([agent('ada')]);
    const conversation = await screen.findByTestId('conversation');

    press({ key: 'k', ctrlKey: true });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('option', { name: /Open ada’s computer: Screen/ }));
    const tools = await screen.findByTestId('workspace-tools');
    fireEvent.click(within(tools).getByRole('button', { name: 'Take over' }));
    const note = 'You’re driving ada’s computer. Give it back when you’re done so ada can carry on.';
    expect(within(conversation).getByText(note)).toBeTruthy();

    press({ code: 'KeyG', key: 'G', ctrlKey: true, altKey: true, shiftKey: true });
    expect(within(conversation).queryByText(note)).toBeNull();
    expect(within(tools).getByRole('button', { name: 'Take over' })).toBeTruthy();

    // The chat's own Give back ends it as well.
    fireEvent.click(within(tools).getByRole('button', { name: 'Take over' }));
    expect(within(conversation).getByText(note)).toBeTruthy();
    fireEvent.click(within(conversation).getByRole('button', { name: 'Give back' }));
    expect(within(conversation).queryByText(note)).toBeNull();
  });
});
