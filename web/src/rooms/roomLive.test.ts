import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeInvoke } from '../test/fakeInvoke';
import { applyRoomLoad, normaliseSteps, patchRoomEntry, presenceCount, readEngine, reduceRoomEvent, typingSentence, type Json, type RoomContext, type RoomLiveMap } from './roomLive';
import { RoomStore, type RoomStoreHost } from './roomStore';

function ctx(over: Partial<RoomContext> = {}): RoomContext {
  return { openRoom: 'r', now: 5_000_000, cancelableSupport: null, recall: new Map(), ...over };
}

/** The events applied one after another to an empty state. */
function run(events: Json[], c: RoomContext = ctx()): { map: RoomLiveMap; unread: string[]; loads: number } {
  let map: RoomLiveMap = new Map();
  const unread: string[] = [];
  let loads = 0;
  for (const e of events) {
    const out = reduceRoomEvent(map, e, c);
    map = out.map;
    if (out.effects.unreadRoom) unread.push(out.effects.unreadRoom);
    if (out.effects.loadRooms) loads++;
  }
  return { map, unread, loads };
}

const start = (speaker: string, seq = 1, more: Json = {}) => ({ type: 'room.turn.start', room_id: 'r', speaker_id: speaker, turn_seq: seq, ...more });
const delta = (speaker: string, n: number, text: string, more: Json = {}) => ({
  type: 'room.turn.delta',
  room_id: 'r',
  speaker_id: speaker,
  turn_seq: 1,
  delta_seq: n,
  text,
  ...more,
});

describe('live turns', () => {
  it('apply a text delta once per sequence and drop voice at or below the text sequence', () => {
    const { map } = run([
      start('ada', 1, { speaker_display: 'Ada' }),
      delta('ada', 1, 'Hel'),
      delta('ada', 1, 'Hel'),
      delta('ada', 2, 'lo'),
      delta('ada', 2, 'spoken', { kind: 'voice' }),
      delta('ada', 3, 'thinking', { kind: 'status' }),
      delta('ada', 4, 'thinking', { kind: 'status' }),
    ]);
    const t = map.get('r')!.live.get('1:ada')!;
    expect(t.text).toBe('Hello');
    expect(t.voice).toBe('');
    expect(t.steps).toEqual(['thinking']);
    expect(t.display).toBe('Ada');
    expect(map.get('r')!.speaker).toBe(t);
  });

  it('replace the text when asked, and take an engine from the event', () => {
    const { map } = run([
      delta('ada', 1, 'draft'),
      delta('ada', 2, 'final', { replace: true }),
      { type: 'room.turn.delta', room_id: 'r', speaker_id: 'ada', turn_seq: 1, kind: 'engine', framework: 'fw', label: '', trust_class: '  high ' },
      { type: 'room.turn.delta', room_id: 'r', speaker_id: 'ada', turn_seq: 1, kind: 'engine', engine: { model: 'm' } },
    ]);
    const t = map.get('r')!.live.get('1:ada')!;
    expect(t.text).toBe('final');
    // A turn first seen in a delta shows the speaker id.
    expect(t.display).toBe('ada');
    expect(t.engine).toEqual({ framework: 'fw', model: '', trust_class: 'high' });
  });

  it('stop on a cancel with a numeric turn only', () => {
    const { map } = run([start('ada'), { type: 'room.turn.cancel', room_id: 'r', speaker_id: 'ada', turn_seq: '1' }]);
    expect(map.get('r')!.live.get('1:ada')!.stopping).toBeUndefined();
    const after = run([start('ada'), { type: 'room.turn.cancel', room_id: 'r', speaker_id: 'ada', turn_seq: 1 }]).map;
    expect(after.get('r')!.live.get('1:ada')!.stopping).toBe(true);
    expect(after.get('r')!.speaker!.stopping).toBe(true);
  });
});

