import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Invoke } from '../../bridge';
import { fake, invoke } from '../../test/fakeBridge';
import { FieldView } from './FieldView';
import { SCENE_POLL_MS, useRoomScene } from './useRoomScene';

beforeEach(() => {
  fake.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const answer = (title: string) => ({ scene: { objective: { title } } });
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const flush = () => advance(0);

function deferred() {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function Map({ invoke, on = true }: { invoke: Invoke; on?: boolean }) {
  const poll = useRoomScene('room-1', on, invoke);
  return <FieldView scene={poll.scene} loading={poll.loading} error={poll.error} onChat={() => undefined} />;
}

describe('room scene poller', () => {
  it('asks at once and every 2,500 ms while shown, and stops when the mode is left', async () => {
    fake.answer('get_room_scene', answer('Launch'));
    const { rerender } = render(<Map invoke={invoke} />);
    expect(invoke).toHaveBeenCalledWith('get_room_scene', { roomId: 'room-1' });
    await advance(SCENE_POLL_MS - 1);
    expect(invoke).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(invoke).toHaveBeenCalledTimes(2);
    rerender(<Map invoke={invoke} on={false} />);
    await advance(SCENE_POLL_MS * 4);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('a failed poll shows the reconnecting notice; the next success restores the map', async () => {
    const polls = [() => answer('Launch'), () => Promise.reject(new Error('get Plenara returned 502 Bad Gateway'))];
    fake.answer('get_room_scene', () => (polls.shift() ?? (() => answer('Launch v2')))());
    render(<Map invoke={invoke} />);
    await flush();
    expect(screen.getByRole('region', { name: 'Team overview: Launch' })).toBeTruthy();
    await advance(SCENE_POLL_MS);
    expect(screen.getByText('The live map is reconnecting.')).toBeTruthy();
    expect(screen.queryByTestId('field-view')).toBeNull();
    await advance(SCENE_POLL_MS);
    expect(screen.queryByText('The live map is reconnecting.')).toBeNull();
    expect(screen.getByRole('region', { name: 'Team overview: Launch v2' })).toBeTruthy();
  });

  it('loads only while no scene is held, and keeps the last scene across leaving and returning', async () => {
    let next = deferred();
    fake.answer('get_room_scene', () => next.promise);
    const { result, rerender } = renderHook(({ on }) => useRoomScene('room-1', on, invoke), { initialProps: { on: true } });
    expect(result.current.loading).toBe(true);
    await act(async () => next.resolve(answer('Launch')));
    expect(result.current).toMatchObject({ loading: false, error: false, scene: { objective: { title: 'Launch' } } });

    rerender({ on: false });
    next = deferred();
    rerender({ on: true });
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(result.current).toMatchObject({ loading: false, scene: { objective: { title: 'Launch' } } });
    await act(async () => next.reject(new Error('offline')));
    expect(result.current).toMatchObject({ loading: false, error: true, scene: { objective: { title: 'Launch' } } });
  });

  it('a slow answer holds back the timer; reload asks anyway and an older answer never overwrites a newer one', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first.promise, second.promise];
    fake.answer('get_room_scene', () => answers.shift());
    const { result } = renderHook(() => useRoomScene('room-1', true, invoke));
    await advance(SCENE_POLL_MS * 3);
    expect(invoke).toHaveBeenCalledTimes(1);
    act(() => result.current.reload());
    expect(invoke).toHaveBeenCalledTimes(2);
    await act(async () => second.resolve(answer('after the update')));
    await act(async () => first.resolve(answer('before the update')));
    expect(result.current.scene).toEqual({ objective: { title: 'after the update' } });
  });

  it('drops an answer that arrives after the mode was left, and one after the view closed', async () => {
    const late = deferred();
    fake.answer('get_room_scene', () => late.promise);
    const { result, rerender, unmount } = renderHook(({ on }) => useRoomScene('room-1', on, invoke), { initialProps: { on: true } });
    rerender({ on: false });
    await act(async () => late.resolve(answer('stale')));
    expect(result.current.scene).toBeNull();
    unmount();
  });

  it('an answer without a scene counts as success but draws the reconnecting notice', async () => {
    fake.answer('get_room_scene', { detail: 'no scene' });
    render(<Map invoke={invoke} />);
    await flush();
    expect(screen.getByText('The live map is reconnecting.')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });
});
