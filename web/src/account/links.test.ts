import { beforeEach, describe, expect, it } from 'vitest';

import { LAUNCH_LINK_KEY, LinkIntake, parseLink, type ParsedLink } from './links';

describe('parseLink', () => {
  const name63 = 'a' + 'b'.repeat(62);
  const cases: Array<[string, ParsedLink | null]> = [
    ['quillon://auth?code=cvc_AbC', { kind: 'auth', code: 'cvc_AbC' }],
    ['QUILLON://AUTH?code=cvc_AbC', { kind: 'auth', code: 'cvc_AbC' }],
    ['  Quillon://Auth/?state=x&code=cvc_1#frag  ', { kind: 'auth', code: 'cvc_1' }],
    ['quillon://auth?code=', null],
    ['quillon://auth', null],
    ['quillon://desktop?agent=Ada-1.x_y', { kind: 'desktop', agent: 'Ada-1.x_y' }],
    ['quillon://desktop', null],
    ['quillon://desktop?agent=-ada', null],
    [`quillon://desktop?agent=${name63}`, { kind: 'desktop', agent: name63 }],
    [`quillon://desktop?agent=${name63}c`, null],
    ['quillon://now', { kind: 'navigation', target: 'now' }],
    ['quillon://NEEDS-YOU/', { kind: 'navigation', target: 'needs-you' }],
    ['quillon://rooms?x=1#top', { kind: 'navigation', target: 'rooms' }],
    ['quillon://talk', { kind: 'navigation', target: 'talk' }],
    ['quillon://talk?agent=ada', { kind: 'navigation', target: 'talk', agent: 'ada' }],
    ['quillon://talk?agent=', null],
    ['quillon://watch?agent=bad%20name', null],
    ['quillon://watch?agent=Bob', { kind: 'navigation', target: 'watch', agent: 'Bob' }],
    ['quillon://now/extra', null],
    ['quillon://somewhere', null],
    ['quillon:/now', null],
    ['https://now', null],
    ['/usr/bin/quillon', null],
  ];
  it.each(cases)('%s', (text, expected) => {
    expect(parseLink(text)).toEqual(expected);
  });
});

describe('LinkIntake', () => {
  let now = 1_000_000;
  const clock = () => now;
  beforeEach(() => {
    now = 1_000_000;
    sessionStorage.clear();
  });

  it('takes a repeated text once within 3 seconds and again after', () => {
    const intake = new LinkIntake(clock, sessionStorage);
    const codes: string[] = [];
    expect(intake.take(['quillon://desktop?agent=ada'], false, (c) => codes.push(c))).toBe(true);
    intake.pendingDesktop = null;
    now += 2_999;
    expect(intake.take(['quillon://desktop?agent=ada'], false, () => undefined)).toBe(false);
    now += 1;
    expect(intake.take(['quillon://desktop?agent=ada'], false, () => undefined)).toBe(true);
  });

  it('stops at the first usable link and skips texts that are no links', () => {
    const intake = new LinkIntake(clock, sessionStorage);
    const codes: string[] = [];
    intake.take(['/usr/bin/quillon', 'quillon://auth?code=cvc_x', 'quillon://now'], false, (c) => codes.push(c));
    expect(codes).toEqual(['cvc_x']);
    expect(intake.pendingNavigation).toBeNull();
    intake.take(['quillon://talk?agent=ada', 'quillon://desktop?agent=bob'], false, () => undefined);
    expect(intake.pendingNavigation?.link).toEqual({ kind: 'navigation', target: 'talk', agent: 'ada' });
    expect(intake.pendingDesktop).toBeNull();
    expect(sessionStorage.getItem(LAUNCH_LINK_KEY)).toBe('quillon://talk?agent=ada');
  });

  it('takes only navigation links from the device feed and does not remember them', () => {
    const intake = new LinkIntake(clock, sessionStorage);
    const codes: string[] = [];
    intake.take(['quillon://auth?code=cvc_x', 'quillon://desktop?agent=ada', 'quillon://now'], true, (c) => codes.push(c));
    expect(codes).toEqual([]);
    expect(intake.pendingDesktop).toBeNull();
    expect(intake.pendingNavigation).toMatchObject({ fromDevice: true, link: { target: 'now' } });
    expect(sessionStorage.getItem(LAUNCH_LINK_KEY)).toBeNull();
  });

  it('keeps start-up links that are not sign-ins and not the last launch link', () => {
    sessionStorage.setItem(LAUNCH_LINK_KEY, 'quillon://desktop?agent=ada');
    const intake = new LinkIntake(clock, sessionStorage);
    expect(intake.startupBatch(['quillon://desktop?agent=ada', 'quillon://auth?code=cvc_1', 'quillon://rooms', 'quillon://nope'])).toEqual(['quillon://rooms']);
  });

  it('drops pending links older than 120 seconds', () => {
    const intake = new LinkIntake(clock, sessionStorage);
    intake.take(['quillon://now'], false, () => undefined);
    now += 120_000;
    intake.expire();
    expect(intake.pendingNavigation).not.toBeNull();
    now += 1;
    intake.expire();
    expect(intake.pendingNavigation).toBeNull();
  });
});