describe('delivered messages', () => {
  it('complete the only live turn when they carry no sender', () => {
    const { map } = run([start('ada'), delta('ada', 1, 'hi', { kind: 'status' }), { type: 'room.message', room_id: 'r', text: 'hi' }]);
    const r = map.get('r')!;
    expect(r.live.size).toBe(0);
    expect(r.speaker).toBeNull();
    expect(r.finals).toHaveLength(1);
    expect(r.finals[0].steps).toEqual(['hi']);
  });

  it('leave two live turns alone without a sender', () => {
    const { map } = run([start('ada'), start('bob', 2), { type: 'room.message', room_id: 'r', text: 'x' }]);
    expect(map.get('r')!.live.size).toBe(2);
    expect(map.get('r')!.finals).toHaveLength(1);
  });

  it('complete the turn named by the sender and meta.turn_seq, take recall references, and count unread elsewhere', () => {
    const c = ctx({ openRoom: 'other' });
    const { map, unread } = run(
      [
        start('ada', 1),
        start('ada', 2),
        { type: 'room.recall', room_id: 'r', speaker_id: 'ada', refs: [{ id: 'doc' }] },
        { type: 'room.message', room_id: 'r', from_id: 'ada', meta: { turn_seq: '2', steps: ['s'] }, text: 'done' },
      ],
      c,
    );
    const r = map.get('r')!;
    expect([...r.live.keys()]).toEqual(['1:ada']);
    expect(r.speaker!.turnSeq).toBe(1);
    expect(r.finals[0].refs).toEqual([{ id: 'doc' }]);
    expect(r.finals[0].steps).toBeUndefined();
    expect(unread).toEqual(['r']);
    expect(c.recall.size).toBe(0);
  });

  it('count nothing for the open room, and mark the transcript protocol', () => {
    const { map, unread } = run([
      { type: 'room.message', conversation_id: 'r', meta: { live_transcript: { version: 1, segments: [] } } },
      { type: 'room.transcript.segment', room_id: 'q' },
    ]);
    expect(unread).toEqual([]);
    expect(map.get('r')!.transcriptProtocol).toBe(true);
    expect(map.get('q')!.transcriptProtocol).toBe(true);
  });
});

describe('turn notices', () => {
  it('come once for a silent turn with text, and never for one without', () => {
    const silent = { type: 'room.turn.silent', room_id: 'r', speaker_id: 'ada', turn_seq: 1 };
    expect(run([start('ada'), silent]).map.get('r')!.notices ?? []).toEqual([]);
    const { map } = run([start('ada'), delta('ada', 1, 'part'), silent, { ...silent, had_text: true }]);
    expect(map.get('r')!.notices).toEqual([{ key: '1:ada', turnSeq: 1, speakerId: 'ada', speakerDisplay: 'ada', reason: 'empty' }]);
    expect(map.get('r')!.live.size).toBe(0);
  });

  it('come for every turn with text when the round ends', () => {
    const { map } = run([start('ada', 1), start('bob', 1), delta('ada', 1, 'a'), delta('bob', 1, 'b'), { type: 'room.idle', room_id: 'r' }]);
    const r = map.get('r')!;
    expect(r.notices!.map((n) => [n.key, n.reason])).toEqual([
      ['1:ada', 'round_ended'],
      ['1:bob', 'round_ended'],
    ]);
    expect(r.live.size).toBe(0);
    expect(r.speaker).toBeNull();
  });

  it('go when the turn’s message arrives', () => {
    const { map } = run([
      start('ada', 4),
      { ...delta('ada', 1, 'x'), turn_seq: 4 },
      { type: 'room.turn.silent', room_id: 'r', speaker_id: 'ada', turn_seq: 4, reason: 'timeout' },
      { type: 'room.message', room_id: 'r', from_id: 'ada', meta: { turn_seq: 4 } },
    ]);
    expect(map.get('r')!.notices).toEqual([]);
  });
});

describe('presence and typing', () => {
  it('set presence, drop typing of who left, and ignore agents typing', () => {
    const { map } = run([
      { type: 'room.typing', room_id: 'r', actor_id: 'u1', typing: true, display: 'Ann' },
      { type: 'room.typing', room_id: 'r', actor_id: 'a1', typing: true, kind: 'agent' },
      { type: 'room.typing', room_id: 'r', actor_id: 'u2', typing: true },
      { type: 'room.presence', room_id: 'r', user_id: 7, present: true },
      { type: 'room.presence', room_id: 'r', user_id: 'u2', present: false },
      { type: 'room.presence', room_id: 'r', user_id: null, present: true },
    ]);
    const r = map.get('r')!;
    expect([...r.typing]).toEqual([['u1', 'Ann']]);
    expect([...r.presence]).toEqual([
      ['7', true],
      ['u2', false],
    ]);
  });

  it('read as sentences', () => {
    expect(typingSentence(new Map())).toBeNull();
    expect(typingSentence(new Map([['a', 'Ann']]))).toBe('Ann is typing');
    expect(
      typingSentence(
        new Map([
          ['a', 'Ann'],
          ['b', ''],
          ['c', 'Cy'],
          ['d', 'Di'],
        ]),
      ),
    ).toBe('Ann and Cy are typing');
    expect(presenceCount(1, new Map())).toBe('1 member');
    expect(
      presenceCount(
        3,
        new Map([
          ['a', true],
          ['b', false],
          ['c', true],
        ]),
      ),
    ).toBe('3 members · 2 here');
  });
});

