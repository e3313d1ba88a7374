import { renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke, listen } from '../../test/fakeBridge';
import { OPEN_RECORDING_ROOM_EVENT } from '../../recording/transport';
import { DESKTOP_OPEN_ROOM_EVENT, useRoomOpenEvents } from './openEvents';

const WINDOW_STEPS = ['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus'];

beforeEach(() => {
  fake.reset();
  for (const cmd of WINDOW_STEPS) fake.answer(cmd, null);
});

const send = (payload: unknown) => fake.fire(DESKTOP_OPEN_ROOM_EVENT, payload);

describe('events that open a room', () => {
  it('the recorder’s window event opens its room; a detail that is not a room id is ignored', () => {
    const open = vi.fn();
    const { unmount } = renderHook(() => useRoomOpenEvents(open, { listen, invoke }));
    window.dispatchEvent(new CustomEvent(OPEN_RECORDING_ROOM_EVENT, { detail: 'r1' }));
    window.dispatchEvent(new CustomEvent(OPEN_RECORDING_ROOM_EVENT, { detail: '' }));
    window.dispatchEvent(new CustomEvent(OPEN_RECORDING_ROOM_EVENT, { detail: { id: 'r2' } }));
    expect(open.mock.calls).toEqual([['r1']]);
    unmount();
    window.dispatchEvent(new CustomEvent(OPEN_RECORDING_ROOM_EVENT, { detail: 'r3' }));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('a desktop window’s event opens the room and brings the window to the front; other payloads do nothing', async () => {
    const open = vi.fn();
    const { unmount } = renderHook(() => useRoomOpenEvents(open, { listen, invoke }));
    await waitFor(() => expect(fake.listening(DESKTOP_OPEN_ROOM_EVENT)).toBe(true));
    for (const payload of ['', null, 7, { roomId: 'r1' }]) send(payload);
    expect(open).not.toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();

    send('r9');
    expect(open).toHaveBeenCalledWith('r9');
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(3));
    expect(fake.calls.map((c) => c.cmd)).toEqual(WINDOW_STEPS);
    unmount();
    expect(fake.listening(DESKTOP_OPEN_ROOM_EVENT)).toBe(false);
  });

  it('a failed window step does not stop the others', async () => {
    fake.fail('plugin:window|unminimize', 'no window');
    renderHook(() => useRoomOpenEvents(vi.fn(), { listen, invoke }));
    await waitFor(() => expect(fake.listening(DESKTOP_OPEN_ROOM_EVENT)).toBe(true));
    send('r1');
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(3));
  });
});
