// The chat pane hands the view's menu, paging, look-over and invitation
// buttons to the page root's conversation actions.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { emptyLive, newRecord, type ConversationRecord } from '../model/conversation';
import { withActions } from '../conversations/__tests__/actions';
import { fake } from '../test/fakeBridge';
import { ChatPane } from './ChatPane';

const A = 'https://c.example/a/ada';

beforeEach(() => {
  fake.reset();
  fake.otherwise(null);
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const record = (fields: Partial<ConversationRecord> = {}): ConversationRecord => ({ ...newRecord(A, { name: 'Ada' }), contextId: 'ctx', live: emptyLive(), ...fields });

describe('the chat pane on the root’s actions', () => {
  it.each([
    ['Files', 'files'],
    ['Apps', 'apps'],
    ['Terminal', 'terminal'],
    ['Desktop', 'desktop'],
    ['Tasks', 'tasks'],
    ['Work', 'work'],
  ])('the menu’s %s opens that tool', async (label, tool) => {
    const openTool = vi.fn();
    const user = userEvent.setup();
    render(withActions(<ChatPane record={record()} name="Ada" banner={null} hasComputer />, { openTool }));
    // A menu button, not a combo box: no pop-up marker, only its expanded state.
    expect(screen.getByRole('button', { name: 'More for Ada' }).hasAttribute('aria-haspopup')).toBe(false);
    await user.click(screen.getByRole('button', { name: 'More for Ada' }));
    await user.click(screen.getByRole('menuitem', { name: label }));
    expect(openTool).toHaveBeenCalledExactlyOnceWith(tool);
  });

  it('pages older and newer through the root, and Retry repeats the failed direction', async () => {
    const loadHistory = vi.fn();
    const messages = [{ role: 'user' as const, text: 'hi', ts: 1 }];
    const { rerender } = render(withActions(<ChatPane record={record({ messages, timelineHasMore: true, historyHasNewer: true })} name="Ada" banner={null} hasComputer />, { loadHistory }));
    fireEvent.click(screen.getByRole('button', { name: 'Load earlier messages' }));
    fireEvent.click(screen.getByRole('button', { name: 'Load newer messages' }));
    fireEvent.click(screen.getByRole('button', { name: 'Jump to latest' }));
    expect(loadHistory.mock.calls).toEqual([
      [A, 'older'],
      [A, 'newer'],
      [A, 'latest'],
    ]);
    for (const [direction, asked] of [
      ['newer', 'newer'],
      ['latest', 'latest'],
      ['older', 'older'],
    ] as const) {
      loadHistory.mockClear();
      rerender(
        withActions(
          <ChatPane record={record({ messages, historyError: 'Couldn’t load these messages. Please retry.', historyRetryDirection: direction })} name="Ada" banner={null} hasComputer />,
          {
            loadHistory,
          },
        ),
      );
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
      expect(loadHistory).toHaveBeenCalledExactlyOnceWith(A, asked);
    }
  });

  it('looks over the shoulder and answers an invitation through the root', async () => {
    const lookOver = vi.fn();
    const inviteOpen = vi.fn();
    const inviteDismiss = vi.fn();
    render(
      withActions(<ChatPane record={record()} name="Ada" banner={null} hasComputer />, {
        lookOver,
        inviteOpen,
        inviteDismiss,
        invite: { invite: { action: 'app', windowId: 0, windowTitle: null, slug: 'notes', note: null }, label: 'Bo' },
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Look over Ada’s shoulder' }));
    expect(lookOver).toHaveBeenCalledTimes(1);
    const banner = screen.getByText(/Bo wants to show you the app “notes”/).closest('[role="status"]') as HTMLElement;
    await act(async () => fireEvent.click(within(banner).getByRole('button', { name: 'Open' })));
    await act(async () => fireEvent.click(within(banner).getByRole('button', { name: 'Not now' })));
    expect([inviteOpen.mock.calls.length, inviteDismiss.mock.calls.length]).toEqual([1, 1]);
  });
});

describe('the conversation header', () => {
  it.each([
    ['free', 'Free', true],
    ['offline', 'Offline', false],
    ['asleep', 'Asleep until you message them', false],
    ['working', 'On it', false],
  ])('a %s agent’s dot is green only when it can take a message now', (state, sentence, green) => {
    render(withActions(<ChatPane record={record()} name="Ada" banner={null} hasComputer statusSentence={sentence} statusState={state} />));
    const dot = document.querySelector(`[data-status-dot="${state}"]`)!;
    expect(dot.classList.contains('bg-success')).toBe(green);
  });

  it('lays out a right-to-left name and message by their own text', () => {
    render(withActions(<ChatPane record={record({ messages: [{ role: 'user', text: 'مرحبا بالعالم!', ts: 1 }] })} name="سارة" banner={null} hasComputer />));
    expect(screen.getByRole('heading', { name: 'سارة' }).getAttribute('dir')).toBe('auto');
    expect(screen.getByTestId('message-body').getAttribute('dir')).toBe('auto');
    expect(screen.getByRole('textbox', { name: 'Message سارة' }).getAttribute('dir')).toBe('auto');
  });
});