describe('room list entries', () => {
  it('follow the other room events, and every one reloads the rooms', () => {
    const now = 1_700_000_000_000;
    expect(patchRoomEntry({ id: 'r', title: 'a' }, { type: 'room.archived' }, now)).toEqual({ id: 'r', title: 'a', archived: true, archived_at: 1_700_000_000 });
    expect(patchRoomEntry({ id: 'r', archived: true }, { type: 'room.unarchived' }, now)).toEqual({ id: 'r', archived: false, archived_at: null });
    expect(patchRoomEntry({ id: 'r', title: 'a' }, { type: 'room.updated', title: 'b' }, now)).toEqual({ id: 'r', title: 'b' });
    expect(patchRoomEntry({ id: 'r' }, { type: 'room.status', status: 'paused', paused: true, members: [] }, now)).toEqual({
      id: 'r',
      status: 'paused',
      paused: true,
      members: [],
    });
    const { loads } = run([{ type: 'room.archived', room_id: 'r' }, { type: 'room.transcript.final', room_id: 'r' }, { type: 'room.member.removed' }]);
    expect(loads).toBe(3);
  });

  it('drop a removed member’s live turns', () => {
    const { map } = run([start('ada'), start('bob', 2), { type: 'room.member.removed', room_id: 'r', member_id: 'bob' }]);
    expect([...map.get('r')!.live.keys()]).toEqual(['1:ada']);
    expect(map.get('r')!.speaker!.speakerId).toBe('ada');
  });
});

describe('loading the open room', () => {
  it('after a reconnect ends turns it no longer reports and keeps longer local text', () => {
    const held = run([start('ada', 1), delta('ada', 5, 'long local text'), start('bob', 2), { ...delta('bob', 1, 'b'), turn_seq: 2 }]).map.get('r')!;
    const answer = {
      contract: { v: 1 },
      active_turns: [{ turn_seq: 1, speaker_id: 'ada', delta_seq: 3, text: 'short', cancel_requested: true }],
    };
    const r = applyRoomLoad(held, answer, true);
    expect([...r.live.keys()]).toEqual(['1:ada']);
    expect(r.live.get('1:ada')!.text).toBe('long local text');
    expect(r.live.get('1:ada')!.stopping).toBe(true);
    expect(r.notices!.map((n) => [n.key, n.reason])).toEqual([['2:bob', 'reconnect_unconfirmed']]);
    expect(r.contract).toEqual({ v: 1 });
  });

  it('builds turns from the answer when it knows more', () => {
    const r = applyRoomLoad(
      undefined,
      {
        live_turn: { turn_seq: 3, speaker_id: 'ada', speaker_display: 'Ada', delta_seq: 7, text: 'x', voice: 'v', steps: [{ text: 'a' }, 'a', { kind: 'voice', text: 'b' }, { text: ' ' }] },
      },
      false,
    );
    const t = r.live.get('3:ada')!;
    expect(t).toMatchObject({ text: 'x', voice: '', display: 'Ada', steps: ['a', '💬 b'], lastTextSeq: 7, lastProgressSeq: 7 });
    expect(r.speaker).toBe(t);
    expect(r.contract).toBeNull();
  });

  it('without active turns ends what was live only after a reconnect', () => {
    const held = run([start('ada'), delta('ada', 1, 'x')]).map.get('r')!;
    expect(applyRoomLoad(held, { contract: null }, false).live.size).toBe(1);
    const after = applyRoomLoad(held, {}, true);
    expect(after.live.size).toBe(0);
    expect(after.notices!.map((n) => n.reason)).toEqual(['reconnect_unconfirmed']);
  });

  it('reads engines and steps as the coordinator sends them', () => {
    expect(readEngine({ model: 'm' })).toBeNull();
    expect(readEngine({ framework: 'f', model_ref: '', provider: '', attribution: ' ' })).toEqual({ framework: 'f', model: '', provider: '' });
    expect(normaliseSteps(['a', 'a', '', { text: 'b', kind: 'voice' }, 3])).toEqual(['a', '💬 b']);
  });
});

