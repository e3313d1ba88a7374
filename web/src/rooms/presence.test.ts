import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, invoke } from '../test/fakeBridge';
import { mainView, MainTyping, RoomTyping, startMainPresence, startRoomPresence, type PageEvents } from './presence';

function recorder(fail = false) {
  fake.reset();
  fake.otherwise(() => (fail ? Promise.reject(new Error('offline')) : null));
  return { sent: fake.calls, invoke };
}

function fakeEvents(initiallyVisible = true) {
  let visible = initiallyVisible;
  const handlers = new Map<string, Set<() => void>>();
  const events: PageEvents = {
    visible: () => visible,
    on(kind, run) {
      const set = handlers.get(kind) ?? new Set();
      set.add(run);
      handlers.set(kind, set);
      return () => set.delete(run);
    },
  };
  return {
    events,
    setVisible(v: boolean) {
      visible = v;
      for (const run of handlers.get('visibility') ?? []) run();
    },
    fire(kind: string) {
      for (const run of handlers.get(kind) ?? []) run();
    },
    listeners: () => [...handlers.values()].reduce((n, s) => n + s.size, 0),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('main-window presence', () => {
  it('sends at start, every 5 s, on visibility, focus and setup changes, and false at the end', () => {
    const { sent, invoke } = recorder(true);
    const page = fakeEvents(false);
    let agent: string | null = null;
    const stop = startMainPresence(invoke, page.events, () => ({ deviceId: 'd', agent, contextId: null, platform: 'linux', view: 'chat', setup: undefined }));
    vi.advanceTimersByTime(5_000);
    agent = 'ada';
    page.setVisible(true);
    page.fire('focus');
    page.fire('setup');
    vi.advanceTimersByTime(4_999);
    stop();
    vi.advanceTimersByTime(20_000);
    expect(sent.map((s) => [s.args.focused, s.args.agent])).toEqual([
      [false, null],
      [false, null],
      [true, 'ada'],
      [true, 'ada'],
      [true, 'ada'],
      [false, 'ada'],
    ]);
    expect(sent[0]).toEqual({
      cmd: 'me_presence',
      args: { deviceId: 'd', focused: false, agent: null, contextId: null, platform: 'linux', view: 'chat', setup: null },
    });
    expect(page.listeners()).toBe(0);
  });

  it('names the view', () => {
    expect(mainView(true, true, 'files')).toBe('room');
    expect(mainView(false, true, 'terminal')).toBe('terminal');
    expect(mainView(false, true, 'work')).toBe('chat');
    expect(mainView(false, true, 'scheduled')).toBe('chat');
    expect(mainView(false, false, 'files')).toBe('chat');
  });
});

describe('main-window typing', () => {
  it('repeats true at most once per 4 s while typing steadily', () => {
    const { sent, invoke } = recorder();
    const t = new MainTyping(
      invoke,
      () => 'd',
      () => Date.now(),
    );
    // A keystroke every 250 ms for 10 s.
    for (let ms = 0; ms < 10_000; ms += 250) {
      t.report('ada', 'c1', 'x'.repeat(ms / 250 + 1));
      vi.advanceTimersByTime(250);
    }
    const at = sent.map((s) => s.args.typing);
    expect(at).toEqual([true, true, true]);
    expect(sent[0].args).toEqual({ deviceId: 'd', agent: 'ada', typing: true, contextId: 'c1' });
  });

  it('ends with a blank draft, a change of agent or a stop, never on its own', () => {
    const { sent, invoke } = recorder();
    const t = new MainTyping(
      invoke,
      () => 'd',
      () => Date.now(),
    );
    t.report('ada', 'c1', 'hi');
    vi.advanceTimersByTime(60_000);
    expect(sent).toHaveLength(1);
    t.report('ada', 'c1', '   ');
    t.report('ada', 'c1', 'again');
    t.report('bob', null, 'b');
    t.stop();
    t.stop();
    t.report(null, null, 'no agent');
    expect(sent.map((s) => [s.args.agent, s.args.contextId, s.args.typing])).toEqual([
      ['ada', 'c1', true],
      ['ada', 'c1', false],
      ['ada', 'c1', true],
      ['ada', 'c1', false],
      ['bob', null, true],
      ['bob', null, false],
    ]);
  });
});

describe('room typing and presence', () => {
  it('sends true once per burst and false after 3 s idle', () => {
    const { sent, invoke } = recorder();
    const t = new RoomTyping(invoke, 'r1', () => 'd');
    t.draftChanged('a');
    vi.advanceTimersByTime(2_000);
    t.draftChanged('ab');
    vi.advanceTimersByTime(2_999);
    expect(sent.map((s) => s.args.typing)).toEqual([true]);
    vi.advanceTimersByTime(1);
    t.draftChanged('abc');
    t.draftChanged('  ');
    t.draftChanged('');
    expect(sent.map((s) => s.args.typing)).toEqual([true, false, true, false]);
    expect(sent[0]).toEqual({ cmd: 'room_typing', args: { roomId: 'r1', typing: true, deviceId: 'd' } });
  });

  it('reports presence while the room is open and ends its typing when it closes', () => {
    const { sent, invoke } = recorder();
    const page = fakeEvents(true);
    const typing = new RoomTyping(invoke, 'r1', () => 'd');
    const stop = startRoomPresence(invoke, page.events, 'r1', () => 'd', typing);
    vi.advanceTimersByTime(10_000);
    page.fire('focus');
    page.setVisible(false);
    typing.draftChanged('x');
    stop();
    vi.advanceTimersByTime(10_000);
    expect(sent.map((s) => `${s.cmd}:${String(s.args.focused ?? s.args.typing)}`)).toEqual([
      'room_presence:true',
      'room_presence:true',
      'room_presence:true',
      'room_presence:false',
      'room_typing:true',
      'room_presence:false',
      'room_typing:false',
    ]);
    expect(page.listeners()).toBe(0);
  });
});
