import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { MyAgent } from '../../../model/account';
import type { ConfirmRequest } from '../../../components/ui/confirm-dialog';
import type { Caption, Json } from '../../roomLive';
import { fake, invoke } from '../../../test/fakeBridge';

vi.mock('../../../bridge', () => import('../../../test/fakeBridge'));

import { ContractBand, DecisionHistory, MeetingForm, MeetingStrip, MembersSheet, RoomActivityToggle, RoomHeaderActions, RoomTitleActions, useRoomControls } from '.';

const calls = (cmd: string) => fake.callsOf(cmd);

const agent = (name: string, over: Partial<MyAgent> = {}): MyAgent => ({
  name,
  displayName: null,
  url: `https://x/a/${name}`,
  online: true,
  lastSeen: null,
  version: null,
  lifecycle: null,
  ...over,
});

const ALL_ON = {
  meeting_sessions: {
    enabled: true,
    providers: Object.fromEntries(['zoom', 'google_meet', 'microsoft_teams', 'slack_huddle', 'sip', 'browser'].map((p) => [p, { enabled: true, send_capable: true }])),
    modes: { scribe: true, copilot: true, participant: true, delegate: true },
  },
};

const openRoom: Json = {
  id: 'r1',
  title: 'Launch',
  members: [
    { id: 'ada', kind: 'agent', display: 'Ada' },
    { id: 'me', kind: 'human', display: 'Sam Lee', org: 'Acme' },
  ],
};

interface Setup {
  room?: Json | null;
  contract?: Json | null;
  roster?: MyAgent[];
  confirm?: () => boolean;
  /** Leaves the asking to the page's own dialog. */
  ownDialog?: boolean;
  captions?: Caption[];
  phone?: boolean;
}

function show(setup: Setup = {}) {
  const spies = { changed: vi.fn(), closed: vi.fn(), refresh: vi.fn(), reloadScene: vi.fn(), confirm: vi.fn(async (_request: ConfirmRequest) => (setup.confirm ?? (() => true))()) };
  function Harness() {
    const [room, setRoom] = useState<Json | null>(setup.room === undefined ? openRoom : setup.room);
    const [contract, setContract] = useState<Json | null>(setup.contract ?? null);
    const [error, setError] = useState<string | null>(null);
    const [mode, setMode] = useState<'timeline' | 'field'>('timeline');
    const controls = useRoomControls({
      roomId: 'r1',
      room,
      setRoom,
      contract,
      setContract,
      roster: setup.roster ?? [agent('ada'), agent('bob', { displayName: 'Bobby' })],
      phone: setup.phone ?? false,
      mode,
      setMode,
      setError,
      refresh: spies.refresh,
      changed: spies.changed,
      closed: spies.closed,
      captions: setup.captions ?? [],
      ask: setup.ownDialog ? undefined : { confirm: spies.confirm },
      reloadScene: spies.reloadScene,
    });
    return (
      <>
        <RoomTitleActions controls={controls} />
        <RoomHeaderActions controls={controls} />
        <RoomActivityToggle controls={controls} />
        <DecisionHistory controls={controls} time={(ts) => `T${ts}`} />
        <ContractBand controls={controls} />
        <MeetingStrip controls={controls} />
        <MeetingForm controls={controls} />
        <MembersSheet controls={controls} error={error} />
        <button type="button" onClick={controls.openMembers}>
          open members
        </button>
        <button type="button" onClick={controls.openMeetingForm}>
          open meeting form
        </button>
        <p data-testid="error">{error ?? ''}</p>
        <p data-testid="mode">{mode}</p>
        {controls.confirmDialog}
      </>
    );
  }
  const view = render(<Harness />);
  return { spies, view };
}

const settle = () => act(async () => undefined);
const errorLine = () => screen.getByTestId('error').textContent;

