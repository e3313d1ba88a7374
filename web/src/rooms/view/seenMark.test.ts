import { afterEach, describe, expect, it, vi } from 'vitest';

import { raiseSeenMark, readRoomMode, readSeenMark, writeRoomMode } from './seenMark';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('seen mark', () => {
  it.each([
    ['42', 42],
    ['0', null],
    ['-3', null],
    ['abc', null],
    ['Infinity', null],
    ['', null],
  ])('a stored %j reads as %j', (raw, mark) => {
    localStorage.setItem('a2a.room-seen.r1', raw);
    expect(readSeenMark('r1')).toBe(mark);
  });

  it('is only ever raised', () => {
    raiseSeenMark('r1', 10);
    raiseSeenMark('r1', 7);
    expect(localStorage.getItem('a2a.room-seen.r1')).toBe('10');
    raiseSeenMark('r1', 12);
    expect(readSeenMark('r1')).toBe(12);
    expect(readSeenMark('r2')).toBeNull();
  });

  it('unreadable or full storage counts as no mark and drops the write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(readSeenMark('r1')).toBeNull();
    expect(() => raiseSeenMark('r1', 5)).not.toThrow();
    expect(readRoomMode()).toBe('timeline');
    expect(() => writeRoomMode('field')).not.toThrow();
  });
});

describe('room mode', () => {
  it.each([
    ['field', 'field'],
    ['timeline', 'timeline'],
    ['FIELD', 'timeline'],
    [null, 'timeline'],
  ])('stored %j opens %s', (raw, mode) => {
    if (raw !== null) localStorage.setItem('a2a.room-view', raw);
    expect(readRoomMode()).toBe(mode);
  });

  it('is written for every room', () => {
    writeRoomMode('field');
    expect(localStorage.getItem('a2a.room-view')).toBe('field');
  });
});
