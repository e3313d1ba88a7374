import { describe, expect, it } from 'vitest';

import { newTurn, type TurnNotice } from '../roomLive';
import {
  catchupBullets,
  dayDivider,
  dividerText,
  highestId,
  isMine,
  mergeMessages,
  messageKey,
  noticeText,
  numericId,
  speakerKind,
  startedAtMs,
  statusLine,
  unreadOf,
  type RoomMsg,
  type StatusInput,
} from './timeline';

const doc = (version: number) => ({ live_transcript: { version, segments: [{ id: 's1', speaker: 'Ada', text: `v${version}` }] } });

describe('message ids', () => {
  it.each<[unknown, number | null]>([
    [7, 7],
    [0, 0],
    ['0042', 42],
    ['123456789012345', 123456789012345],
    ['1234567890123456', null],
    ['12a', null],
    ['', null],
    [1.5, null],
    [-1, null],
    [Number.MAX_SAFE_INTEGER + 1, null],
    [null, null],
  ])('%j has the numeric id %j', (id, expected) => expect(numericId({ id })).toBe(expected));

  it('keys by id, else by second and text', () => {
    expect(messageKey({ id: 5, ts: 1, text: 'a' })).toBe('id:5');
    expect(messageKey({ ts: 10, text: 'hi' })).toBe('k:10:hi');
  });

  it('the highest numeric id ignores ids that are not numbers', () => {
    expect(highestId([{ id: 3 }, { id: '0010' }, { id: '99x' }, { id: 2.5 }])).toBe(10);
    expect(highestId([{ ts: 1 }])).toBeNull();
  });
});

describe('merging messages', () => {
  const a: RoomMsg = { id: 1, ts: 100, text: 'one' };
  const b: RoomMsg = { id: 2, ts: 101, text: 'two' };

  it('gives back the very same list when nothing is new', () => {
    const list = mergeMessages([], [b, a]);
    expect(list.map((m) => m.id)).toEqual([1, 2]);
    expect(mergeMessages(list, [{ ...a }, { ...b }])).toBe(list);
    expect(mergeMessages(list, [])).toBe(list);
    expect(mergeMessages(list, undefined)).toBe(list);
  });

  it('a message without id at the same second with the same text is not repeated', () => {
    const list = mergeMessages([], [{ ts: 50, text: 'hello' }]);
    expect(mergeMessages(list, [{ ts: 50, text: 'hello' }])).toBe(list);
    expect(mergeMessages(list, [{ ts: 51, text: 'hello' }])).toHaveLength(2);
  });

  it.each([
    [3, 'v3', true],
    [2, 'v2', false],
    [1, 'v2', false],
  ])('a transcript message again at version %i holds %s (replaced: %s)', (version, held, replaced) => {
    const list = mergeMessages([], [{ id: 9, ts: 1, meta: doc(2) }]);
    const next = mergeMessages(list, [{ id: 9, ts: 1, meta: doc(version) }]);
    expect(next === list).toBe(!replaced);
    expect((next[0].meta as ReturnType<typeof doc>).live_transcript.segments[0].text).toBe(held);
  });

  it('orders by id, else by time', () => {
    const list = mergeMessages(
      [],
      [
        { id: '10', ts: 1 },
        { id: 3, ts: 9 },
        { ts: 5, text: 'x' },
      ],
    );
    expect(list.map((m) => m.id ?? m.ts)).toEqual([3, 5, '10']);
  });
});

describe('speakers', () => {
  it.each<[RoomMsg, string]>([
    [{ meta: { speaker_kind: 'bot' }, role: 'user' }, 'bot'],
    [{ from_id: 'system', role: 'user' }, 'system'],
    [{ role: 'user' }, 'human'],
    [{ role: 'agent' }, 'agent'],
  ])('%j is spoken by a %s', (m, kind) => expect(speakerKind(m)).toBe(kind));

  it.each<[RoomMsg, string, boolean]>([
    [{ role: 'user', from_id: 'me' }, 'me', true],
    [{ role: 'user', from_id: 'bob' }, 'me', false],
    [{ role: 'user', from_agent: 'You' }, '', true],
    [{ role: 'user', from_agent: '' }, '', true],
    [{ role: 'user', from_agent: 'Bob' }, '', false],
    [{ role: 'agent', from_id: 'me' }, 'me', false],
  ])('%j with self %j is mine: %s', (m, self, mine) => expect(isMine(m, self)).toBe(mine));
});

