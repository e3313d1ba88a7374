import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake as bridge } from '../test/fakeBridge';
import { TooltipProvider } from '../components/ui/tooltip';
import { AccountProvider, useAccount } from './AccountProvider';
import { AccountArea } from './AccountArea';
import { noteAgentConnected } from '../model/lifecycle';
import { LAUNCH_LINK_KEY } from './links';
import { MoreMenu } from './MoreMenu';
import { SignInScreen } from './SignInScreen';
import type { CoordinatorStatus, MyAgent } from '../model/account';
import { DEEP_LINK_EVENT, SECOND_LAUNCH_EVENT, useLinkIntake, type LinkIntakeActions } from './useLinkIntake';

vi.mock('../bridge', () => import('../test/fakeBridge'));

const BASE = 'https://coord.example';

function status(over: Partial<CoordinatorStatus> = {}): CoordinatorStatus {
  return {
    baseUrl: BASE,
    email: null,
    signedIn: false,
    providers: { google: true, apple: true, email: true },
    cell: null,
    isMobile: false,
    ...over,
  };
}

function agent(name: string): MyAgent {
  return { name, displayName: null, url: `${BASE}/a/${name}/`, online: true, lastSeen: null, version: null, lifecycle: null };
}

const signedIn = (email = 'ada@example.com') => status({ signedIn: true, email });

let current: ReturnType<typeof useAccount>;
function Probe() {
  current = useAccount();
  return (
    <div data-testid="probe" data-signed-in={String(current.signedIn)} data-known={String(current.known)}>
      {current.signedIn ? <AccountArea /> : current.known ? <SignInScreen /> : 'waiting'}
    </div>
  );
}

function Collapsed() {
  current = useAccount();
  return current.signedIn ? <AccountArea collapsed /> : null;
}

function renderAccount(extra?: React.ReactNode) {
  return render(
    <TooltipProvider>
      <AccountProvider>
        <Probe />
        {extra}
      </AccountProvider>
    </TooltipProvider>,
  );
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

beforeEach(() => {
  bridge.reset();
  localStorage.clear();
  sessionStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('sign-in screen', () => {
  it('offers no button and says so when the coordinator offers no provider', async () => {
    bridge.answer('coordinator_status', status({ providers: { google: false, apple: false, email: false } }));
    renderAccount();
    expect(await screen.findByText('Sign-in is temporarily unavailable. Please try again shortly.')).toBeTruthy();
    expect(screen.queryAllByRole('button').filter((b) => b.textContent?.startsWith('Continue'))).toEqual([]);
    expect(screen.getByText('Welcome back.')).toBeTruthy();
  });

  it('shows the offered providers in order, and "Opening browser…" while signing in', async () => {
    bridge.answer('coordinator_status', status({ providers: { google: true, apple: false, email: true } }));
    const pending = deferred<CoordinatorStatus>();
    bridge.answer('coordinator_sign_in', () => pending.promise);
    bridge.answer('list_my_agents', [agent('ada')]);
    renderAccount();
    const buttons = await screen.findAllByRole('button', { name: /^Continue with/ });
    expect(buttons.map((b) => b.textContent)).toEqual(['Continue with Google', 'Continue with email']);

    await userEvent.click(buttons[0]);
    const busy = screen.getAllByRole('button', { name: 'Opening browser…' });
    expect(busy).toHaveLength(2);
    expect(busy.every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(bridge.callsOf('coordinator_sign_in')).toEqual([{ provider: 'google', baseUrl: BASE }]);

    await act(async () => pending.resolve(signedIn()));
    await waitFor(() => expect(screen.getByTestId('account-email').textContent).toBe('ada@example.com'));
    expect(current.agents.map((a) => a.name)).toEqual(['ada']);
    expect(current.rosterLoaded).toBe(true);
    expect(current.busy).toBe(false);
    // Rooms and jobs are asked for after the agents, though neither answers.
    expect(
      bridge.calls
        .map((c) => c.cmd)
        .filter((c) => c !== 'start_coord_stream')
        .slice(-3),
    ).toEqual(['list_my_agents', 'list_rooms', 'list_jobs']);
  });

  it('shows the command error text and ends not busy when sign-in fails', async () => {
    bridge.answer('coordinator_status', status());
    bridge.answer('coordinator_sign_in', () => Promise.reject('sign-in timed out (no callback within 5 min)'));
    renderAccount();
    await userEvent.click(await screen.findByRole('button', { name: 'Continue with Apple' }));
    expect((await screen.findByRole('alert')).textContent).toBe('sign-in timed out (no callback within 5 min)');
    expect(screen.getByRole('button', { name: 'Continue with Apple' })).toHaveProperty('disabled', false);
  });

  it('opens the mobile sign-in page in the browser when the status says mobile', async () => {
    bridge.answer('coordinator_status', status({ isMobile: true }));
    bridge.answer('mobile_login_url', `${BASE}/auth/email?redirect=quillon%3A%2F%2Fauth`);
    bridge.answer('plugin:opener|open_url', null);
    renderAccount();
    expect(await screen.findByText('A browser window opens to finish signing in.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Continue with email' }));
    await waitFor(() => expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: `${BASE}/auth/email?redirect=quillon%3A%2F%2Fauth` }]));
    expect(bridge.callsOf('mobile_login_url')).toEqual([{ provider: 'email' }]);
    expect(bridge.callsOf('coordinator_sign_in')).toEqual([]);
  });

  it('keeps waiting while the status cannot be read', async () => {
    renderAccount();
    await waitFor(() => expect(bridge.callsOf('coordinator_status')).toHaveLength(1));
    expect(screen.getByTestId('probe').textContent).toBe('waiting');
  });
});