beforeEach(() => {
  fake.reset();
  fake.otherwise({});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('meeting polling', () => {
  beforeEach(() => vi.useFakeTimers());
  const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it('lists sessions every 3 s and capabilities every 30 s, and stops on unmount', async () => {
    const { view } = show();
    await tick(0);
    expect([calls('list_room_sessions').length, calls('get_room_session_capabilities').length]).toEqual([1, 1]);
    await tick(3_000);
    expect(calls('list_room_sessions').length).toBe(2);
    await tick(27_000);
    expect([calls('list_room_sessions').length, calls('get_room_session_capabilities').length]).toEqual([11, 2]);
    expect(calls('list_room_sessions')[0]).toEqual({ roomId: 'r1' });
    view.unmount();
    await tick(60_000);
    expect([calls('list_room_sessions').length, calls('get_room_session_capabilities').length]).toEqual([11, 2]);
  });

  it('shows a hosted room without rename, More menu, meetings or polling, and a read-only members sheet', async () => {
    show({ room: { ...openRoom, external: true } });
    await tick(60_000);
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Rename Room' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'More Room actions' })).toBeNull();
    expect(screen.queryByText('Join meeting')).toBeNull();
    fireEvent.click(screen.getByText('open members'));
    const sheet = screen.getByRole('dialog', { name: 'Members' });
    expect(within(sheet).getByText('Ada')).toBeTruthy();
    expect(within(sheet).getByText('Person · Acme')).toBeTruthy();
    expect(within(sheet).queryByText('Remove')).toBeNull();
    expect(within(sheet).queryByText('Add an Agent')).toBeNull();
  });

  it('polls decisions every 5 s only while the history is open', async () => {
    fake.answer('get_room_decisions', () => ({
      decisions: [
        {
          id: 'd1',
          ts: 100,
          by_human: true,
          delivery: [
            { id: 'ada', delivered: true },
            { id: 'bob', delivered: true },
            { id: 'cy', delivered: false, reason: 'over_budget' },
          ],
        },
        { id: 'd0', ts: 50, trace: [{ id: 'ada', outcome: 'deduped', agreed_with: 'Bob' }] },
      ],
    }));
    show();
    await tick(0);
    expect(calls('get_room_decisions')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Room activity' }));
    await tick(0);
    expect(calls('get_room_decisions')).toEqual([{ roomId: 'r1', limit: 20 }]);
    expect(screen.getByText('Latest · T100 · Your message · 2 posted · 1 not posted')).toBeTruthy();
    expect(screen.getByText('T50 · Team follow-up · 0 posted')).toBeTruthy();
    expect(screen.getByText('Could not reply · spending limit reached')).toBeTruthy();
    await tick(5_000);
    expect(calls('get_room_decisions').length).toBe(2);
    fireEvent.click(screen.getByRole('button', { name: 'Room activity' }));
    await tick(20_000);
    expect(calls('get_room_decisions').length).toBe(2);
  });
});

describe('decision history', () => {
  it('shows a failed load and an empty history', async () => {
    fake.answer('get_room_decisions', () => {
      throw 'get room decisions returned 502 Bad Gateway';
    });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Room activity' }));
    await settle();
    expect(screen.getByRole('alert').querySelector('p')?.textContent).toBe('Decision history couldn’t be loaded. The service couldn’t be reached. Try again in a moment.');
    expect(screen.getByTestId('failure-details').textContent).toContain('Decision history couldn’t be loaded: get room decisions returned 502 Bad Gateway');
    expect(screen.queryByText('No decision rounds recorded yet.')).toBeNull();
    fake.answer('get_room_decisions', () => ({}));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(screen.getByText('No decision rounds recorded yet.')).toBeTruthy();
  });
});

describe('rename', () => {
  it('sends the typed title with its trailing blanks and takes the answer’s room', async () => {
    fake.answer('rename_room', (args) => ({ room: { ...openRoom, title: args.title } }));
    const { spies } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Rename Room' }));
    const field = screen.getByRole('textbox', { name: 'Room name' }) as HTMLInputElement;
    expect(field.value).toBe('Launch');
    expect(field.maxLength).toBe(120);
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'Launch v2  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(calls('rename_room')).toEqual([{ roomId: 'r1', title: 'Launch v2  ' }]);
    expect(screen.queryByRole('textbox', { name: 'Room name' })).toBeNull();
    expect(spies.changed).toHaveBeenCalledTimes(1);
  });

  it('keeps the field open on failure and closes it on Escape', async () => {
    fake.answer('rename_room', () => {
      throw 'rename room returned 403 Forbidden';
    });
    const { spies } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Rename Room' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save Room name' }));
    await settle();
    expect(errorLine()).toBe('rename room returned 403 Forbidden');
    expect(spies.changed).not.toHaveBeenCalled();
    const field = screen.getByRole('textbox', { name: 'Room name' });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('textbox', { name: 'Room name' })).toBeNull();
  });
});

