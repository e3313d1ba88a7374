import { describe, expect, it } from 'vitest';
import { mergeReachOuts, reachOutMessage, ReachOutBuffer, REACH_OUT_LIMIT } from './reachouts';
import type { ChatMessage } from '../model/conversation';

const m = (text: string, ts?: number, id?: string): ChatMessage => ({ role: 'agent', text, ts: ts as number, ...(id ? { id } : {}) });

describe('reach-out merge', () => {
  it.each<[string, ChatMessage[], ChatMessage[], string[]]>([
    ['after the last message not later', [m('a', 10), m('c', 30)], [m('b', 20, 'r1')], ['a', 'b', 'c']],
    ['an equal time goes after', [m('a', 10), m('c', 30)], [m('b', 30, 'r1')], ['a', 'c', 'b']],
    ['before the first timed one when all are later', [m('x'), m('c', 30)], [m('b', 5, 'r1')], ['x', 'b', 'c']],
    ['at the end when nothing is timed', [m('x')], [m('b', 5, 'r1')], ['x', 'b']],
    ['without a time at the end', [m('a', 10)], [m('b', undefined, 'r1')], ['a', 'b']],
    ['an id already present is skipped', [m('a', 10, 'r1')], [m('b', 20, 'r1')], ['a']],
  ])('%s', (_name, list, added, texts) => {
    expect(mergeReachOuts(list, added).map((x) => x.text)).toEqual(texts);
  });

  it('leaves the list itself when nothing is added', () => {
    const list = [m('a', 10, 'r1')];
    expect(mergeReachOuts(list, [m('b', 20, 'r1')])).toBe(list);
  });

  it('builds the message with the prefixed id', () => {
    expect(reachOutMessage('42', 'hi', 7)).toEqual({ role: 'agent', text: 'hi', ts: 7, id: 'reachout-42' });
    expect(reachOutMessage(null, 'hi', 7).id).toBeUndefined();
  });
});

describe('reach-out buffer', () => {
  it('refuses a seen id, keeps 20 per agent and forgets the id of one pushed out', () => {
    const b = new ReachOutBuffer();
    for (let i = 0; i <= REACH_OUT_LIMIT; i++) b.add('ada', String(i), reachOutMessage(String(i), `m${i}`, i));
    b.add('ada', '5', reachOutMessage('5', 'again', 5));
    b.add('ada', '0', reachOutMessage('0', 'back', 0));
    const taken = b.take('ada');
    expect(taken.length).toBe(REACH_OUT_LIMIT);
    expect(taken[taken.length - 1].text).toBe('back');
    expect(taken.some((x) => x.text === 'again')).toBe(false);
    expect(b.take('ada')).toEqual([]);
  });

  it('never refuses a message without an id', () => {
    const b = new ReachOutBuffer();
    b.add('ada', null, m('a', 1));
    b.add('ada', '', m('b', 2));
    expect(b.take('ada').length).toBe(2);
  });
});
