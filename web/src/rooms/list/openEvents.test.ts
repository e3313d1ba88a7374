import { renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import type { Event as BridgeEvent } from '../../bridge';
import { DESKTOP_OPEN_ROOM_EVENT, OPEN_RECORDING_ROOM_EVENT, useRoomOpenEvents } from './openEvents';

function shell() {
  const handlers = new Map<string, (e: BridgeEvent<unknown>) => void>();
  const listen = vi.fn(async <T,>(name: string, handler: (e: BridgeEvent<T>) => void) => {
    handlers.set(name, handler as (e: BridgeEvent<unknown>) => void);
    return () => handlers.delete(name);
  });
  const invoke = vi.fn(async () => null);
  const send = (payload: unknown) => handlers.get(DESKTOP_OPEN_ROOM_EVENT)?.({ event: DESKTOP_OPEN_ROOM_EVENT, id: 1, payload });
  return { handlers, listen, invoke, send };
}

describe('events that open a room', () => {
  it('the recorder’s window event opens its room; a detail that is not a room id is ignored', () => {
    const open = vi.fn();
    const s = shell();
    const { unmount } = renderHook(() => useRoomOpenEvents(open, { listen: s.listen as never, invoke: s.invoke as never }));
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
    const s = shell();
    const { unmount } = renderHook(() => useRoomOpenEvents(open, { listen: s.listen as never, invoke: s.invoke as never }));
    await waitFor(() => expect(s.handlers.has(DESKTOP_OPEN_ROOM_EVENT)).toBe(true));
    for (const payload of ['', null, 7, { roomId: 'r1' }]) s.send(payload);
    expect(open).not.toHaveBeenCalled();
    expect(s.invoke).not.toHaveBeenCalled();

    s.send('r9');
    expect(open).toHaveBeenCalledWith('r9');
    await waitFor(() => expect(s.invoke).toHaveBeenCalledTimes(3));
    expect(s.invoke.mock.calls.map((c: unknown[]) => c[0])).toEqual(['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']);
    unmount();
    expect(s.handlers.has(DESKTOP_OPEN_ROOM_EVENT)).toBe(false);
  });

  it('a failed window step does not stop the others', async () => {
    const s = shell();
    s.invoke.mockRejectedValueOnce('no window');
    renderHook(() => useRoomOpenEvents(vi.fn(), { listen: s.listen as never, invoke: s.invoke as never }));
    await waitFor(() => expect(s.handlers.has(DESKTOP_OPEN_ROOM_EVENT)).toBe(true));
    s.send('r1');
    await waitFor(() => expect(s.invoke).toHaveBeenCalledTimes(3));
  });
});
