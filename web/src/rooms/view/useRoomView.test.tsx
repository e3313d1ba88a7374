import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import type { RoomTyping } from '../presence';
import { emptyRecord, type RoomLiveRecord, type RoomMessage } from '../roomLive';
import { resetUiSignalsForTests } from '../../signals';
import { fake, invoke } from '../../test/fakeBridge';
import { ROOM_REFRESH_MS, useRoomView, type RoomViewDeps } from './useRoomView';

type Handler = (args: Record<string, unknown>) => unknown;

const other = (id: number) => ({ id, ts: id, role: 'agent', from_id: 'a', from_agent: 'Ada', text: `m${id}` });
const mine = (id: number) => ({ id, ts: id, role: 'user', from_id: 'me', text: `m${id}` });

function setup(handlers: Record<string, Handler>, extra: Partial<RoomViewDeps> = {}) {
  fake.answers({ get_room: () => ({ room: { id: 'r1', title: 'Plans', members: [] }, self_member_id: 'me' }), ...handlers });
  const typing = { draftChanged: vi.fn(), stop: vi.fn() };
  const deps: RoomViewDeps = {
    roomId: 'r1',
    live: undefined,
    typing: typing as unknown as RoomTyping,
    clearLive: vi.fn(),
    drainFinals: vi.fn(),
    transcriptEvents: [],
    invoke,
    visible: () => true,
    ...extra,
  };
  const hook = renderHook((d: RoomViewDeps) => useRoomView(d), { initialProps: deps });
  return { ...hook, calls: fake.calls, count: (cmd: string) => fake.callsOf(cmd).length, deps, typing };
}

beforeEach(() => {
  resetUiSignalsForTests();
  fake.reset();
  fake.answer('report_ui_signal', null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
});

describe('opening a room', () => {
  it('a first visit shows no divider, asks for no catch-up and writes the mark', async () => {
    const { result, count } = setup({ get_room_messages: () => ({ messages: [other(4), other(5)], has_more: false }) });
    await waitFor(() => expect(result.current.messages).toHaveLength(2));
    expect(result.current.seenAtOpening).toBeNull();
    expect(result.current.unread).toEqual({ firstKey: null, count: 0 });
    expect(localStorage.getItem('a2a.room-seen.r1')).toBe('5');
    expect(count('room_catchup')).toBe(0);
    expect(result.current.room?.title).toBe('Plans');
    expect(result.current.selfId).toBe('me');
  });

  it('with the mark at 100 and 101 mine, 102 and 103 from others: divider before 102, no catch-up', async () => {
    localStorage.setItem('a2a.room-seen.r1', '100');
    const { result, count } = setup({ get_room_messages: () => ({ messages: [mine(101), other(102), other(103)] }) });
    await waitFor(() => expect(result.current.messages).toHaveLength(3));
    expect(result.current.unread).toEqual({ firstKey: 'id:102', count: 2 });
    expect(count('room_catchup')).toBe(0);
    expect(localStorage.getItem('a2a.room-seen.r1')).toBe('103');
  });

  it('three unread ask for the catch-up once, from the mark at opening', async () => {
    localStorage.setItem('a2a.room-seen.r1', '100');
    let page = [other(101), other(102), other(103)];
    const { result, calls, count } = setup({
      get_room_messages: () => ({ messages: page }),
      room_catchup: () => ({ summary: { bullets: ['Ada shipped it'] } }),
    });
    await waitFor(() => expect(result.current.catchup).toEqual(['Ada shipped it']));
    expect(calls.find((c) => c.cmd === 'room_catchup')?.args).toEqual({ roomId: 'r1', since: 100 });
    page = [...page, other(104)];
    act(() => result.current.refresh());
    await waitFor(() => expect(result.current.messages).toHaveLength(4));
    expect(count('room_catchup')).toBe(1);
    act(() => result.current.dismissCatchup());
    expect(result.current.catchup).toBeNull();
  });

  it('a hidden page does not move the mark', async () => {
    const { result } = setup({ get_room_messages: () => ({ messages: [other(9)] }) }, { visible: () => false });
    await waitFor(() => expect(result.current.messages).toHaveLength(1));
    expect(localStorage.getItem('a2a.room-seen.r1')).toBeNull();
  });

  it('failed loads leave the view empty and quiet', async () => {
    const { result, count } = setup({ get_room: () => Promise.reject('down'), get_room_messages: () => Promise.reject('down') });
    await waitFor(() => expect(count('get_room_messages')).toBe(1));
    expect(result.current.messages).toEqual([]);
    expect(result.current.error).toBeNull();
  });
});

describe('keeping current', () => {
  it('refreshes the newest page every 30 s without touching the cursor, and stops when closed', async () => {
    vi.useFakeTimers();
    const { result, calls, count, unmount, deps } = setup({
      get_room_messages: (a) => (a.before === undefined ? { messages: [other(10)], next_before: 10, has_more: true } : { messages: [] }),
    });
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(result.current.hasMore).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS)));
    expect(count('get_room_messages')).toBe(2);
    expect(calls.filter((c) => c.cmd === 'get_room_messages').map((c) => c.args)).toEqual([{ roomId: 'r1' }, { roomId: 'r1' }]);
    unmount();
    expect(deps.clearLive).toHaveBeenCalledTimes(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS * 2)));
    expect(count('get_room_messages')).toBe(2);
  });

  it('takes over the live finals and drains them', async () => {
    const { result, rerender, deps } = setup({ get_room_messages: () => ({ messages: [] }) });
    const live: RoomLiveRecord = { ...emptyRecord(), finals: [other(7) as unknown as RoomMessage, other(8) as unknown as RoomMessage] };
    rerender({ ...deps, live });
    await waitFor(() => expect(result.current.messages.map((m) => m.id)).toEqual([7, 8]));
    expect(deps.drainFinals).toHaveBeenCalledWith(2);
  });

  it('the live record’s room replaces the loaded one', async () => {
    const { result, rerender, deps } = setup({ get_room_messages: () => ({ messages: [] }) });
    await waitFor(() => expect(result.current.room?.title).toBe('Plans'));
    rerender({ ...deps, live: { ...emptyRecord(), room: { id: 'r1', title: 'Renamed' } } });
    expect(result.current.room?.title).toBe('Renamed');
  });
});

