import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ENGLISH, activityText, dayHeading, errorText, initLanguage, loadLocaleOverrides, pageLanguage, relativeAge, resetCatalogForTests, t, updateAge } from '.';

const NOW = new Date('2026-03-04T12:00:00Z').getTime();
const secondsAgo = (s: number) => NOW / 1000 - s;

beforeEach(() => {
  resetCatalogForTests();
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('catalogue', () => {
  it('holds 207 keys, each a text or a plural entry with `other`', () => {
    const entries = Object.entries(ENGLISH);
    expect(entries).toHaveLength(207);
    for (const [key, entry] of entries) {
      expect(key).toMatch(/^[a-z]+\.[A-Za-z_]+(\.[A-Za-z_]+)?$/);
      if (typeof entry !== 'string') expect(typeof entry.other).toBe('string');
    }
    expect(Object.isFrozen(ENGLISH)).toBe(true);
  });

  it.each([
    [{ count: 1 }, '1 step'],
    [{ count: 2 }, '2 steps'],
    [{ count: 0 }, '0 steps'],
    [{}, '0 steps'],
    [{ count: 1200 }, '1,200 steps'],
    [{ count: '1' }, '1 step'],
  ])('plural entry with %j', (values, text) => {
    expect(t('activity.steps', values)).toBe(text);
  });

  it('fills placeholders, keeps those without a value and answers an unknown key with itself', () => {
    expect(t('status.rosterLabel', { name: 'Ada', status: 'Free', unread: t('status.unread', { count: 3 }) })).toBe('Ada, Free, 3 unread messages');
    expect(t('banner.parked', {})).toBe('{name} is asleep. Send a message to wake them.');
    expect(t('banner.parked', { name: null })).toBe('{name} is asleep. Send a message to wake them.');
    expect(t('no.such.key', { name: 'x' })).toBe('no.such.key');
  });
});

describe('locale overrides', () => {
  function answering(files: Record<string, unknown>) {
    const fetch = vi.fn(async (url: string, _init?: RequestInit) => {
      const body = files[url];
      if (body === undefined) return new Response('missing', { status: 404 });
      return new Response(JSON.stringify(body), { headers: { 'content-type': 'application/json' } });
    });
    vi.stubGlobal('fetch', fetch);
    return fetch;
  }

  it('stays English for a German browser when both files are missing', async () => {
    const fetch = answering({});
    expect(initLanguage('de-DE')).toBe('de-DE');
    await loadLocaleOverrides(pageLanguage());
    expect(fetch.mock.calls.map(([url, init]) => [url, init?.credentials])).toEqual([
      ['/locales/de-DE.json', 'omit'],
      ['/locales/de.json', 'omit'],
    ]);
    expect(document.documentElement.lang).toBe('de-DE');
    expect(document.documentElement.dir).toBe('ltr');
    expect(t('day.today')).toBe('Today');
  });

  it('keeps only known keys with usable entries from the first file that has any', async () => {
    answering({
      '/locales/de.json': {
        'day.today': 'Heute',
        'activity.steps': { one: '{count} Schritt', other: '{count} Schritte' },
        'status.unread': { one: 'x' },
        'made.up': 'nope',
      },
    });
    initLanguage('de-AT');
    await loadLocaleOverrides();
    expect(t('day.today')).toBe('Heute');
    expect(t('activity.steps', { count: 2 })).toBe('2 Schritte');
    expect(t('status.unread', { count: 1 })).toBe(', 1 unread message');
  });

  it('falls back to "en" for a browser language outside the tag pattern, and never fetches English', async () => {
    const fetch = answering({});
    expect(initLanguage('not a tag')).toBe('en');
    await loadLocaleOverrides();
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('formatting', () => {
  it.each([
    [10, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [7200, '2h ago'],
    [86400 * 3, '3d ago'],
  ])('relative age %i s', (age, text) => {
    expect(relativeAge(secondsAgo(age)).replace(/\s/g, '')).toBe(text.replace(/\s/g, ''));
  });

  it('describes the age of an update', () => {
    expect(updateAge(0)).toBe('Update time unavailable');
    expect(updateAge(Number.NaN)).toBe('Update time unavailable');
    expect(updateAge(secondsAgo(2))).toBe('Updated just now');
    expect(updateAge(secondsAgo(30)).replace(/\s/g, '')).toBe('Updated30sago');
    expect(updateAge(secondsAgo(600)).replace(/\s/g, '')).toBe('Lastupdate10mago');
  });

  it('describes an agent’s activity', () => {
    expect(activityText(true, null)).toBe('Active now');
    expect(activityText(false, secondsAgo(30))).toBe('Active just now');
    expect(activityText(false, secondsAgo(7200))?.replace(/\s/g, '')).toBe('Active2hago');
    expect(activityText(false, undefined)).toBeNull();
  });

  it('heads today and yesterday with words, other days with a date', () => {
    expect(dayHeading(NOW)).toBe('Today');
    expect(dayHeading(NOW - 86_400_000)).toBe('Yesterday');
    expect(dayHeading(new Date('2026-02-20T12:00:00'))).toBe('Friday, Feb 20');
  });

  it('turns failures into sentences', () => {
    expect(errorText({ message: '  stream   closed ', code: 'canceled' })).toEqual({
      sentence: 'This reply was stopped.',
      detail: 'stream closed',
    });
    expect(errorText({ message: 'boom', code: 'unknown_code' })).toEqual({ sentence: 'boom' });
    expect(errorText({ message: ' ' })).toEqual({ sentence: 'Something went wrong. Try again.' });
  });
});