describe('unread', () => {
  const list: RoomMsg[] = [
    { id: 100, role: 'user', from_id: 'bob' },
    { id: 101, role: 'user', from_id: 'me' },
    { id: 102, role: 'agent', from_id: 'a' },
    { id: 103, role: 'user', from_id: 'bob' },
    { id: 104, from_id: 'system' },
    { id: 'x9', role: 'agent' },
    { id: 104.5, role: 'agent' },
  ];

  it('counts others after the mark at opening, from the first of them', () => {
    expect(unreadOf(list, 100, 'me')).toEqual({ firstKey: 'id:102', count: 2 });
    expect(dividerText(2)).toBe('2 new since you left');
    expect(dividerText(1)).toBe('1 new since you left');
  });

  it('a room without a mark has nothing unread', () => {
    expect(unreadOf(list, null, 'me')).toEqual({ firstKey: null, count: 0 });
  });
});

describe('catch-up bullets', () => {
  it.each<[unknown, string[] | null]>([
    [{ bullets: ['a', ' b '] }, ['a', 'b']],
    [{ summary: { bullets: [{ text: 'from summary' }] } }, ['from summary']],
    [{ catchup: { bullets: ['from catchup'] } }, ['from catchup']],
    [{ bullets: 'nope', summary: { bullets: ['second'] } }, ['second']],
    [{ bullets: ['', '  ', 5, { text: 7 }, null] }, null],
    [{ bullets: [] }, null],
    [[{ bullets: ['in an array'] }], null],
    [{ summary: [['x']] }, null],
    [null, null],
    ['text', null],
  ])('%j gives %j', (answer, bullets) => expect(catchupBullets(answer)).toEqual(bullets));

  it('keeps at most 5 bullets of at most 280 characters', () => {
    const out = catchupBullets({ bullets: ['x'.repeat(300), '2', '3', '4', '5', '6'] })!;
    expect(out).toHaveLength(5);
    expect(out[0]).toHaveLength(280);
    expect(out[4]).toBe('5');
  });
});

describe('days', () => {
  it('puts a day before the first message and where the day changes', () => {
    const midnight = new Date(2024, 4, 2).getTime() / 1000;
    const list = [{ ts: midnight - 60 }, { ts: midnight - 30 }, { ts: midnight + 60 }];
    expect(list.map((_, i) => dayDivider(list, i) !== null)).toEqual([true, false, true]);
    expect(dayDivider([{ ts: Date.now() / 1000 }], 0)).toBe('Today');
  });
});

describe('notices', () => {
  const notice = (reason: string): TurnNotice => ({ key: '1:a', turnSeq: 1, speakerId: 'a', speakerDisplay: 'Ada', reason });
  it.each([
    ['over_budget', 'Ada draft not posted. blocked by the Room’s spend limit. See Decisions for the durable audit.'],
    ['agent_canceled', 'Ada draft not posted. the reply was stopped. See Decisions for the durable audit.'],
    ['some_new_code', 'Ada draft not posted. some new code. See Decisions for the durable audit.'],
  ])('%s reads %j', (reason, text) => expect(noticeText(notice(reason))).toBe(text));
});

describe('status line', () => {
  const now = Date.UTC(2024, 0, 1, 12, 0, 0);
  const base: StatusInput = { speaker: null, liveSession: null, typing: new Map(), presence: new Map(), room: { members: [{}, {}] }, now };

  it.each<[string, Partial<StatusInput>, string, string]>([
    ['the speaker beats a live meeting', { speaker: newTurn(1, 'a', 'Ada'), liveSession: { started_at: now / 1000 - 600 } }, 'Ada is speaking', 'working'],
    ['a meeting gives its minutes, rounded', { liveSession: { started_at: now / 1000 - 150 }, typing: new Map([['b', 'Bo']]) }, 'Meeting in progress · 3 min', 'working'],
    ['a meeting that starts later reads 0 min', { liveSession: { started_at: now / 1000 + 120 } }, 'Meeting in progress · 0 min', 'working'],
    ['a meeting without a start', { liveSession: {} }, 'Meeting in progress', 'working'],
    ['typing', { typing: new Map([['b', 'Bo']]) }, 'Bo is typing', 'working'],
    ['paused', { room: { paused: true, archived: true } }, 'Paused · Agents won’t reply until you resume', 'asleep'],
    ['archived', { room: { archived: true, status: 'closed' } }, 'Archived', 'asleep'],
    ['closed', { room: { status: 'closed' } }, 'Closed', 'asleep'],
    ['the member count', { presence: new Map([['u', true]]) }, '2 members · 1 here', 'idle'],
  ])('%s', (_, patch, text, mood) => expect(statusLine({ ...base, ...patch })).toEqual({ text, mood }));

  it.each<[unknown, number | null]>([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    ['2024-01-01T00:00:00Z', Date.UTC(2024, 0, 1)],
    ['soon', null],
    [0, null],
  ])('started_at %j is %j ms', (v, ms) => expect(startedAtMs(v)).toBe(ms));
});