describe('account state', () => {
  it('shows the saved roster first, then the fetched one', async () => {
    bridge.answer('cached_my_agents', { globalBase: BASE, savedAt: 1700000000, agents: [agent('old')] });
    const fetched = deferred<MyAgent[]>();
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', () => fetched.promise);
    renderAccount();
    await waitFor(() => expect(current.agents.map((a) => a.name)).toEqual(['old']));
    expect(current.rosterSavedAt).toBe(1700000000);
    expect(current.rosterLoaded).toBe(false);
    await act(async () => fetched.resolve([agent('new')]));
    await waitFor(() => expect(current.agents.map((a) => a.name)).toEqual(['new']));
    expect(current.rosterSavedAt).toBeNull();
  });

  it('signs out: disconnects every connected agent, clears conversation keys, reads the status again', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', [agent('ada'), agent('bob')]);
    bridge.answer('coordinator_sign_out', () => Promise.reject('offline'));
    bridge.answer('disconnect', null);
    for (const k of ['a2a.chat.ctx.v2:x|ada', 'a2a.chat.ctx:old', 'cowork.always.v2:y', 'cowork.always.z', 'corvane.sidebar.v1']) localStorage.setItem(k, '1');
    noteAgentConnected('ada');
    noteAgentConnected('bob');
    renderAccount();
    await screen.findByTestId('account-email');

    bridge.answer('coordinator_status', status());
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await screen.findByText('Welcome back.');

    expect(bridge.callsOf('disconnect')).toEqual([{ agentId: 'ada' }, { agentId: 'bob' }]);
    const order = bridge.calls.map((c) => c.cmd);
    expect(order.indexOf('coordinator_sign_out')).toBeLessThan(order.indexOf('disconnect'));
    expect(Object.keys(localStorage)).toEqual(['corvane.sidebar.v1']);
    expect(bridge.callsOf('coordinator_status')).toHaveLength(2);
    expect(current.agents).toEqual([]);
  });

  it('is signed out locally when sign-out and the status read after it fail', async () => {
    bridge.answer('coordinator_status', signedIn());
    renderAccount();
    await screen.findByTestId('account-email');
    bridge.answer('coordinator_status', () => Promise.reject('coordinator unreachable'));
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(await screen.findByText('Welcome back.')).toBeTruthy();
    expect(current.status?.email).toBeNull();
    expect(current.signingOut).toBe(false);
  });

  it('shows the notices a status carries about local files, and keeps them out of the status', async () => {
    const notice = 'Could not use /cfg/coordinator.json: it is a named pipe. It was left as it is and treated as empty.';
    bridge.answer('coordinator_status', status({ notices: [notice] }));
    renderAccount();
    expect((await screen.findByRole('alert')).textContent).toBe(notice);
    expect(current.status).not.toHaveProperty('notices');
  });

  it('says what sign-out could not remove, with the notices of the status read after it', async () => {
    bridge.answer('coordinator_status', signedIn());
    renderAccount();
    await screen.findByTestId('account-email');
    const left = 'Signed out, but could not remove /cfg/roster.json (Is a directory).';
    const removed = 'Removed /cfg/credentials.json at sign-out: it is not valid JSON, so the tokens it may hold could not be removed one by one.';
    bridge.answer('coordinator_sign_out', () => Promise.reject(left));
    bridge.answer('coordinator_status', status({ notices: [removed] }));
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await screen.findByText('Welcome back.');
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(`${left}\n${removed}`));
  });

  it('clears conversation keys when another identity signs in, not on the first status', async () => {
    localStorage.setItem('a2a.chat.ctx.v2:mine', '1');
    bridge.answer('coordinator_status', signedIn('ada@example.com'));
    renderAccount();
    await screen.findByTestId('account-email');
    expect(localStorage.getItem('a2a.chat.ctx.v2:mine')).toBe('1');

    bridge.answer('coordinator_complete_sign_in', signedIn('bob@example.com'));
    await act(() => current.completeSignIn('cvc_code'));
    await waitFor(() => expect(screen.getByTestId('account-email').textContent).toBe('bob@example.com'));
    expect(localStorage.getItem('a2a.chat.ctx.v2:mine')).toBeNull();
  });

  it('signs out from the account menu of the collapsed sidebar', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('coordinator_sign_out', null);
    render(
      <AccountProvider>
        <Collapsed />
      </AccountProvider>,
    );
    await userEvent.click(await screen.findByRole('button', { name: 'Account menu' }));
    expect(await screen.findByText('ada@example.com')).toBeTruthy();
    bridge.answer('coordinator_status', status());
    await userEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    await waitFor(() => expect(current.signedIn).toBe(false));
    expect(bridge.callsOf('coordinator_sign_out')).toHaveLength(1);
  });

  it('opens the console agents page for "My team"', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('console_base_url', 'https://console.example//');
    bridge.answer('plugin:opener|open_url', null);
    renderAccount();
    await userEvent.click(await screen.findByRole('button', { name: 'My team' }));
    await waitFor(() => expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://console.example/agents' }]));
  });
});

