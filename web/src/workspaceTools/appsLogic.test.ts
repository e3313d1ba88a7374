import { describe, expect, it } from 'vitest';

import { cleanAppCards, deleteReason, failureStatus, normaliseExpiry, openErrorMessage, parseAppList, remintScheduled, remintStep } from './appsLogic';

describe('app token expiry', () => {
  it.each([
    [1_800_000_000, 1_800_000_000_000],
    [1_800_000_000_000, 1_800_000_000_000],
    ['1800000000', 1_800_000_000_000],
    [' 1800000000000 ', 1_800_000_000_000],
    ['2027-01-15T08:00:00Z', Date.parse('2027-01-15T08:00:00Z')],
    [0, null],
    [-5, null],
    [Infinity, null],
    ['', null],
    ['soon', null],
    [null, null],
    [undefined, null],
  ])('%j → %j', (v, want) => expect(normaliseExpiry(v)).toBe(want));
});

describe('the re-mint schedule', () => {
  // A token that lives 100 s: banner at once with 2 minutes, then 1 minute,
  // and the check at 75 s (25 s left) mints again.
  it('renews between 30 and 15 s before expiry', () => {
    const minted = 1_000_000;
    const expires = minted + 100_000;
    expect(remintScheduled(minted, expires)).toBe(true);
    const steps = [0, 15, 30, 45, 60, 75].map((s) => remintStep(expires, minted + s * 1000));
    expect(steps).toEqual([
      { kind: 'banner', minutes: 2 },
      { kind: 'banner', minutes: 1 },
      { kind: 'banner', minutes: 1 },
      { kind: 'banner', minutes: 1 },
      { kind: 'banner', minutes: 1 },
      { kind: 'remint' },
    ]);
  });

  it('never renews a token with less than 90 s to live, nor one without expiry', () => {
    expect(remintScheduled(0, 80_000)).toBe(false);
    expect(remintScheduled(0, 89_999)).toBe(false);
    expect(remintScheduled(0, 90_000)).toBe(true);
    expect(remintScheduled(0, null)).toBe(false);
  });

  it('shows no banner more than five minutes ahead', () => {
    expect(remintStep(1_000_000, 1_000_000 - 300_001)).toEqual({ kind: 'none' });
    expect(remintStep(1_000_000, 1_000_000 - 300_000)).toEqual({ kind: 'banner', minutes: 5 });
  });

  // Seconds and milliseconds from the agent give one schedule.
  it('schedules the same for an expiry in seconds and in milliseconds', () => {
    const minted = 1_799_999_000_000;
    for (const raw of [1_800_000_000, 1_800_000_000_000]) {
      const exp = normaliseExpiry(raw)!;
      expect(remintScheduled(minted, exp)).toBe(true);
      expect(remintStep(exp, minted)).toEqual({ kind: 'none' });
      expect(remintStep(exp, exp - 29_000)).toEqual({ kind: 'remint' });
    }
  });
});

describe('failure texts', () => {
  it.each([
    ['GET https://a/apps: HTTP 401 Unauthorized: x', 401],
    ['app token: HTTP 502 Bad Gateway', 502],
    ['HTTPS 404', null],
    ['XHTTP 404 x', null],
    ['HTTP 4041', null],
    ['connection refused', null],
  ])('%s → %j', (text, want) => expect(failureStatus(text)).toBe(want));

  it.each([
    [502, 'This app is offline because its Agent isn’t running.', true],
    [null, 'This app is offline because its Agent isn’t running.', true],
    [500, 'This app couldn’t open. Try again in a moment.', false],
    [404, 'This app or its Agent no longer exists.', false],
  ])('open %j', (status, message, offline) => expect(openErrorMessage(status, 'chat')).toEqual({ message, offline }));

  it('403 depends on where the app was opened from', () => {
    expect(openErrorMessage(403, 'room').message).toBe('Only people in this Agent’s workspace who can use it can open this app.');
    expect(openErrorMessage(403, 'chat').message).toBe('You don’t have access to this app.');
  });

  it('delete 404', () => expect(deleteReason(404)).toBe('This app or its Agent no longer exists.'));
});

describe('the app list and cards', () => {
  it('keeps valid slugs and reads disabled only as true', () => {
    expect(parseAppList('{"apps":[{"slug":"ok"},{"slug":"Bad"}],"disabled":"true"}')).toEqual({ apps: [{ slug: 'ok' }], disabled: false });
    expect(parseAppList('{"apps":null,"disabled":true}')).toEqual({ apps: [], disabled: true });
    expect(() => parseAppList('{"apps":{}}')).toThrow();
    expect(() => parseAppList('<html>')).toThrow();
  });

  it('keeps the last card per agent and slug', () => {
    expect(cleanAppCards([{ slug: 'a', title: ' first ', agent: 'Scout' }, { slug: 'B' }, { slug: 'b', title: 7 }, { slug: 'a', title: 'second', agent: 'scout' }])).toEqual([
      { slug: 'b', title: '' },
      { slug: 'a', title: 'second', agent: 'scout' },
    ]);
  });
});