describe('More menu', () => {
  it('deletes only after the confirmation, then leaves the room', async () => {
    const user = userEvent.setup();
    let agree = false;
    const { spies } = show({ confirm: () => agree });
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Delete Room' }));
    expect(spies.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ message: 'Delete this Room permanently? The whole transcript is removed for everyone. This can’t be undone.', action: 'Delete Room' }),
    );
    await settle();
    expect(calls('hard_delete_room')).toEqual([]);
    agree = true;
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Delete Room' }));
    await settle();
    expect(calls('hard_delete_room')).toEqual([{ roomId: 'r1' }]);
    expect(spies.closed).toHaveBeenCalledTimes(1);
  });

  it('asks in the page’s own dialog, Cancel focused and the action named', async () => {
    const windowConfirm = vi.spyOn(window, 'confirm');
    const user = userEvent.setup();
    show({ ownDialog: true });
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Delete Room' }));
    const dialog = await screen.findByRole('alertdialog');
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' })));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(calls('hard_delete_room')).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Delete Room' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Delete Room' }));
    await settle();
    expect(calls('hard_delete_room')).toEqual([{ roomId: 'r1' }]);
    expect(windowConfirm).not.toHaveBeenCalled();
  });

  it('pauses, takes the answer’s room and then offers to resume', async () => {
    fake.answer('pause_room', () => ({ room: { ...openRoom, paused: true } }));
    const user = userEvent.setup();
    const { spies } = show();
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Pause Agents' }));
    await settle();
    expect(calls('pause_room')).toEqual([{ roomId: 'r1' }]);
    expect(spies.changed).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Resume Agents' }));
    await settle();
    expect(calls('unpause_room')).toEqual([{ roomId: 'r1' }]);
  });

  it('switches to the team overview and unarchives with a refresh', async () => {
    const user = userEvent.setup();
    const { spies } = show({ room: { ...openRoom, archived: true } });
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Unarchive Room' }));
    await settle();
    expect(calls('unarchive_room')).toEqual([{ roomId: 'r1' }]);
    expect(spies.refresh).toHaveBeenCalledTimes(1);
    expect(spies.changed).toHaveBeenCalledTimes(1);
    expect(spies.closed).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Team overview' }));
    expect(screen.getByTestId('mode').textContent).toBe('field');
    expect(screen.queryByRole('button', { name: 'Room activity' })).toBeNull();
  });
});

