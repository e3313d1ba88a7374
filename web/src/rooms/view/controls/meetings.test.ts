import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  activeSessions,
  attachRefusal,
  canAttach,
  consentEventUid,
  createSessionArgs,
  emptyMeetingForm,
  liveSessionOf,
  missingAddress,
  needsDialIn,
  needsLink,
  presetMeetingForm,
  readCapabilities,
  roleAllowed,
  sessionName,
  sessionNotes,
  sessionStateLabel,
  type MeetingFormState,
} from './meetings';

const caps = readCapabilities({
  meeting_sessions: {
    enabled: true,
    providers: {
      zoom: { enabled: true, send_capable: true },
      sip: { enabled: true, send_capable: true },
      google_meet: { enabled: true, send_capable: false },
      slack_huddle: { enabled: false },
    },
    modes: { scribe: true, copilot: 1, participant: true, delegate: false },
  },
});
const form = (over: Partial<MeetingFormState>): MeetingFormState => ({ ...emptyMeetingForm(), ...over });

describe('sessions', () => {
  it.each([
    ['live', 'Live'],
    ['joining', 'Joining'],
    ['awaiting_consent', 'Waiting for consent'],
    ['scheduled', 'Scheduled'],
    ['ending', 'Leaving'],
    ['ended', 'Ended'],
    ['failed', 'Couldn’t join'],
    ['cancelled', 'Cancelled'],
    ['warming_up', 'warming_up'],
  ])('state %s reads %s', (state, label) => {
    expect(sessionStateLabel(state)).toBe(label);
  });

  it('keeps sessions that have not finished, and finds the first live one', () => {
    const list = [
      { id: 1, state: 'ended' },
      { id: 2, state: 'joining' },
      { id: 3, state: 'failed' },
      { id: 4, state: 'live' },
      { id: 5, state: 'live' },
      { id: 6, state: 'cancelled' },
    ];
    expect(activeSessions(list).map((s) => s.id)).toEqual([2, 4, 5]);
    expect(liveSessionOf(list)?.id).toBe(4);
    expect(liveSessionOf([{ state: 'ended' }])).toBeNull();
  });

  it.each([
    [{ title: 'Standup', provider: 'zoom', transcript_mode: 'verbatim', recording_mode: 'off' }, 'Standup', 'Word-for-word notes · audio not kept'],
    [{ provider: 'google_meet', transcript_mode: 'summary', recording_mode: 'kept' }, 'google meet', 'Summarized notes · audio kept'],
    [{ title: 'weekly_sync' }, 'weekly sync', 'Summarized notes · audio kept'],
  ])('names and notes of %j', (s, name, notes) => {
    expect(sessionName(s)).toBe(name);
    expect(sessionNotes(s)).toBe(notes);
  });
});

describe('capabilities', () => {
  it.each([[null], [{}], [{ meeting_sessions: 'on' }], [[]]])('none in %j', (answer) => {
    expect(readCapabilities(answer)).toBeNull();
  });

  it.each([
    ['zoom', 'scribe', true],
    ['zoom', 'copilot', true],
    ['zoom', 'participant', true],
    ['zoom', 'delegate', false],
    ['google_meet', 'scribe', true],
    ['google_meet', 'participant', false],
    ['browser', 'participant', false],
  ])('%s allows %s: %s', (provider, role, allowed) => {
    expect(roleAllowed(caps, provider, role)).toBe(allowed);
  });

  it('allows nothing without capabilities', () => {
    expect(roleAllowed(null, 'zoom', 'scribe')).toBe(false);
  });
});

