import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { resetUiSignalsForTests } from '../../signals';
import { fake } from '../../test/fakeBridge';
import { mainJobList } from '../../work/jobList';
import { emptyRecord, newTurn, type RoomLiveRecord } from '../roomLive';
import { RoomView, type RoomViewProps } from './RoomView';

const members = [
  { id: 'me', kind: 'human', display: 'Me Self' },
  { id: 'p1', kind: 'human', display: 'Paula Person' },
  ...['Ada Lovelace', 'Bea', 'Cy', 'Dee', 'Eve', 'Fay', 'Gus'].map((display, i) => ({ id: `a${i}`, kind: 'agent', display })),
];
const msg = (id: number, extra: Record<string, unknown> = {}) => ({ id, ts: 1_700_000_000 + id, role: 'agent', from_id: 'a0', from_agent: 'Ada Lovelace', text: `message ${id}`, ...extra });

function serve(room: Record<string, unknown> = {}, messages: unknown[] = [msg(1)]) {
  fake.answers({
    get_room: { room: { id: 'r1', title: 'Launch', members, ...room }, self_member_id: 'me' },
    get_room_messages: { messages, has_more: false },
  });
}

function props(extra: Partial<RoomViewProps> = {}): RoomViewProps {
  return {
    roomId: 'r1',
    phone: false,
    roster: [],
    live: undefined,
    typing: null,
    clearLive: vi.fn(),
    drainFinals: vi.fn(),
    closed: vi.fn(),
    changed: vi.fn(),
    toast: vi.fn(),
    ...extra,
  };
}

const composer = () => screen.getByRole('textbox', { name: 'Message Launch' }) as HTMLTextAreaElement;

function type(text: string) {
  const el = composer();
  fireEvent.change(el, { target: { value: text, selectionStart: text.length, selectionEnd: text.length } });
}