describe('members sheet', () => {
  it('adds and removes one agent at a time; an agent without a computer cannot be added', async () => {
    const parked = {
      version: 1,
      phase: 'parked',
      readiness: { online: false, authReady: false, transportReady: false, turnAdmitted: null, connectionState: null, durability: '' },
      evidence: { runtimeAdmissionReasonCodes: [], featureDegradationCodes: [], observedAt: null, runtimeBootId: null, placementGeneration: null },
      placement: { desiredKind: 'parked', generation: 0 },
      authStatus: null,
    };
    let release: (v: unknown) => void = () => undefined;
    fake.answer('edit_room_members', () => new Promise((r) => (release = r)));
    const { spies } = show({ roster: [agent('ada'), agent('bob', { displayName: 'Bobby' }), agent('cy', { lifecycle: parked })] });
    fireEvent.click(screen.getByText('open members'));
    const sheet = screen.getByRole('dialog', { name: 'Members' });
    expect(within(sheet).getByText('Who can read and take part in this Room.')).toBeTruthy();
    const cy = within(sheet).getByRole('button', { name: /cy/ }) as HTMLButtonElement;
    expect(cy.disabled).toBe(true);
    expect(cy.textContent).toContain('No computer yet');
    fireEvent.click(within(sheet).getByRole('button', { name: /Bobby/ }));
    expect(calls('edit_room_members')).toEqual([{ roomId: 'r1', add: ['bob'], remove: [] }]);
    expect((within(sheet).getByRole('button', { name: 'Remove' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release({ room: { ...openRoom, members: [...(openRoom.members as Json[]), { id: 'bob', kind: 'agent', display: 'Bobby' }] } }));
    expect(spies.changed).toHaveBeenCalledTimes(1);
    const removes = within(sheet).getAllByRole('button', { name: 'Remove' });
    expect(removes.length).toBe(2);
    fireEvent.click(removes[0]!);
    expect(calls('edit_room_members')[1]).toEqual({ roomId: 'r1', add: [], remove: ['ada'] });
  });

  it('shows a failed change inside the sheet, clears it when the sheet closes, and gives focus back to its opener', async () => {
    fake.answer('edit_room_members', () => {
      throw 'Bobby is busy elsewhere';
    });
    show();
    const opener = screen.getByText('open members');
    opener.focus();
    fireEvent.click(opener);
    const sheet = screen.getByRole('dialog', { name: 'Members' });
    fireEvent.click(within(sheet).getByRole('button', { name: /Bobby/ }));
    await settle();
    expect(within(sheet).getByRole('alert').textContent).toBe('Bobby is busy elsewhere');
    fireEvent.keyDown(sheet, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(errorLine()).toBe('');
    // The dialog library hands focus back once its closing has run its course.
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it('keeps an error of another control after the sheet closes; opened from the menu, focus goes back to the menu’s button', async () => {
    fake.answer('pause_room', () => {
      throw 'Pausing failed';
    });
    const user = userEvent.setup();
    show();
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Pause Agents' }));
    await settle();
    expect(errorLine()).toBe('Pausing failed');
    await user.click(screen.getByRole('button', { name: 'More Room actions' }));
    await user.click(screen.getByRole('menuitem', { name: 'Members' }));
    await user.keyboard('{Escape}');
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(errorLine()).toBe('Pausing failed');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More Room actions' }));
  });

  it('is a bottom sheet on the phone', () => {
    show({ phone: true });
    fireEvent.click(screen.getByText('open members'));
    const sheet = screen.getByRole('dialog', { name: 'Room members' });
    expect(within(sheet).getByText('Who can read and participate in this Room.')).toBeTruthy();
    fireEvent.click(within(sheet).getByRole('button', { name: 'Close members' }));
    expect(screen.queryByText('Who can read and participate in this Room.')).toBeNull();
  });

  it('says so when every agent is already here', () => {
    show({ roster: [agent('ada')] });
    fireEvent.click(screen.getByText('open members'));
    expect(screen.getByText('Every Agent you have is already here.')).toBeTruthy();
  });
});

describe('meeting form', () => {
  const platformOptions = () => within(screen.getByLabelText('Platform')).getAllByRole('option') as HTMLOptionElement[];

  it('reads every platform as unavailable and disables Join meeting without capabilities', async () => {
    fake.answer('get_room_session_capabilities', () => {
      throw 'get room session capabilities returned 404 Not Found';
    });
    show();
    await settle();
    const join = screen.getByRole('button', { name: 'Join meeting' }) as HTMLButtonElement;
    expect(join.disabled).toBe(true);
    expect(join.title).toBe('Meetings aren’t turned on for this workspace yet');
    fireEvent.click(screen.getByText('open meeting form'));
    expect(platformOptions().map((o) => [o.textContent, o.disabled])).toEqual([
      ['Zoom — unavailable', true],
      ['Google Meet — unavailable', true],
      ['Microsoft Teams — unavailable', true],
      ['Slack Huddle (live audio API unavailable) — unavailable', true],
      ['Phone / SIP — unavailable', true],
      ['Other web meeting — unavailable', true],
    ]);
    expect(screen.getByText('This platform has no enabled, qualified worker adapter in the current Customer Cell.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Attach meeting' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('Phone / SIP hides the link and needs the dial-in', async () => {
    fake.answer('get_room_session_capabilities', () => ALL_ON);
    show();
    await settle();
    const join = screen.getByRole('button', { name: 'Join meeting' }) as HTMLButtonElement;
    expect(join.title).toBe('Bring an Agent into a meeting');
    fireEvent.click(join);
    expect(screen.getByLabelText('Meeting link')).toBeTruthy();
    expect(screen.queryByLabelText('Conference dial-in')).toBeNull();
    fireEvent.change(screen.getByLabelText('Platform'), { target: { value: 'sip' } });
    expect(screen.queryByLabelText('Meeting link')).toBeNull();
    const attach = screen.getByRole('button', { name: 'Attach meeting' }) as HTMLButtonElement;
    expect(attach.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Conference dial-in'), { target: { value: ' tel:+15550100;postd=pp123# ' } });
    fireEvent.change(screen.getByLabelText('Label (optional)'), { target: { value: ' Weekly ' } });
    expect(attach.disabled).toBe(false);
    const before = calls('list_room_sessions').length;
    fireEvent.click(attach);
    await settle();
    expect(calls('create_room_session')).toEqual([
      { roomId: 'r1', provider: 'sip', mode: 'scribe', title: 'Weekly', joinUri: '', dialInUri: 'tel:+15550100;postd=pp123#', designatedAgentId: null },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls('list_room_sessions').length).toBe(before + 1);
    // Opening again starts from the first enabled platform, with the texts cleared.
    fireEvent.click(join);
    expect((screen.getByLabelText('Platform') as HTMLSelectElement).value).toBe('zoom');
    expect((screen.getByLabelText('Label (optional)') as HTMLInputElement).value).toBe('');
  });

  it('a participant on another platform needs both addresses and speaks through the first agent', async () => {
    fake.answer('get_room_session_capabilities', () => ALL_ON);
    show();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Join meeting' }));
    fireEvent.change(screen.getByLabelText('Agent role'), { target: { value: 'participant' } });
    fireEvent.change(screen.getByLabelText('Meeting link'), { target: { value: 'https://zoom.us/j/1' } });
    const attach = screen.getByRole('button', { name: 'Attach meeting' }) as HTMLButtonElement;
    expect(attach.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Conference dial-in'), { target: { value: 'tel:1' } });
    expect((screen.getByLabelText('Designated speaking Agent') as HTMLSelectElement).value).toBe('ada');
    expect(attach.disabled).toBe(false);
    fireEvent.click(attach);
    await settle();
    expect(calls('create_room_session')[0]).toMatchObject({ provider: 'zoom', mode: 'participant', joinUri: 'https://zoom.us/j/1', dialInUri: 'tel:1', designatedAgentId: 'ada' });
  });

  it('keeps the form open and shows a failed attach', async () => {
    fake.answer('get_room_session_capabilities', () => ALL_ON);
    fake.answer('create_room_session', () => {
      throw 'create room session returned 422 Unprocessable Entity';
    });
    show();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Join meeting' }));
    fireEvent.change(screen.getByLabelText('Meeting link'), { target: { value: 'https://zoom.us/j/1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Attach meeting' }));
    await settle();
    expect(errorLine()).toBe('create room session returned 422 Unprocessable Entity');
    expect(within(screen.getByRole('dialog')).getByRole('alert').querySelector('p')?.textContent).toBe('That didn’t work. Try again in a moment.');
    expect(within(screen.getByRole('dialog')).getByTestId('failure-details').textContent).toContain('create room session returned 422 Unprocessable Entity');
  });
});

describe('meeting strip', () => {
  const session = { id: 's1', state: 'live', provider: 'microsoft_teams', transcript_mode: 'verbatim', recording_mode: 'off', designated_agent_id: 'ada', consent_state: 'required' };

  it('shows the active session, confirms consent with a fresh id and lists again', async () => {
    fake.answer('list_room_sessions', () => ({ sessions: [session, { id: 's0', state: 'ended' }] }));
    show({ captions: [{ sessionId: 's1', participantId: 'p', display: 'Guest', text: 'Hello there', revision: 1 }] });
    await settle();
    const strip = screen.getByRole('region', { name: 'Meeting' });
    expect(within(strip).getByText('Live')).toBeTruthy();
    expect(within(strip).getByText('microsoft teams')).toBeTruthy();
    expect(within(strip).getByText('Word-for-word notes · audio not kept')).toBeTruthy();
    expect(within(strip).getByText('ada is speaking for you')).toBeTruthy();
    expect(within(strip).getByText('Hello there')).toBeTruthy();
    fireEvent.click(within(strip).getByRole('button', { name: 'Hide live transcript' }));
    expect(within(strip).queryByText('Hello there')).toBeNull();
    const listed = calls('list_room_sessions').length;
    fireEvent.click(within(strip).getByRole('button', { name: 'Confirm consent' }));
    await settle();
    const [approve] = calls('approve_room_session_capture');
    expect(approve).toMatchObject({ roomId: 'r1', sessionId: 's1' });
    expect(String(approve!.eventUid)).toMatch(/^ui-[0-9a-f-]{36}$/);
    expect(calls('list_room_sessions').length).toBe(listed + 1);
  });

  it('cannot leave a session that is already leaving', async () => {
    fake.answer('list_room_sessions', () => ({ sessions: [{ ...session, state: 'ending', consent_state: 'granted' }] }));
    show();
    await settle();
    const strip = screen.getByRole('region', { name: 'Meeting' });
    expect(within(strip).getByText('Leaving')).toBeTruthy();
    expect(within(strip).queryByText('Confirm consent')).toBeNull();
    expect((within(strip).getByRole('button', { name: 'Leave' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('contract band', () => {
  const contract = {
    mode: 'lead_review',
    state: 'active',
    phase: 'review',
    version: 4,
    obligations: [{ id: 'o1', phase: 'review', kind: 'sign_off', state: 'blocked', assignee_id: 'ada', blocked_reason: 'No evidence' }],
  };

  it('asks before waiving; declining sends nothing', async () => {
    let agree = false;
    fake.answer('update_room_obligation', () => ({ contract: { ...contract, obligations: [] } }));
    const { spies } = show({ contract, confirm: () => agree });
    expect(screen.getByText('ada: No evidence')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Waive' }));
    expect(spies.confirm).toHaveBeenCalledWith(expect.objectContaining({ message: 'Waive this required Room step?', action: 'Waive' }));
    await settle();
    expect(calls('update_room_obligation')).toEqual([]);
    agree = true;
    fireEvent.click(screen.getByRole('button', { name: 'Waive' }));
    await settle();
    expect(calls('update_room_obligation')).toEqual([{ roomId: 'r1', obligationId: 'o1', action: 'waive', expectedVersion: 4, reason: 'Waived by the Room controller', assigneeId: '' }]);
    expect(spies.reloadScene).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('ada: No evidence')).toBeNull();
  });

  it('shows a failed retry in the band, not the error line', async () => {
    fake.answer('update_room_obligation', () => {
      throw 'update Room obligation returned 409 Conflict';
    });
    const { spies } = show({ contract });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect((screen.getByRole('button', { name: 'Retry' }) as HTMLButtonElement).disabled).toBe(true);
    await settle();
    expect(calls('update_room_obligation')[0]).toMatchObject({ action: 'retry', reason: '', expectedVersion: 4 });
    expect(screen.getByRole('region', { name: 'Room contract' }).textContent).toContain('update Room obligation returned 409 Conflict');
    expect(errorLine()).toBe('');
    expect(spies.reloadScene).not.toHaveBeenCalled();
  });
});