describe('meeting form', () => {
  it.each([
    ['zoom scribe', form({}), true, false],
    ['Phone / SIP', form({ provider: 'sip' }), false, true],
    ['zoom participant', form({ role: 'participant' }), true, true],
    ['zoom delegate', form({ role: 'delegate' }), true, true],
  ])('%s needs link %s and dial-in %s', (_name, f, link, dialIn) => {
    expect([needsLink(f), needsDialIn(f)]).toEqual([link, dialIn]);
  });

  it.each([
    ['a blank link', form({ link: '  ' }), true],
    ['a link', form({ link: 'https://zoom.us/j/1' }), false],
    ['SIP with only a link', form({ provider: 'sip', link: 'x' }), true],
    ['SIP with a dial-in', form({ provider: 'sip', dialIn: 'tel:1' }), false],
    ['a participant with only a link', form({ role: 'participant', link: 'x' }), true],
    ['a participant with both', form({ role: 'participant', link: 'x', dialIn: 'tel:1' }), false],
  ])('%s: missing %s', (_name, f, missing) => {
    expect(missingAddress(f)).toBe(missing);
  });

  const ready = form({ link: 'x', dialIn: 'tel:1', agentId: 'ada' });
  it.each([
    ['ready', ready, false, true],
    ['busy', ready, true, false],
    ['blank link', { ...ready, link: '' }, false, false],
    ['disabled provider', { ...ready, provider: 'slack_huddle' }, false, false],
    ['role not offered', { ...ready, role: 'delegate' }, false, false],
    ['participant without an agent', { ...ready, role: 'participant', agentId: '' }, false, false],
    ['participant with an agent', { ...ready, role: 'participant' }, false, true],
  ])('attach %s', (_name, f, busy, enabled) => {
    expect(canAttach(f, caps, busy)).toBe(enabled);
  });

  it.each([
    ['no capabilities', ready, null, 'That meeting platform is not enabled in this Customer Cell.'],
    ['meetings off', ready, { ...caps!, enabled: false }, 'That meeting platform is not enabled in this Customer Cell.'],
    ['provider off', { ...ready, provider: 'slack_huddle' }, caps, 'That meeting platform is not enabled in this Customer Cell.'],
    ['mode off', { ...ready, role: 'delegate' }, caps, 'That Agent role is not available for the selected meeting platform.'],
    ['cannot speak there', { ...ready, provider: 'google_meet', role: 'participant' }, caps, 'That Agent role is not available for the selected meeting platform.'],
    ['no speaker', { ...ready, role: 'participant', agentId: '' }, caps, 'Choose which Room Agent may participate in the meeting.'],
    ['fine', ready, caps, null],
  ])('refusal: %s', (_name, f, c, text) => {
    expect(attachRefusal(f, c)).toBe(text);
  });

  it('trims the texts and names a speaker only for speaking roles', () => {
    const f = form({ label: ' Review ', link: ' https://zoom.us/j/1 ', dialIn: ' tel:2 ', agentId: 'ada' });
    expect(createSessionArgs('r', f)).toEqual({
      roomId: 'r',
      provider: 'zoom',
      mode: 'scribe',
      title: 'Review',
      joinUri: 'https://zoom.us/j/1',
      dialInUri: 'tel:2',
      designatedAgentId: null,
    });
    expect(createSessionArgs('r', { ...f, role: 'delegate' }).designatedAgentId).toBe('ada');
  });

  it('presets the first agent and the first enabled platform', () => {
    const offGoogle = readCapabilities({ meeting_sessions: { enabled: true, providers: { google_meet: { enabled: true } } } });
    expect(presetMeetingForm(form({}), offGoogle, ['ada', 'bob'])).toMatchObject({ provider: 'google_meet', agentId: 'ada' });
    expect(presetMeetingForm(form({ provider: 'sip', agentId: 'bob' }), null, ['ada'])).toMatchObject({ provider: 'sip', agentId: 'bob' });
  });
});

describe('consent event id', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('is "ui-" and a fresh UUID', () => {
    const a = consentEventUid();
    expect(a).toMatch(/^ui-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(consentEventUid()).not.toBe(a);
  });

  it('falls back to the time and a random fraction', () => {
    vi.stubGlobal('crypto', {});
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    expect(consentEventUid()).toMatch(/^ui-1234-0\.\d+$/);
    vi.restoreAllMocks();
  });
});