describe('more menu', () => {
  it('is the "More for Corvane" button opening the build and update items', async () => {
    bridge.answer('coordinator_status', status());
    renderAccount(<MoreMenu />);
    await userEvent.click(await screen.findByRole('button', { name: 'More for Corvane' }));
    expect(await screen.findByRole('menuitem', { name: 'Check for updates' })).toBeTruthy();
    expect(screen.getByText(/^Corvane app /)).toBeTruthy();
  });
});

describe('link intake', () => {
  let actions: { [K in keyof Required<Omit<LinkIntakeActions, 'completeSignIn'>>]: ReturnType<typeof vi.fn> };

  function Intake() {
    useLinkIntake({}, actions as unknown as LinkIntakeActions);
    return null;
  }

  beforeEach(() => {
    actions = { showNow: vi.fn(), showRooms: vi.fn(), talk: vi.fn(), watch: vi.fn(), openDesktop: vi.fn(), notice: vi.fn() };
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
  });

  const ready = () =>
    waitFor(() => {
      expect(bridge.listening(DEEP_LINK_EVENT)).toBe(true);
      expect(bridge.listening(SECOND_LAUNCH_EVENT)).toBe(true);
    });

  it('handles the same desktop link from two sources within 3 s once', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', [agent('ada')]);
    renderAccount(<Intake />);
    await ready();
    await waitFor(() => expect(current.rosterLoaded).toBe(true));

    act(() => bridge.fire(SECOND_LAUNCH_EVENT, ['quillon://desktop?agent=Ada']));
    vi.setSystemTime(Date.now() + 2_000);
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://desktop?agent=Ada']));
    await waitFor(() => expect(actions.openDesktop).toHaveBeenCalledTimes(1));
    expect(actions.openDesktop.mock.calls[0][0].name).toBe('ada');

    vi.setSystemTime(Date.now() + 1_500);
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://desktop?agent=Ada']));
    await waitFor(() => expect(actions.openDesktop).toHaveBeenCalledTimes(2));
  });

  it('does not reopen the launch link after a reload of the same session', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', [agent('ada')]);
    bridge.answer('plugin:deep-link|get_current', ['quillon://desktop?agent=ada']);
    const first = renderAccount(<Intake />);
    await waitFor(() => expect(actions.openDesktop).toHaveBeenCalledTimes(1));
    expect(sessionStorage.getItem(LAUNCH_LINK_KEY)).toBe('quillon://desktop?agent=ada');
    first.unmount();

    vi.setSystemTime(Date.now() + 10_000);
    renderAccount(<Intake />);
    await waitFor(() => expect(current.rosterLoaded).toBe(true));
    await ready();
    expect(actions.openDesktop).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf('plugin:deep-link|get_current')).toHaveLength(2);
  });

  it.each([
    ['within 120 s', 119_000, 1],
    ['after 120 s', 121_000, 0],
  ])('acts on a talk link that came while signed out when sign-in follows %s', async (_, delay, talks) => {
    bridge.answer('coordinator_status', status());
    bridge.answer('list_my_agents', [agent('bob'), agent('ada')]);
    renderAccount(<Intake />);
    await screen.findByText('Welcome back.');
    await ready();

    act(() => bridge.fire(SECOND_LAUNCH_EVENT, ['/usr/bin/quillon', 'quillon://talk?agent=ADA']));
    vi.setSystemTime(Date.now() + delay);
    bridge.answer('coordinator_complete_sign_in', signedIn());
    act(() => bridge.fire(SECOND_LAUNCH_EVENT, ['quillon://auth?code=cvc_Mixed']));
    await screen.findByTestId('account-email');
    await waitFor(() => expect(current.rosterLoaded).toBe(true));

    expect(bridge.callsOf('coordinator_complete_sign_in')).toEqual([{ code: 'cvc_Mixed' }]);
    expect(actions.talk).toHaveBeenCalledTimes(talks);
    if (talks) expect(actions.talk).toHaveBeenCalledWith(expect.objectContaining({ name: 'ada' }), { voice: false });
  });

  it('ignores an auth link among the start-up links, and names an unknown agent in a notice', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', [agent('ada')]);
    bridge.answer('plugin:deep-link|get_current', ['quillon://auth?code=cvc_old', 'quillon://watch?agent=Zed']);
    renderAccount(<Intake />);
    await waitFor(() => expect(actions.notice).toHaveBeenCalledWith('Zed isn’t one of the Agents in the account Corvane is signed in to.'));
    expect(bridge.callsOf('coordinator_complete_sign_in')).toEqual([]);
    expect(actions.watch).not.toHaveBeenCalled();
  });

  it('routes navigation links and falls back to the desktop notice outside the shell', async () => {
    bridge.answer('coordinator_status', signedIn());
    bridge.answer('list_my_agents', [{ ...agent('ada'), displayName: 'Ada' }, agent('bob')]);
    bridge.setWindowLabel(undefined);
    renderAccount(<Intake />);
    await ready();
    await waitFor(() => expect(current.rosterLoaded).toBe(true));
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://needs-you']));
    await waitFor(() => expect(actions.showNow).toHaveBeenCalledWith(true));
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://rooms']));
    await waitFor(() => expect(actions.showRooms).toHaveBeenCalledTimes(1));
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://watch']));
    await waitFor(() => expect(actions.watch).toHaveBeenCalledWith(expect.objectContaining({ name: 'ada' })));
    act(() => bridge.fire(DEEP_LINK_EVENT, ['quillon://desktop?agent=ada']));
    await waitFor(() => expect(actions.notice).toHaveBeenCalledWith('Open Ada’s computer from the sidebar.'));
    expect(actions.openDesktop).not.toHaveBeenCalled();
  });
});
