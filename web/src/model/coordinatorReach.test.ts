import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { REACH_PROBE_MS, coordinatorReachable, noteCoordinatorOutcome, watchCoordinatorReach } from './coordinatorReach';

const REFUSED = "list rooms: Couldn't connect to server: Failed to connect to 127.0.0.1 port 41919 after 0 ms: Connection refused";

let frames: Array<(e: { payload: unknown }) => void> = [];
const listen = (async (_name: string, handler: (e: { payload: unknown }) => void) => {
  frames.push(handler);
  return () => void (frames = frames.filter((f) => f !== handler));
}) as never;

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
});
afterEach(() => vi.useRealTimers());

describe('the coordinator’s reach', () => {
  it.each([
    ['a refused coordinator read', 'list_rooms', REFUSED, false],
    ['a timed-out presence', 'me_presence', 'Timeout was reached: the request took longer than 15000 ms', false],
    ['a coordinator that answers with a refusal', 'list_rooms', 'list rooms returned 500 Internal Server Error', true],
    ['an agent that cannot be reached', 'send_message_stream', REFUSED, true],
  ])('%s', (_name, cmd, failure, reachable) => {
    const stop = watchCoordinatorReach({ invoke: vi.fn(async () => []) as never, listen });
    noteCoordinatorOutcome(cmd, failure);
    expect(coordinatorReachable()).toBe(reachable);
    stop();
  });

  it('asks again every few seconds while out of reach, and stops once it answers', async () => {
    let down = true;
    const invoke = vi.fn(async () => {
      if (down) throw REFUSED;
      return [];
    });
    const stop = watchCoordinatorReach({ invoke: invoke as never, listen });
    noteCoordinatorOutcome('me_presence', REFUSED);
    await vi.advanceTimersByTimeAsync(REACH_PROBE_MS * 2);
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(coordinatorReachable()).toBe(false);
    down = false;
    await vi.advanceTimersByTimeAsync(REACH_PROBE_MS);
    expect(coordinatorReachable()).toBe(true);
    await vi.advanceTimersByTimeAsync(REACH_PROBE_MS * 3);
    expect(invoke).toHaveBeenCalledTimes(3);
    stop();
  });

  it('a frame of the event stream means it is back', async () => {
    const stop = watchCoordinatorReach({ invoke: vi.fn(() => new Promise(() => undefined)) as never, listen });
    await Promise.resolve();
    noteCoordinatorOutcome('list_my_agents', REFUSED);
    expect(coordinatorReachable()).toBe(false);
    frames.forEach((f) => f({ payload: { type: 'coord.reconnected' } }));
    expect(coordinatorReachable()).toBe(true);
    stop();
  });
});
