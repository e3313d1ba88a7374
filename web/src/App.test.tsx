import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MyAgent } from './model/account';
import { fake as bridge } from './test/fakeBridge';

vi.mock('./bridge', () => import('./test/fakeBridge'));

import App from './App';
import { PlatformProvider } from './platform';
import { resetPrefsForTests } from './storage/prefsStore';
import { LINUX_CAPABILITIES, stubLayoutApis } from './test/wholePage';

// jsdom has no ResizeObserver or scrollIntoView; the page only needs them to exist.
stubLayoutApis();
const linux = LINUX_CAPABILITIES;

function status(signedIn: boolean) {
  return {
    baseUrl: 'https://coordinator.corvane.ai',
    email: signedIn ? 'ada.lovelace@example.com' : null,
    signedIn,
    providers: { google: true, apple: false, email: true },
    cell: null,
    isMobile: false,
  };
}

function agent(name: string, online = true): MyAgent {
  return { name, displayName: null, url: `https://${name}.example`, online, lastSeen: null, version: '1.2.0', lifecycle: null };
}

function setWindowWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 900 });
}

function press(init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}

async function renderSignedIn(agents: MyAgent[] | null) {
  bridge.answer('coordinator_status', () => status(true));
  if (agents) bridge.answer('list_my_agents', () => agents);
  bridge.answer('connect_my_agent', (args) => ({ card: { name: (args as { agentName: string }).agentName }, auth: { kind: 'none' } }));
  render(<App />);
  await screen.findByTestId('sidebar');
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.setSystemTime(new Date('2026-03-02T09:00:00Z'));
  localStorage.clear();
  sessionStorage.clear();
  resetPrefsForTests();
  bridge.reset();
  bridge.answer('platform_capabilities', () => linux);
  setWindowWidth(1280);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('main view by status', () => {
  it('waits with a centred indicator while the status is unknown', async () => {
    bridge.answer('coordinator_status', () => new Promise(() => undefined));
    render(<App />);
    expect(screen.getByRole('status', { name: 'Loading' })).toBeTruthy();
    expect(screen.queryByTestId('sidebar')).toBeNull();
  });

  it('shows the sign-in screen with the More menu when signed out', async () => {
    bridge.answer('coordinator_status', () => status(false));
    render(<App />);
    expect(await screen.findByText('Welcome back.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'More for Corvane' })).toBeTruthy();
    expect(screen.queryByTestId('sidebar')).toBeNull();
  });

  it('signed in with the fleet commands failing: sidebar and a finished empty state', async () => {
    await renderSignedIn(null);
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.style.width).toBe('256px');
    expect(within(sidebar).getByText('Nobody here yet. Start with one Agent.')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Your team starts here' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'More for Corvane' })).toBeTruthy();
    expect(screen.getByTestId('account-area')).toBeTruthy();
  });

  it('signed in, says the team is loading until the roster answers, never that there is nobody', async () => {
    bridge.answer('coordinator_status', () => status(true));
    let answer: (agents: MyAgent[]) => void = () => undefined;
    bridge.answer('list_my_agents', () => new Promise<MyAgent[]>((resolve) => (answer = resolve)));
    // The rooms stay unanswered while the roster is, and are answered at the
    // end: the room list is the page's own, and a load left waiting would
    // hold the next test's loads behind it.
    let answerRooms: (rooms: unknown[]) => void = () => undefined;
    const rooms = new Promise<unknown[]>((resolve) => (answerRooms = resolve));
    bridge.answer('list_rooms', () => rooms);
    render(<App />);
    const sidebar = await screen.findByTestId('sidebar');
    expect(
      within(sidebar)
        .getAllByRole('status')
        .map((s) => s.textContent),
    ).toEqual(['Loading your team…', 'Loading your team…']);
    expect(within(sidebar).queryByText('Nobody here yet. Start with one Agent.')).toBeNull();
    expect(within(sidebar).queryByText('No Rooms yet. Bring two Agents together.')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Your team starts here' })).toBeNull();
    await act(async () => answer([]));
    expect(await within(sidebar).findByText('Nobody here yet. Start with one Agent.')).toBeTruthy();
    expect(within(sidebar).queryByText('Loading your team…')).toBeNull();
    await act(async () => answerRooms([]));
  });

  it('collapses the sidebar to 84 pixels and remembers it', async () => {
    await renderSignedIn([agent('ada')]);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(screen.getByTestId('sidebar').style.width).toBe('84px');
    expect(localStorage.getItem('a2a.sidebarCollapsed')).toBe('1');
    expect(screen.getByRole('button', { name: 'Expand sidebar' })).toBeTruthy();
  });

  it('a 600-pixel desktop window shows the phone layout with five tabs and no sidebar', async () => {
    setWindowWidth(600);
    bridge.answer('coordinator_status', () => status(true));
    render(<App />);
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    expect(
      within(tabs)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Now', 'Chats', 'Rooms', 'Team', 'You']);
    expect(screen.queryByTestId('sidebar')).toBeNull();
    expect(document.body.classList.contains('phone-layout')).toBe(true);

    fireEvent.click(within(tabs).getByText('You'));
    expect(screen.getByRole('button', { name: /Workspace/ })).toBeTruthy();
    expect(screen.queryByText('Keyboard shortcuts')).toBeNull();
    expect(screen.queryByText('When something needs your OK')).toBeNull();
    expect(screen.getByText('Show the count on the app icon')).toBeTruthy();
  });
});

describe('agents', () => {
  const five = ['ada', 'ben', 'cy', 'dee', 'eve'].map((name) => agent(name));

  it('opens the most recently used agent once signed in', async () => {
    localStorage.setItem('a2a.agentMru', JSON.stringify({ 'https://ada.example': 1, 'https://dee.example': 5, 'https://cy.example': 3 }));
    await renderSignedIn(five);
    expect(await screen.findByRole('heading', { level: 1, name: 'dee' })).toBeTruthy();
  });

  it('primary+digit opens that agent; primary+9 with five agents keeps the browser default', async () => {
    await renderSignedIn(five);
    await screen.findByRole('heading', { level: 1, name: 'ada' });

    expect(press({ key: '9', code: 'Digit9', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(screen.getByRole('heading', { level: 1, name: 'ada' })).toBeTruthy();

    const before = Date.now();
    expect(press({ key: '2', code: 'Digit2', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(await screen.findByRole('heading', { level: 1, name: 'ben' })).toBeTruthy();
    const mru = JSON.parse(localStorage.getItem('a2a.agentMru')!);
    // The auto-opened agent and the one opened by its shortcut, by agent id.
    expect(Object.keys(mru).sort()).toEqual(['https://ada.example', 'https://ben.example']);
    expect(mru['https://ben.example']).toBeGreaterThanOrEqual(before);
    expect(mru['https://ben.example']).toBeLessThanOrEqual(Date.now());
  });

  it('primary+K toggles the command menu, which lists and opens the agents', async () => {
    await renderSignedIn(five);
    expect(press({ key: 'k', ctrlKey: true }).defaultPrevented).toBe(true);
    const menu = await screen.findByRole('dialog');
    const options = within(menu)
      .getAllByRole('option')
      .map((o) => o.getAttribute('data-value'));
    // The open conversation's computer comes first, one entry per tool, then
    // talking to every other agent and disconnecting the open one.
    expect(options).toEqual([
      ...['Files', 'Apps', 'Terminal', 'Tasks', 'Work', 'Screen'].map((tool) => `Open ada’s computer: ${tool}`),
      'Talk to ben',
      'Talk to cy',
      'Talk to dee',
      'Talk to eve',
      'Disconnect ada',
      'Review what needs you',
    ]);
    press({ key: 'k', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    press({ key: 'K', ctrlKey: true });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('option', { name: /^Talk to cy/ }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('heading', { level: 1, name: 'cy' })).toBeTruthy();
  });
});

describe('preferences', () => {
  it('primary+, opens the dialog on the desktop layout, not on a repeat', async () => {
    await renderSignedIn(null);
    expect(press({ key: ',', code: 'Comma', ctrlKey: true, repeat: true }).defaultPrevented).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();

    expect(press({ key: ',', code: 'Comma', ctrlKey: true }).defaultPrevented).toBe(true);
    const dialog = await screen.findByRole('dialog', { name: 'Preferences' });
    const text = dialog.textContent ?? '';
    // The Linux content, top to bottom; no payments on a device without its own authentication.
    const order = [
      'AL',
      'You',
      'ada.lovelace@example.com',
      'Notifications',
      'When something needs your OK',
      "When a reply or message arrives and you're elsewhere",
      'Show the count on the app icon',
      '“Needs your OK” alerts never include names or content.',
      'Appearance',
      'Theme',
      'System',
      'Light',
      'Dark',
      'Keyboard shortcuts',
      'Version',
      'Sign out',
    ];
    let at = -1;
    for (const part of order) {
      const next = text.indexOf(part, at + 1);
      expect(next, part).toBeGreaterThan(at);
      at = next;
    }
    expect(text).not.toContain('Payments');
    expect(within(dialog).getAllByRole('switch')).toHaveLength(3);
  });

  it('a switch writes its preference at once', async () => {
    await renderSignedIn(null);
    press({ key: ',', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'Preferences' });
    fireEvent.click(within(dialog).getByLabelText('Show the count on the app icon'));
    expect(JSON.parse(localStorage.getItem('a2a.prefs.v1')!)).toEqual({ notifyNeedsOk: true, notifyReplyDone: true, appBadge: false });
  });

  it('primary+, does nothing in the phone layout', async () => {
    setWindowWidth(600);
    bridge.answer('coordinator_status', () => status(true));
    render(<App />);
    await screen.findByRole('navigation', { name: 'Tabs' });
    expect(press({ key: ',', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('signing out from the dialog closes it first', async () => {
    await renderSignedIn(null);
    bridge.answer('coordinator_sign_out', () => null);
    press({ key: ',', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'Preferences' });
    bridge.answer('coordinator_status', () => status(false));
    fireEvent.click(within(dialog).getByRole('button', { name: /Sign out/ }));
    expect(await screen.findByText('Welcome back.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.calls.some((call) => call.cmd === 'coordinator_sign_out')).toBe(true);
  });
});

describe('links', () => {
  function deliver(...links: string[]) {
    act(() => bridge.fire('deep-link://new-url', links));
  }

  it('"talk" opens the named agent; an unknown name shows a notice that fades', async () => {
    await renderSignedIn([agent('ada'), agent('ben')]);
    await screen.findByRole('heading', { level: 1, name: 'ada' });
    await waitFor(() => expect(bridge.listening('deep-link://new-url')).toBe(true));

    deliver('quillon://talk?agent=BEN');
    expect(await screen.findByRole('heading', { level: 1, name: 'ben' })).toBeTruthy();

    deliver('quillon://talk?agent=zed');
    expect((await screen.findByRole('status')).textContent).toContain('zed isn’t one of the Agents in the account Corvane is signed in to.');
    await act(async () => {
      vi.advanceTimersByTime(7_000);
    });
    expect(screen.queryByText(/zed isn’t one of the Agents/)).toBeNull();
  });

  it('"rooms" selects the rooms tab in the phone layout', async () => {
    setWindowWidth(600);
    bridge.answer('coordinator_status', () => status(true));
    render(<App />);
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    await waitFor(() => expect(bridge.listening('deep-link://new-url')).toBe(true));
    deliver('quillon://rooms');
    await waitFor(() => expect(within(tabs).getByText('Rooms').closest('button')!.getAttribute('aria-current')).toBe('page'));
    // No room list came back (the command failed): that is said, with no claim that there are no rooms.
    expect(await screen.findByText('Rooms couldn’t load. Try again in a moment.')).toBeTruthy();
    expect(screen.queryByText('No Rooms yet.')).toBeNull();
  });

  it('the rooms tab lists the rooms of the room list by title', async () => {
    setWindowWidth(600);
    bridge.answer('coordinator_status', () => status(true));
    bridge.answer('list_rooms', () => ({ rooms: [{ id: 'r1', title: 'Launch plan' }, { id: 'r2', title: '' }, { title: 'no id' }] }));
    render(<App />);
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'list_rooms')).toBe(true));
    fireEvent.click(within(tabs).getByText('Rooms'));
    expect(await screen.findByText('Launch plan')).toBeTruthy();
    // A room without a title reads "Room"; an entry without an id is no room.
    expect(screen.getByText('Room')).toBeTruthy();
    expect(screen.queryByText('no id')).toBeNull();
    expect(screen.queryByText('No Rooms yet.')).toBeNull();
  });

  it('the Now tab and the needs-you review claim nothing they have not read', async () => {
    setWindowWidth(600);
    bridge.answer('coordinator_status', () => status(true));
    render(<App />);
    await screen.findByRole('navigation', { name: 'Tabs' });
    // The needs list could not be read: no "Nothing needs you."
    expect(await screen.findByRole('button', { name: 'You and settings' })).toBeTruthy();
    expect(screen.getByTestId('now-summary').textContent).toBe('');
    expect(screen.queryByText(/all caught up|Nothing new has arrived|Nothing needs you/)).toBeNull();
  });
});

describe('needs-you review', () => {
  it('primary+Alt+N opens the deck on the queue it read', async () => {
    bridge.answer('needs_you_list', () => ({ items: [{ id: 'n1', kind: 'teamwork_decision', can_decide: true, title: 'Pick the plan' }] }));
    await renderSignedIn([agent('ada')]);
    await screen.findByTestId('now-rail');
    press({ key: 'n', code: 'KeyN', ctrlKey: true, altKey: true });
    const deck = await screen.findByTestId('needs-you-deck');
    expect(await within(deck).findByRole('heading', { name: 'Pick the plan' })).toBeTruthy();
  });
});

describe('preferences by platform', () => {
  it('macOS: a payments line and the Command keys', async () => {
    bridge.answer('platform_capabilities', () => ({ ...linux, os: 'macos', primaryModifier: 'command' }));
    bridge.answer('coordinator_status', () => status(true));
    render(
      <PlatformProvider>
        <App />
      </PlatformProvider>,
    );
    await screen.findByTestId('sidebar');
    // The sidebar writes the command-menu keys the platform's way once its description arrived.
    await screen.findByText('⌘ K');
    // Control+, is no shortcut where Command is primary.
    expect(press({ key: ',', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    press({ key: ',', metaKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'Preferences' });
    expect(await within(dialog).findByText('Payments')).toBeTruthy();
    expect(within(dialog).getByText('Payments always ask for Touch ID or your Mac password')).toBeTruthy();
    expect(within(dialog).getByText('⌥⌘N')).toBeTruthy();
  });

  it('iOS in the You tab: the iPhone Settings note and no switches', async () => {
    setWindowWidth(390);
    bridge.answer('platform_capabilities', () => ({ ...linux, os: 'ios', mobile: true, primaryModifier: 'command' }));
    bridge.answer('coordinator_status', () => ({ ...status(true), isMobile: true }));
    render(
      <PlatformProvider>
        <App />
      </PlatformProvider>,
    );
    const tabs = await screen.findByRole('navigation', { name: 'Tabs' });
    fireEvent.click(within(tabs).getByText('You'));
    expect(await screen.findByText('Manage alerts and the app icon badge in iPhone Settings.')).toBeTruthy();
    expect(screen.queryAllByRole('switch')).toHaveLength(0);
    expect(screen.queryByText('Payments')).toBeNull();
  });
});

describe('rooms', () => {
  const launch = { id: 'r1', title: 'Launch', members: [{ id: 'ada', kind: 'agent', display: 'ada' }] };

  async function withRooms() {
    bridge.answer('list_rooms', () => ({ rooms: [launch, { id: 'r2', title: '' }, { id: 'r3', title: 'Old', archived: true }] }));
    bridge.answer('mark_inbox_read', () => null);
    bridge.answer('get_room', (args) => ({ room: { ...launch, id: (args as { roomId: string }).roomId } }));
    bridge.answer('get_room_messages', () => ({ messages: [] }));
    await renderSignedIn([agent('ada')]);
    await waitFor(() => expect(screen.getAllByTestId('room-row')).toHaveLength(2));
  }

  it('opening a room from the sidebar marks it read, loads it and shows its view; the agent row is no longer current', async () => {
    await withRooms();
    const row = screen.getAllByTestId('room-row')[0];
    fireEvent.click(row);
    await waitFor(() => expect(row.getAttribute('aria-current')).toBe('page'));
    const roomReads = () => bridge.calls.filter((c) => c.cmd === 'mark_inbox_read' && 'roomId' in (c.args as object)).map((c) => c.args);
    expect(roomReads()).toEqual([{ roomId: 'r1' }]);
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'get_room' && (c.args as { roomId: string }).roomId === 'r1')).toBe(true));
    expect(screen.queryAllByTestId('agent-row').some((r) => r.getAttribute('aria-current') === 'page')).toBe(false);

    // Opening it again reads it afresh.
    fireEvent.click(row);
    await waitFor(() => expect(roomReads()).toHaveLength(2));

    // Choosing an agent clears the open room.
    fireEvent.click(screen.getAllByTestId('agent-row')[0]);
    await waitFor(() => expect(row.getAttribute('aria-current')).toBeNull());
  });

  it('the command menu offers every room not archived, "Room" for one without a title', async () => {
    await withRooms();
    press({ key: 'k', ctrlKey: true });
    const menu = await screen.findByRole('dialog');
    expect(within(menu).getByText('Open Launch')).toBeTruthy();
    expect(within(menu).getByText('Open Room')).toBeTruthy();
    expect(within(menu).queryByText('Open Old')).toBeNull();
    fireEvent.click(within(menu).getByText('Open Room'));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'mark_inbox_read' && (c.args as { roomId?: string }).roomId === 'r2')).toBe(true));
  });

  it('the recorder’s event opens its room', async () => {
    await withRooms();
    act(() => {
      window.dispatchEvent(new CustomEvent('corvane:open-recording-room', { detail: 'r2' }));
    });
    await waitFor(() => expect(screen.getAllByTestId('room-row')[1].getAttribute('aria-current')).toBe('page'));
  });
});