describe('the room store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function store(getRoom: () => unknown = () => ({})) {
    const calls: string[] = [];
    const host: RoomStoreHost = {
      invoke: fakeInvoke((cmd) => {
        calls.push(cmd);
        return getRoom();
      }),
      now: () => Date.now(),
      bumpRoomUnread: (id) => calls.push(`unread:${id}`),
      patchRoomEntry: (id) => calls.push(`patch:${id}`),
      loadRooms: () => calls.push('loadRooms'),
      transcript: (f) => calls.push(`transcript:${String(f.type)}`),
      changed: () => undefined,
    };
    return { s: new RoomStore(host), calls };
  }

  it('clears a bidding round after the larger of its wait and 5 s, plus 15 s', () => {
    for (const [wait, life] of [
      [2, 20_000],
      [30, 45_000],
    ]) {
      const { s } = store();
      s.apply({ type: 'room.bids.start', room_id: 'r', candidates: ['ada', { id: 'bob', display: 'Bob' }, 'ada', {}], wait_s: wait }, 'r');
      expect(s.state.get('r')!.bidding!.candidates).toEqual([
        { id: 'ada', display: null },
        { id: 'bob', display: 'Bob' },
      ]);
      vi.advanceTimersByTime(life - 1);
      expect(s.state.get('r')!.bidding).not.toBeNull();
      vi.advanceTimersByTime(1);
      expect(s.state.get('r')!.bidding).toBeNull();
    }
  });

  it('keeps a caption until 8 s after its last revision', () => {
    const { s } = store();
    const caption = { type: 'room.session.caption', room_id: 'r', session_id: 's', participant_id: 'p', text: 'hi' };
    s.apply(caption, 'r');
    vi.advanceTimersByTime(5_000);
    s.apply({ ...caption, revision: 2, text: 'hi there' }, 'r');
    vi.advanceTimersByTime(5_000);
    expect(s.state.get('r')!.captions!.get('s:p')).toMatchObject({ text: 'hi there', display: 'Participant', revision: 2 });
    vi.advanceTimersByTime(3_000);
    expect(s.state.get('r')!.captions!.size).toBe(0);
  });

  it('raises the transcript event, counts, patches and reloads as the effects ask', () => {
    const { s, calls } = store();
    s.apply({ type: 'room.message', room_id: 'q' }, 'r');
    s.apply({ type: 'room.archived', room_id: 'q' }, 'r');
    expect(calls).toEqual(['transcript:room.message', 'unread:q', 'patch:q', 'loadRooms']);
  });

  it('refreshes cancelable flags for a turn start in the open room without one', async () => {
    const { s, calls } = store(() => ({ active_turns: [{ turn_seq: 1, speaker_id: 'ada', cancelable: true }] }));
    s.apply(start('ada'), 'r');
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['get_room']);
    expect(s.state.get('r')!.live.get('1:ada')!.cancelable).toBe(true);
    // A start that says so itself asks for nothing.
    s.apply(start('bob', 2, { cancelable: false }), 'r');
    await vi.runAllTimersAsync();
    expect(calls).toEqual(['get_room']);
  });

  it.each([
    { name: 'turn starts in the open room', ask: (s: RoomStore, i: number) => s.apply(start(`speaker${i}`, i), 'r') },
    { name: 'reloads of the open room after reconnects', ask: (s: RoomStore) => void s.loadOpenRoom('r', true) },
  ])('a burst of a thousand $name costs at most two reads of the room', async ({ ask }) => {
    const { s, calls } = store(() => ({}));
    for (let i = 0; i < 1000; i++) ask(s, i);
    await vi.runAllTimersAsync();
    const reads = calls.filter((c) => c === 'get_room').length;
    expect(reads).toBeGreaterThanOrEqual(1);
    expect(reads).toBeLessThanOrEqual(2);
  });

  it('keeps the record when get_room fails', async () => {
    const { s } = store(() => {
      throw new Error('offline');
    });
    s.apply(start('ada', 1, { cancelable: true }), 'r');
    const before = s.state.get('r');
    await s.loadOpenRoom('r', true);
    expect(s.state.get('r')).toBe(before);
  });
});
