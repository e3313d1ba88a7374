import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { createRoomList, useRoomList } from './roomList';
import { eventually } from '../../test/eventually';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function scripted() {
  const calls: Array<{ cmd: string; args: unknown }> = [];
  const pending: Array<ReturnType<typeof deferred<unknown>>> = [];
  const invoke = <T>(cmd: string, args?: object) => {
    calls.push({ cmd, args });
    const d = deferred<unknown>();
    pending.push(d);
    return d.promise as Promise<T>;
  };
  return { calls, pending, invoke };
}

describe('room list', () => {
  it('keeps the rooms of the last successful load; a failure keeps them and sets the error until a success', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const first = list.reload();
    s.pending[0].resolve({ rooms: [{ id: 'a' }, { id: 'b' }] });
    await first;
    expect(list.get()).toEqual({ rooms: [{ id: 'a' }, { id: 'b' }], error: null, includeArchived: false });

    const second = list.reload();
    s.pending[1].reject('/rooms returned 502 Bad Gateway');
    await second;
    expect(list.get().rooms).toEqual([{ id: 'a' }, { id: 'b' }]);
    expect(list.get().error).toBe('/rooms returned 502 Bad Gateway');

    const third = list.reload();
    s.pending[2].resolve({});
    await third;
    expect(list.get()).toMatchObject({ rooms: [], error: null });
  });

  it('asks for archived rooms only while the flag is on', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    void list.reload();
    list.setIncludeArchived(true);
    void list.reload();
    expect(s.calls.map((c) => c.args)).toEqual([{ includeArchived: false }, { includeArchived: true }]);
  });

  it('an older answer arriving after a newer one is dropped', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const older = list.reload();
    // Only another query overlaps a load; asks for the same one wait for it.
    list.setIncludeArchived(true);
    const newer = list.reload();
    s.pending[1].resolve({ rooms: [{ id: 'new' }] });
    await newer;
    s.pending[0].resolve({ rooms: [{ id: 'old' }] });
    await older;
    expect(list.get().rooms).toEqual([{ id: 'new' }]);
  });

  it('a burst of reloads costs one load under way and one after it, which starts from the state after the burst', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const asks = Array.from({ length: 1000 }, () => list.reload());
    expect(s.calls).toHaveLength(1);
    s.pending[0].resolve({ rooms: [{ id: 'before' }] });
    await Promise.resolve();
    await eventually(() => expect(s.calls).toHaveLength(2));
    s.pending[1].resolve({ rooms: [{ id: 'after' }] });
    await Promise.all(asks);
    expect(s.calls).toHaveLength(2);
    expect(list.get().rooms).toEqual([{ id: 'after' }]);
    // Idle again: the next ask loads at once.
    void list.reload();
    expect(s.calls).toHaveLength(3);
  });

  it('a failed load still lets the waiting one run', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const first = list.reload();
    const second = list.reload();
    s.pending[0].reject('/rooms returned 502 Bad Gateway');
    await first;
    await eventually(() => expect(s.calls).toHaveLength(2));
    s.pending[1].resolve({ rooms: [{ id: 'a' }] });
    await second;
    expect(list.get()).toMatchObject({ rooms: [{ id: 'a' }], error: null });
  });

  it('clearing also stops a load that was asked for before it and waits', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const first = list.reload();
    const waiting = list.reload();
    list.clear();
    s.pending[0].resolve({ rooms: [{ id: 'a' }] });
    await Promise.all([first, waiting]);
    expect(s.calls).toHaveLength(1);
    expect(list.get().rooms).toEqual([]);
    // An ask after the clear loads again.
    void list.reload();
    expect(s.calls).toHaveLength(2);
  });

  it('patches one entry in place and ignores unknown ids', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const load = list.reload();
    s.pending[0].resolve({
      rooms: [
        { id: 'a', title: 'A' },
        { id: 'b', title: 'B' },
      ],
    });
    await load;
    const before = list.get();
    list.patch('zzz', (e) => ({ ...e, title: 'no' }));
    expect(list.get()).toBe(before);
    list.patch('b', (e) => ({ ...e, archived: true }));
    expect(list.get().rooms).toEqual([
      { id: 'a', title: 'A' },
      { id: 'b', title: 'B', archived: true },
    ]);
  });

  it('clearing drops the rooms, and an answer still under way stays out', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const load = list.reload();
    list.clear();
    s.pending[0].resolve({ rooms: [{ id: 'a' }] });
    await load;
    expect(list.get().rooms).toEqual([]);
  });

  it('the hook loads on sign-in and again when the archive toggle changes; signed out it shows and loads nothing', async () => {
    const s = scripted();
    const list = createRoomList(s.invoke);
    const { result, rerender } = renderHook(({ signedIn }) => useRoomList(signedIn, list), { initialProps: { signedIn: false } });
    expect(s.calls).toHaveLength(0);
    rerender({ signedIn: true });
    expect(s.calls).toHaveLength(1);
    act(() => result.current.setIncludeArchived(true));
    expect(s.calls.map((c) => c.args)).toEqual([{ includeArchived: false }, { includeArchived: true }]);
    await act(async () => {
      s.pending[1].resolve({ rooms: [{ id: 'x', archived: true }] });
    });
    expect(result.current.rooms).toEqual([{ id: 'x', archived: true }]);
    rerender({ signedIn: false });
    expect(result.current.rooms).toEqual([]);
    act(() => result.current.setIncludeArchived(false));
    expect(s.calls).toHaveLength(2);
  });
});
