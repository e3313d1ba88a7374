import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => vi.fn(async (..._args: unknown[]): Promise<unknown> => null));
vi.mock('../../bridge', () => ({ invoke: bridge }));

import { resetUiSignalsForTests } from '../../signals';
import { RoomStore, type RoomStoreHost } from '../roomStore';

function store(invoke: RoomStoreHost['invoke']) {
  const s = new RoomStore({
    invoke,
    now: () => 0,
    bumpRoomUnread: () => undefined,
    patchRoomEntry: () => undefined,
    loadRooms: () => undefined,
    transcript: () => undefined,
    changed: () => undefined,
  });
  s.apply({ type: 'room.turn.start', room_id: 'r1', turn_seq: 7, speaker_id: 'a1', speaker_display: 'Ada', cancelable: true }, 'r1');
  return s;
}

const turn = (s: RoomStore) => s.state.get('r1')!.live.get('7:a1')!;

beforeEach(() => {
  resetUiSignalsForTests();
  bridge.mockClear();
});

describe('stopping a live turn', () => {
  it('marks the turn as stopping before it asks, and keeps the mark', async () => {
    let seen: boolean | undefined;
    const invoke = vi.fn(async () => {
      seen = turn(s).stopping;
      return null;
    }) as unknown as RoomStoreHost['invoke'];
    const s = store(invoke);
    await s.stop('r1', 7, 'a1');
    expect(invoke).toHaveBeenCalledWith('cancel_room_turn', { roomId: 'r1', turnSeq: 7, speakerId: 'a1' });
    expect(seen).toBe(true);
    expect(turn(s).stopping).toBe(true);
    expect(s.state.get('r1')!.speaker?.stopping).toBe(true);
  });

  it('a refusal takes the mark off, records the signal and is passed on', async () => {
    const s = store((async () => {
      throw 'stop room turn: gone';
    }) as RoomStoreHost['invoke']);
    await expect(s.stop('r1', 7, 'a1')).rejects.toBe('stop room turn: gone');
    expect(turn(s).stopping).toBe(false);
    const signal = bridge.mock.calls.find((c) => c[0] === 'report_ui_signal')?.[1];
    expect(signal).toMatchObject({ code: 'client.room.stop_failed', severity: 'error' });
  });
});
