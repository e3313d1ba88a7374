import { describe, expect, it, vi } from 'vitest';

import { ACTIVITY_TITLE, ActivityTracker, type ActivityCalls, type TurnEntry } from './activityTracker';

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function turn(over: Partial<TurnEntry> = {}): TurnEntry {
  return { agent: 'scout', name: 'Scout', castSeed: 'cast-scout', streaming: true, needsYou: false, lastState: null, ...over };
}

function setup(start: ActivityCalls['start'] = async (agent) => `act-${agent}`) {
  const log: string[] = [];
  const calls: ActivityCalls = {
    start: vi.fn(async (agent, name, cast, title) => {
      log.push(`start ${agent} ${name} ${cast} ${title}`);
      return start(agent, name, cast, title);
    }),
    update: vi.fn(async (id, phase) => void log.push(`update ${id} ${phase}`)),
    end: vi.fn(async (id, phase) => void log.push(`end ${id} ${phase}`)),
    discard: vi.fn(async () => void log.push('discard')),
  };
  return { log, tracker: new ActivityTracker(calls) };
}

describe('the activity tracker', () => {
  it('starts an activity for a streaming turn and moves it to needs_you once', async () => {
    const { log, tracker } = setup();
    tracker.sync([turn()]);
    tracker.sync([turn({ needsYou: true })]);
    tracker.sync([turn({ needsYou: true })]);
    await settle();
    expect(log).toEqual([`start scout Scout cast-scout ${ACTIVITY_TITLE}`, 'update act-scout needs_you']);
    expect(tracker.latestAgent()).toBe('scout');
  });

  it.each([
    ['input-required', false, 'needs_you'],
    ['input_required', false, 'needs_you'],
    [null, true, 'needs_you'],
    ['failed', false, 'stopped'],
    ['cancelled', false, 'stopped'],
    ['rejected', false, 'stopped'],
    ['completed', false, 'done'],
    [null, false, 'done'],
  ])('ends a turn whose last state is %s (needs you: %s) with %s', async (lastState, needsYou, phase) => {
    const { log, tracker } = setup();
    tracker.sync([turn()]);
    tracker.sync([turn({ streaming: false, lastState, needsYou })]);
    await settle();
    expect(log.slice(-1)).toEqual([`end act-scout ${phase}`]);
  });

  it('ends with stopped the activity of an Agent that left the list, and skips entries without an Agent', async () => {
    const { log, tracker } = setup();
    tracker.sync([turn(), turn({ agent: 'ada', name: 'Ada' }), turn({ agent: '' })]);
    tracker.sync([turn({ agent: 'ada', name: 'Ada' })]);
    await settle();
    expect(log).toEqual([`start scout Scout cast-scout ${ACTIVITY_TITLE}`, `start ada Ada cast-scout ${ACTIVITY_TITLE}`, 'end act-scout stopped']);
    expect(tracker.latestAgent()).toBe('ada');
  });

  it('a start that answers after a reset ends its activity and discards; calls queued before do nothing', async () => {
    let answer: (id: string | null) => void = () => undefined;
    const { log, tracker } = setup(() => new Promise((resolve) => (answer = resolve)));
    tracker.sync([turn({ needsYou: true })]);
    tracker.sync([turn({ streaming: false })]);
    tracker.reset();
    expect(tracker.latestAgent()).toBeNull();
    answer('late');
    await settle();
    expect(log).toEqual([`start scout Scout cast-scout ${ACTIVITY_TITLE}`, 'end late stopped', 'discard']);
  });

  it('an activity without an id makes no further call, as every start answers on the desktop', async () => {
    const { log, tracker } = setup(async () => null);
    tracker.sync([turn({ needsYou: true })]);
    tracker.sync([turn({ streaming: false })]);
    await settle();
    expect(log).toEqual([`start scout Scout cast-scout ${ACTIVITY_TITLE}`]);
  });

  it('keeps one activity’s calls in order, each after the previous settled, failures included', async () => {
    const { log, tracker } = setup();
    const calls = (tracker as unknown as { calls: ActivityCalls }).calls;
    vi.mocked(calls.update).mockImplementationOnce(async (id, phase) => {
      log.push(`update ${id} ${phase}`);
      throw new Error('device gone');
    });
    tracker.sync([turn()]);
    tracker.sync([turn({ needsYou: true })]);
    tracker.sync([turn({ needsYou: false })]);
    tracker.sync([turn({ streaming: false })]);
    await settle();
    expect(log).toEqual([`start scout Scout cast-scout ${ACTIVITY_TITLE}`, 'update act-scout needs_you', 'update act-scout working', 'end act-scout done']);
  });
});
