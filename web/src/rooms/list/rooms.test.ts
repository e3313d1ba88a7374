import { describe, expect, it } from 'vitest';

import { emptyRecord, newTurn, type RoomLiveRecord } from '../roomLive';
import { activeRooms, badgeCount, defaultNamePreview, roomMenuEntries, roomsOf, roomSummary, roomTitle, rowName, sidebarRooms, statusLine, type RoomEntry } from './rooms';

const agent = (id: string, display?: string) => ({ id, kind: 'agent', display: display ?? id });
const human = (id: string) => ({ id, kind: 'human', display: id });

function speaking(...displays: string[]): RoomLiveRecord {
  const live = new Map(displays.map((d, i) => [`${i}:s${i}`, newTurn(i, `s${i}`, d)]));
  return { ...emptyRecord(), live };
}

describe('room names', () => {
  it.each<[string, RoomEntry, string]>([
    ['titled', { id: 'r', title: 'Launch' }, 'Launch'],
    ['untitled', { id: 'r' }, 'Room'],
    ['blank title', { id: 'r', title: '   ' }, 'Room'],
    ['archived', { id: 'r', title: 'Launch', archived: true }, 'Launch (archived)'],
    ['archived by time only', { id: 'r', title: 'Launch', archived_at: 1700000000 }, 'Launch (archived)'],
    ['unarchived keeps no mark', { id: 'r', title: 'Launch', archived: false, archived_at: null }, 'Launch'],
    ['closed', { id: 'r', title: 'Launch', status: 'closed' }, 'Launch (closed)'],
    ['archived and closed reads archived', { id: 'r', archived: true, status: 'closed' }, 'Room (archived)'],
  ])('%s', (_name, room, expected) => {
    expect(rowName(room)).toBe(expected);
  });

  it('an untitled room is "Room" in its tooltip and its command-menu entry', () => {
    const room = { id: 'r1', title: '' };
    expect(roomTitle(room)).toBe('Room');
    expect(roomMenuEntries([room])).toEqual([{ id: 'room:r1', roomId: 'r1', label: 'Open Room', hint: 'Rooms' }]);
  });
});

describe('status line', () => {
  const room = { id: 'r', members: [agent('ada', 'Ada'), human('me'), agent('bo', 'Bo')] };
  it.each<[string, RoomEntry, RoomLiveRecord | undefined, boolean, string]>([
    ['first live turn speaks', room, speaking('Ada', 'Bo'), true, 'Ada is speaking'],
    ['a record without a live turn', room, emptyRecord(), true, 'Ada, Bo'],
    ['hosted room', { ...room, external: true, host_org: 'Acme' }, undefined, true, 'Hosted by Acme'],
    ['hosted room without its host', { ...room, external: true }, undefined, true, 'Hosted by another organization'],
    ['hosted case left out', { ...room, external: true }, undefined, false, 'Ada, Bo'],
    ['speaking beats hosted', { ...room, external: true }, speaking('Cy'), true, 'Cy is speaking'],
    ['only humans', { id: 'r', members: [human('me')] }, undefined, true, 'No Agents yet'],
    ['no members', { id: 'r' }, undefined, true, 'No Agents yet'],
  ])('%s', (_name, r, record, hosted, expected) => {
    expect(statusLine(r, record, hosted)).toBe(expected);
  });
});

describe('which rooms show where', () => {
  const rooms: RoomEntry[] = [{ id: 'a' }, { id: 'b', archived: true }, { id: 'c', status: 'closed' }];
  it('archived rooms show in the sidebar only with the toggle on, and never in the Chats rows or the menu', () => {
    expect(sidebarRooms(rooms, false).map((r) => r.id)).toEqual(['a', 'c']);
    expect(sidebarRooms(rooms, true).map((r) => r.id)).toEqual(['a', 'b', 'c']);
    expect(activeRooms(rooms).map((r) => r.id)).toEqual(['a', 'c']);
    expect(roomMenuEntries(rooms).map((e) => e.id)).toEqual(['room:a', 'room:c']);
  });

  it('reads only rooms with an id from the answer; an absent list is empty', () => {
    expect(roomsOf({ rooms: [{ id: 'a' }, { title: 'x' }, null, { id: '' }] })).toEqual([{ id: 'a' }]);
    expect(roomsOf({})).toEqual([]);
    expect(roomsOf(null)).toEqual([]);
  });

  it('hides the badge of the open room and of a count of 0', () => {
    const unread = { a: 3, c: 0 };
    expect(badgeCount({ id: 'a' }, unread, null)).toBe(3);
    expect(badgeCount({ id: 'a' }, unread, 'a')).toBe(0);
    expect(badgeCount({ id: 'c' }, unread, null)).toBe(0);
  });
});

describe('room summary', () => {
  it('leaves out archived rooms, sorts by unread and keeps the list order for equal counts', () => {
    const rooms: RoomEntry[] = [
      { id: 'a', title: 'Alpha', members: [agent('ada', 'Ada')] },
      { id: 'b' },
      { id: 'x', archived: true },
      { id: 'c', external: true, members: [agent('bo', 'Bo')] },
      { id: 'd' },
    ];
    const live = new Map([['b', speaking('Ada')]]);
    const summary = roomSummary(rooms, { a: 1, c: 4, x: 9 }, live);
    expect(summary).toEqual([
      { id: 'c', title: 'Room', unread: 4, speaking: false, line: 'Bo' },
      { id: 'a', title: 'Alpha', unread: 1, speaking: false, line: 'Ada' },
      { id: 'b', title: 'Room', unread: 0, speaking: true, line: 'Ada is speaking' },
      { id: 'd', title: 'Room', unread: 0, speaking: false, line: 'No Agents yet' },
    ]);
  });
});

describe('default name preview', () => {
  it.each<[string[], string]>([
    [[], 'based on the agents you choose'],
    [['Ada'], 'Ada room'],
    [['Ada', 'Bo'], 'Ada + Bo'],
    [['Ada', 'Bo', 'Cy'], 'Ada, Bo + 1 more'],
    [['Ada', 'Bo', 'Cy', 'Di'], 'Ada, Bo + 2 more'],
  ])('%j', (names, expected) => {
    expect(defaultNamePreview(names)).toBe(expected);
  });
});