beforeEach(() => {
  fake.reset();
  resetUiSignalsForTests();
  serve();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('room view', () => {
  it('shows the divider before the first unread message of others', async () => {
    localStorage.setItem('a2a.room-seen.r1', '100');
    serve({}, [msg(100), msg(101, { role: 'user', from_id: 'me', from_agent: 'You' }), msg(102), msg(103)]);
    render(<RoomView {...props()} />);
    const divider = await screen.findByText('2 new since you left');
    const log = screen.getByRole('log', { name: 'Messages in Launch' });
    const order = within(log)
      .getAllByText(/^(message 10\d|2 new since you left)$/)
      .map((n) => n.textContent);
    expect(order).toEqual(['message 100', 'message 101', '2 new since you left', 'message 102', 'message 103']);
    expect(divider).toBeTruthy();
    expect(fake.calls.some((c) => c.cmd === 'room_catchup')).toBe(false);
  });

  it('an empty room invites the first message', async () => {
    serve({}, []);
    render(<RoomView {...props()} />);
    expect(await screen.findByText('Nothing said yet. Say something to get the Room going.')).toBeTruthy();
  });

  it('reads the speaker in the status line before a typing person', async () => {
    const speaker = newTurn(3, 'a0', 'Ada Lovelace');
    const live: RoomLiveRecord = { ...emptyRecord(), live: new Map([['3:a0', speaker]]), speaker, typing: new Map([['p1', 'Paula']]) };
    render(<RoomView {...props({ live })} />);
    await screen.findByText('message 1');
    expect(screen.getByText('Ada Lovelace is speaking')).toBeTruthy();
    const faces = screen.getByRole('button', { name: /^Members: Me Self, Paula Person, Ada Lovelace/ });
    // People show their initials; agents their cast figures.
    expect(faces.textContent).toBe('MSPP+3');
    expect([...faces.querySelectorAll('.corvane-cast')].map((f) => f.getAttribute('title'))).toEqual(['Ada Lovelace', 'Bea', 'Cy', 'Dee']);
  });

  it('"@" at the start lists six members, agents first; Enter inserts instead of posting', async () => {
    fake.answer('post_room_message', () => ({ messages: [] }));
    render(<RoomView {...props()} />);
    await screen.findByText('message 1');
    type('@');
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Ada LovelaceAgent', 'BeaAgent', 'CyAgent', 'DeeAgent', 'EveAgent', 'FayAgent']);
    expect(screen.getByText('Mention in Launch')).toBeTruthy();
    fireEvent.keyDown(composer(), { key: 'ArrowDown' });
    fireEvent.keyDown(composer(), { key: 'ArrowUp' });
    fireEvent.keyDown(composer(), { key: 'ArrowUp' });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(composer().value).toBe('@Fay ');
    expect(fake.calls.some((c) => c.cmd === 'post_room_message')).toBe(false);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(composer(), { key: 'Enter' });
    await waitFor(() => expect(fake.calls.find((c) => c.cmd === 'post_room_message')?.args).toEqual({ roomId: 'r1', text: '@Fay' }));
  });

  it('Escape hides the query until it changes', async () => {
    render(<RoomView {...props()} />);
    await screen.findByText('message 1');
    type('hi @b');
    expect(screen.getAllByRole('option')).toHaveLength(1);
    fireEvent.keyDown(composer(), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    type('hi @be');
    expect(screen.getAllByRole('option')).toHaveLength(1);
  });

  it('a member of the strip is mentioned at the caret by the full name', async () => {
    render(<RoomView {...props()} />);
    await screen.findByText('message 1');
    type('thanks @Ad');
    const strip = screen.getByRole('group', { name: 'Who’s here · click to mention' });
    fireEvent.click(within(strip).getByRole('button', { name: 'Ada' }));
    expect(composer().value).toBe('thanks @Ada Lovelace ');
    expect(composer().selectionStart).toBe('thanks @Ada Lovelace '.length);
    expect(within(strip).getByRole('button', { name: `Members · ${members.length}` })).toBeTruthy();
  });

  it('a failed post shows the error above the composer and gives the text back', async () => {
    fake.fail('post_room_message', 'post room message: offline');
    render(<RoomView {...props()} />);
    await screen.findByText('message 1');
    type('hello');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect((await screen.findByRole('alert')).textContent).toBe('post room message: offline');
    expect(composer().value).toBe('hello');
    expect(fake.calls.some((c) => c.cmd === 'report_ui_signal' && c.args.code === 'client.room.post_failed')).toBe(true);
  });

  it('stops a cancelable live turn and shows a refusal in the error line', async () => {
    const turn = { ...newTurn(4, 'a1', 'Bea'), text: 'Half a thought', cancelable: true };
    const live: RoomLiveRecord = { ...emptyRecord(), live: new Map([['4:a1', turn]]), speaker: turn };
    const stopTurn = vi.fn(() => Promise.reject('stop room turn: gone'));
    render(<RoomView {...props({ live, stopTurn })} />);
    expect(await screen.findByText('Draft · not posted yet')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: "Stop Bea's reply" }));
    expect(stopTurn).toHaveBeenCalledWith(4, 'a1');
    expect((await screen.findByRole('alert')).textContent).toBe('stop room turn: gone');
  });

  it.each<[{ cancelable: boolean; stopping?: boolean }, boolean]>([
    [{ cancelable: false }, false],
    [{ cancelable: true, stopping: true }, false],
    [{ cancelable: true }, true],
  ])('a turn %j offers Stop: %s', async (patch, offered) => {
    const turn = { ...newTurn(4, 'a1', 'Bea'), ...patch };
    const live: RoomLiveRecord = { ...emptyRecord(), live: new Map([['4:a1', turn]]), speaker: turn };
    render(<RoomView {...props({ live, stopTurn: vi.fn(async () => undefined) })} />);
    await screen.findByText('message 1');
    expect(!!screen.queryByRole('button', { name: "Stop Bea's reply" })).toBe(offered);
    if (patch.stopping) expect(screen.getByText('Pausing…')).toBeTruthy();
  });

  it.each([
    [{ status: 'closed' }, 'This Room is closed.'],
    [{ archived: true }, 'This Room is archived.'],
  ])('a room %j has no composer', async (room, footer) => {
    serve(room);
    render(<RoomView {...props()} />);
    expect(await screen.findByText(footer)).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Message Launch' })).toBeNull();
  });

  it('the paused banner resumes the room', async () => {
    serve({ paused: true });
    fake.answer('unpause_room', () => ({ room: { id: 'r1', title: 'Launch', members, paused: false } }));
    render(<RoomView {...props()} />);
    const banner = await screen.findByText('Paused. Agents won’t reply, but you can still post.');
    fireEvent.click(within(banner.parentElement!).getByRole('button', { name: 'Resume' }));
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'unpause_room')).toBe(true));
  });

  it('an app card without an agent explains who can open it', async () => {
    serve({}, [msg(1, { apps: [{ slug: 'board', title: 'Board' }] })]);
    const toast = vi.fn();
    render(<RoomView {...props({ toast })} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Open Board' }));
    expect(toast).toHaveBeenCalledWith('Only people in this Agent’s workspace who can use it can open this app.');
  });

  it('a transcript message shows its segments', async () => {
    serve({}, [msg(1, { meta: { live_transcript: { version: 2, segments: [{ id: 's', speaker: 'Paula', text: 'We start Monday' }] } } })]);
    render(<RoomView {...props()} />);
    expect(await screen.findByText('We start Monday')).toBeTruthy();
    expect(screen.getByText('Recognized · revision 2')).toBeTruthy();
  });

  it('opens on the stored team overview and goes back to the timeline', async () => {
    localStorage.setItem('a2a.room-view', 'field');
    fake.answer('get_room_scene', () => ({ scene: { participants: [] } }));
    render(<RoomView {...props()} />);
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === 'get_room_scene')).toBe(true));
    expect(screen.queryByRole('log')).toBeNull();
    expect(await screen.findByRole('heading', { name: 'Team overview' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(await screen.findByRole('log')).toBeTruthy();
    expect(localStorage.getItem('a2a.room-view')).toBe('timeline');
  });

  it('shows the room’s work above the messages', async () => {
    fake.answer('list_jobs', () => ({ jobs: [{ id: 'j1', room_id: 'r1', title: 'Ship the launch', state: 'running' }] }));
    await mainJobList.reload();
    render(<RoomView {...props()} />);
    const card = await screen.findByRole('region', { name: 'Room work' });
    expect(card.textContent).toContain('Ship the launch');
    const log = screen.getByRole('log');
    expect(card.compareDocumentPosition(log) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fake.answer('list_jobs', () => ({ jobs: [] }));
    await mainJobList.reload();
  });

  it('a hosted room names its host and drops renaming; the phone gets Back to Rooms', async () => {
    serve({ external: true, host_org: 'Acme', federation_privacy: 'e2e_x25519_aesgcm_v1' });
    const onBack = vi.fn();
    render(<RoomView {...props({ phone: true, onBack })} />);
    expect((await screen.findByTestId('external-banner')).textContent).toBe(
      "Hosted by Acme. Their Customer Cell stores this room's transcript and anything shared here. Transit between Cells is end-to-end encrypted.",
    );
    expect(screen.queryByRole('button', { name: 'Rename Room' })).toBeNull();
    expect(screen.getByRole('group', { name: 'Who’s here · tap to mention' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back to Rooms' }));
    expect(onBack).toHaveBeenCalled();
  });
});

describe('an open room left alone', () => {
  afterEach(() => vi.useRealTimers());

  it('polls that bring back what is shown draw nothing', async () => {
    vi.useFakeTimers();
    const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
    // Every answer is a fresh object, as a parsed reply is.
    const session = () => ({ id: 's1', state: 'live', provider: 'zoom', transcript_mode: 'verbatim', recording_mode: 'off' });
    fake.answer('get_room', () => ({ room: { id: 'r1', title: 'Launch', members: members.map((m) => ({ ...m })) }, self_member_id: 'me' }));
    fake.answer('get_room_messages', () => ({ messages: [msg(1), msg(2)], has_more: false }));
    fake.answer('list_room_sessions', () => ({ sessions: [session()] }));
    fake.answer('get_room_session_capabilities', () => ({ meeting_sessions: { enabled: true, providers: { zoom: { enabled: true } }, modes: { scribe: true } } }));
    fake.answer('get_room_decisions', () => ({ rounds: [] }));
    let commits = 0;
    render(
      <Profiler id="room" onRender={() => void (commits += 1)}>
        <RoomView {...props()} />
      </Profiler>,
    );
    await tick(100);
    expect(screen.getByText('message 2')).toBeTruthy();
    const settled = commits;
    const polls = fake.calls.filter((c) => c.cmd === 'list_room_sessions').length;
    // A minute: twenty session polls, two capability loads, two room refreshes.
    await tick(60_000);
    expect(fake.calls.filter((c) => c.cmd === 'list_room_sessions').length).toBeGreaterThanOrEqual(polls + 19);
    expect(fake.calls.filter((c) => c.cmd === 'get_room').length).toBeGreaterThanOrEqual(3);
    expect(commits).toBe(settled);
  });
});

describe('room voice', () => {
  it('places the voice button beside Send, disabled while the room is paused or has no agent', async () => {
    render(<RoomView {...props()} />);
    await waitFor(() => expect(composer()).toBeTruthy());
    const voice = await screen.findByRole('button', { name: 'Talk to Launch' });
    await waitFor(() => expect((voice as HTMLButtonElement).disabled).toBe(false));
    cleanup();
    serve({ paused: true });
    render(<RoomView {...props()} />);
    await waitFor(() => expect((screen.getByRole('button', { name: 'Talk to Launch' }) as HTMLButtonElement).disabled).toBe(true));
    cleanup();
    serve({ members: members.filter((m) => m.kind !== 'agent') });
    render(<RoomView {...props()} />);
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Message Launch' })).toBeTruthy());
    await waitFor(() => expect((screen.getByRole('button', { name: 'Talk to Launch' }) as HTMLButtonElement).disabled).toBe(true));
  });
});

describe('room dictation and recorder', () => {
  it('places both beside the voice button; the recorder needs an Agent member and an unpaused room', async () => {
    render(<RoomView {...props()} />);
    await waitFor(() => expect(composer()).toBeTruthy());
    expect(await screen.findByRole('button', { name: 'Dictate a message' })).toBeTruthy();
    await waitFor(() => expect((screen.getByRole('button', { name: 'Record a conversation' }) as HTMLButtonElement).disabled).toBe(false));
    cleanup();
    serve({ paused: true });
    render(<RoomView {...props()} />);
    await waitFor(() => expect((screen.getByRole('button', { name: 'Record a conversation' }) as HTMLButtonElement).disabled).toBe(true));
    cleanup();
    serve({ members: members.filter((m) => m.kind !== 'agent') });
    render(<RoomView {...props()} />);
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Message Launch' })).toBeTruthy());
    expect((screen.getByRole('button', { name: 'Record a conversation' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