describe('older pages', () => {
  it('asks with the cursor, one load at a time, and stops when there is no more', async () => {
    let release: () => void = () => undefined;
    const { result, calls } = setup({
      get_room_messages: (a) => {
        if (a.before === undefined) return { messages: [other(60)], next_before: 60, has_more: true };
        return new Promise((resolve) => (release = () => resolve({ messages: [other(58), other(59)], next_before: null, has_more: false })));
      },
    });
    await waitFor(() => expect(result.current.hasMore).toBe(true));
    let first!: Promise<boolean>;
    act(() => void (first = result.current.loadOlder()));
    expect(result.current.loadingOlder).toBe(true);
    await act(async () => expect(await result.current.loadOlder()).toBe(false));
    await act(async () => {
      release();
      expect(await first).toBe(true);
    });
    expect(result.current.messages.map((m) => m.id)).toEqual([58, 59, 60]);
    expect(result.current.hasMore).toBe(false);
    expect(calls.filter((c) => c.args.before !== undefined).map((c) => c.args)).toEqual([{ roomId: 'r1', before: 60 }]);
    await act(async () => expect(await result.current.loadOlder()).toBe(false));
  });
});

describe('posting', () => {
  const signals = () => fake.callsOf('report_ui_signal');

  it('posts the trimmed draft, clears it, stops typing and merges the answer', async () => {
    const { result, calls, typing } = setup({ get_room_messages: () => ({ messages: [] }), post_room_message: () => ({ messages: [mine(3)] }) });
    act(() => result.current.setDraft('  hi there '));
    expect(typing.draftChanged).toHaveBeenLastCalledWith('  hi there ');
    await act(() => result.current.post());
    expect(calls.find((c) => c.cmd === 'post_room_message')?.args).toEqual({ roomId: 'r1', text: 'hi there' });
    expect(result.current.draft).toBe('');
    expect(typing.stop).toHaveBeenCalled();
    expect(result.current.messages.map((m) => m.id)).toEqual([3]);
  });

  it('a blank draft posts nothing', async () => {
    const { result, count } = setup({ get_room_messages: () => ({ messages: [] }) });
    act(() => result.current.setDraft('   '));
    await act(() => result.current.post());
    expect(count('post_room_message')).toBe(0);
  });

  it('a failed post shows the error, records the signal and gives the words back to an empty composer', async () => {
    const { result } = setup({ get_room_messages: () => ({ messages: [] }), post_room_message: () => Promise.reject('post room message: offline') });
    act(() => result.current.setDraft('hello there'));
    await act(() => result.current.post());
    expect(result.current.error).toBe('post room message: offline');
    expect(result.current.draft).toBe('hello there');
    expect(result.current.posting).toBe(false);
    expect(signals()).toEqual([expect.objectContaining({ code: 'client.room.post_failed', severity: 'error' })]);
  });

  it('a failed post keeps a draft written meanwhile', async () => {
    let fail: (e: unknown) => void = () => undefined;
    const { result } = setup({ get_room_messages: () => ({ messages: [] }), post_room_message: () => new Promise((_, reject) => (fail = reject)) });
    act(() => result.current.setDraft('first'));
    let posted!: Promise<void>;
    act(() => void (posted = result.current.post()));
    expect(result.current.draft).toBe('');
    expect(result.current.posting).toBe(true);
    act(() => result.current.setDraft('second thoughts'));
    await act(async () => {
      fail('nope');
      await posted;
    });
    expect(result.current.draft).toBe('second thoughts');
    expect(result.current.error).toBe('nope');
  });

  it('a second post while one runs sends nothing', async () => {
    const { result, count } = setup({ get_room_messages: () => ({ messages: [] }), post_room_message: () => new Promise(() => undefined) });
    act(() => result.current.setDraft('one'));
    act(() => void result.current.post());
    act(() => result.current.setDraft('two'));
    await act(() => result.current.post());
    expect(count('post_room_message')).toBe(1);
    expect(result.current.draft).toBe('two');
  });
});
