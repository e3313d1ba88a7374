import { describe, expect, it } from 'vitest';

import { capabilityList, errorSentence, hoursValue, placementText, roleText, workingHours } from './sheetModel';

const entry = (effective: unknown, agent?: unknown) => ({ effective, layers: agent === undefined ? {} : { agent } });

describe('the settings sheet model', () => {
  it('reads working hours with their defaults and the agent’s own values', () => {
    const hours = workingHours({ settings: { 'temporal_profile.mode': entry('custom') } })!;
    expect(hoursValue(hours)).toBe('Custom hours · quiet 23:00–07:00');
    expect(hours.own.mode).toBeNull();
    const odd = workingHours({ settings: { 'temporal_profile.mode': entry('weird', 'robot'), 'temporal_profile.night_start_hour': entry(5.5) } })!;
    expect(odd.mode).toBe('human');
    expect(odd.start).toBe(23);
    expect(odd.own.mode).toBe('robot');
    expect(workingHours({ settings: {} })).toBeNull();
    expect(workingHours({})).toBeNull();
  });

  it('names placements and cuts the role to its first sentence', () => {
    expect(['gke', 'mac', 'linux', 'parked', '', undefined, 'x'].map(placementText)).toEqual([
      'A Corvane computer in the cloud',
      'A Mac',
      'A Linux computer',
      'No computer yet',
      'No computer yet',
      'No computer yet',
      'Its own computer',
    ]);
    expect(roleText({ summary: '  Keeps   the books.  Also taxes. ' })).toBe('Keeps the books.');
    expect(roleText({ summary: 'x'.repeat(100) })).toBe(`${'x'.repeat(79)}…`);
    expect(roleText({ summary: '   ' })).toBeNull();
  });

  it('keeps the first of two capabilities with one id and sorts by state, then label', () => {
    const list = capabilityList(
      JSON.stringify({
        capability_statuses: [
          { id: 'slack', label: 'Slack', primary_state: 'finish_setup' },
          { id: 'web', label: 'Web', effective: true },
          { id: 'slack', label: 'Slack again', effective: true },
          { label: 'no id' },
          { id: 'email', primary_state: 'off' },
          { id: 'art', label: ' Art ', primary_state: 'ready', detail: ' d ' },
        ],
      }),
    );
    expect(list.map((c) => [c.id, c.label, c.state, c.risk])).toEqual([
      ['art', 'Art', 'on', 'quick'],
      ['web', 'Web', 'on', 'quick'],
      ['slack', 'Slack', 'setup', 'acts'],
      ['email', 'email', 'off', 'acts'],
    ]);
    expect(capabilityList('not json')).toEqual([]);
  });

  it.each([
    ['session_expired', 'rename', 'Your sign-in expired. Sign in again to change this.'],
    ['not_allowed', 'hours', "You can't change this for Ada. An owner or admin can."],
    ['name_taken', 'rename', 'Another Agent in your workspace already has that name.'],
    ['invalid', 'rename', 'Names need 1 to 64 characters.'],
    ['invalid', 'hours', "That setting wasn't accepted."],
    ['conflict', 'wake', 'Ada is still settling in; try again in a minute.'],
    ['conflict', 'rest', "Ada can't rest right now. An Agent that's always on or in the middle of work keeps running."],
    ['conflict', 'rename', 'Something changed in the meantime. Try again.'],
    ['unavailable', 'read', "Couldn't load these settings. Check your connection."],
    ['unavailable', 'wake', "Couldn't reach Corvane. Nothing was changed."],
  ] as const)('%s on %s', (code, action, sentence) => {
    expect(errorSentence(code, 'Ada', action)).toBe(sentence);
  });
});
