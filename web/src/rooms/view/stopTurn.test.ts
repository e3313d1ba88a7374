import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../bridge', () => import('../../test/fakeBridge'));

import { resetUiSignalsForTests } from '../../signals';
import { fake, invoke } from '../../test/fakeBridge';
import { RoomStore } from '../roomStore';

function store() {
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
  fake.reset();
  fake.answer('report_ui_signal', null);
});

describe('stopping a live turn', () => {
  it('marks the turn as stopping before it asks, and keeps the mark', async () => {
    let seen: boolean | undefined;
    fake.answer('cancel_room_turn', () => {
      seen = turn(s).stopping;
      return null;
    });
    const s = store();
    await s.stop('r1', 7, 'a1');
    expect(invoke).toHaveBeenCalledWith('cancel_room_turn', { roomId: 'r1', turnSeq: 7, speakerId: 'a1' });
    expect(seen).toBe(true);
    expect(turn(s).stopping).toBe(true);
    expect(s.state.get('r1')!.speaker?.stopping).toBe(true);
  });

  it('a refusal takes the mark off, records the signal and is passed on', async () => {
    fake.fail('cancel_room_turn', 'stop room turn: gone');
    const s = store();
    await expect(s.stop('r1', 7, 'a1')).rejects.toBe('stop room turn: gone');
    expect(turn(s).stopping).toBe(false);
    const signal = fake.callsOf('report_ui_signal')[0];
    expect(signal).toMatchObject({ code: 'client.room.stop_failed', severity: 'error' });
  });
});
