import { describe, expect, it } from 'vitest';

import { newTurn } from '../roomLive';
import { activeQuery, insertMention, mentionCandidates, mentionRole, type RoomMember } from './mentions';

const agent = (id: string, display: string): RoomMember => ({ id, kind: 'agent', display });
const person = (id: string, display: string): RoomMember => ({ id, kind: 'human', display });

describe('the mention being written', () => {
  it.each<[string, number | undefined, { start: number; query: string } | null]>([
    ['@', undefined, { start: 0, query: '' }],
    ['hi @ad', undefined, { start: 3, query: 'ad' }],
    ['hi @ad and more', 6, { start: 3, query: 'ad' }],
    ['mail@ad', undefined, null],
    ['hi @ad ', undefined, null],
    ['hi @@ad', undefined, null],
    [`@${'x'.repeat(40)}`, undefined, { start: 0, query: 'x'.repeat(40) }],
    [`@${'x'.repeat(41)}`, undefined, null],
  ])('%j with the caret at %j', (draft, caret, q) => expect(activeQuery(draft, caret ?? draft.length)).toEqual(q));
});

describe('mention candidates', () => {
  const members = [
    person('me', 'Me Myself'),
    person('p1', 'Zoë Person'),
    agent('a1', 'Ada Lovelace'),
    agent('a2', 'Bea'),
    person('p2', 'Carl'),
    agent('a3', 'Cy'),
    agent('a4', 'Dee'),
    agent('a5', 'Eve'),
    agent('a6', 'Fay'),
    agent('blank', '  '),
  ];

  it('"@" alone lists up to 6 members, agents first, never the user', () => {
    const list = mentionCandidates(members, 'me', '');
    expect(list.map((m) => m.id)).toEqual(['a1', 'a2', 'a3', 'a4', 'a5', 'a6']);
  });

  it.each([
    ['lov', ['a1']],
    ['ZOE', ['p1']],
    ['c', ['a3', 'p2']],
    ['me', []],
  ])('%j matches %j', (q, ids) => expect(mentionCandidates(members, 'me', q).map((m) => m.id)).toEqual(ids));

  it('reads roles for the desktop rows', () => {
    const presence = new Map([['p1', true]]);
    const speaker = newTurn(1, 'a1', 'Ada');
    expect([members[2], members[3], members[1], members[4]].map((m) => mentionRole(m, speaker, presence))).toEqual(['Agent · speaking', 'Agent', 'Person · here', 'Person']);
  });
});

describe('inserting a mention', () => {
  it('replaces the query with the name of two words and a blank, caret at the end', () => {
    const draft = 'hello @Ad';
    expect(insertMention(draft, draft.length, 'Ada   Lovelace')).toEqual({ text: 'hello @Ada Lovelace ', caret: 20 });
  });

  it('swallows the blanks after the caret and keeps the rest', () => {
    expect(insertMention('hi @a   there', 5, 'Ada')).toEqual({ text: 'hi @Ada there', caret: 8 });
  });

  it.each([
    ['word', 4, 'word @Ada ', 10],
    ['word ', 5, 'word @Ada ', 10],
    ['', 0, '@Ada ', 5],
  ])('without a query in %j at %i', (draft, caret, text, at) => expect(insertMention(draft, caret, 'Ada')).toEqual({ text, caret: at }));
});
