import { describe, expect, it } from 'vitest';

import { coalesced, coalescedBy } from './coalesce';

/** A reload whose runs the test ends one by one; `seen` is the state each run started from. */
function reloadOf<K = void>() {
  const runs: Array<{ key: K; seen: number; end(fail?: boolean): void }> = [];
  let state = 0;
  const run = (key: K) =>
    new Promise<void>((resolve, reject) => {
      runs.push({ key, seen: state, end: (fail) => (fail ? reject(new Error('load failed')) : resolve()) });
    });
  return { runs, run, change: () => state++ };
}

type Loads = ReturnType<typeof reloadOf<void>>;

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a coalesced reload', () => {
  it('runs a burst as the run under way and one more, which starts from the state after the burst', async () => {
    const r = reloadOf<void>();
    const reload = coalesced(() => r.run());
    const asks: Promise<void>[] = [];
    for (let i = 0; i < 1000; i++) {
      asks.push(reload());
      r.change();
    }
    // The first ask starts at once, the rest wait.
    expect(r.runs).toHaveLength(1);
    r.runs[0].end();
    await settle();
    expect(r.runs).toHaveLength(2);
    expect(r.runs[1].seen).toBe(1000);
    r.runs[1].end();
    await Promise.all(asks);
    expect(r.runs).toHaveLength(2);
    // Idle again: the next ask runs at once.
    void reload();
    expect(r.runs).toHaveLength(3);
  });

  it('the asks that came while a run was under way are answered by the run after it', async () => {
    const r = reloadOf<void>();
    const reload = coalesced(() => r.run());
    const first = reload();
    let laterDone = false;
    const later = reload().then(() => void (laterDone = true));
    r.runs[0].end();
    await first;
    await settle();
    expect(laterDone).toBe(false);
    r.runs[1].end();
    await later;
    expect(laterDone).toBe(true);
  });

  it.each([
    { name: 'a run that fails', start: (r: Loads) => () => r.run() },
    {
      name: 'a run that throws before it starts',
      start: (r: Loads) => {
        let calls = 0;
        return () => {
          if (calls++ === 0) throw new Error('no start');
          return r.run();
        };
      },
    },
  ])('$name fails its own asks only; the gate stays usable', async ({ start }) => {
    const r = reloadOf<void>();
    const reload = coalesced(start(r));
    const first = reload();
    const waiting = reload();
    r.runs[0]?.end(true);
    await expect(first).rejects.toThrow();
    await settle();
    r.runs.at(-1)!.end();
    await expect(waiting).resolves.toBeUndefined();
    const again = reload();
    r.runs.at(-1)!.end();
    await expect(again).resolves.toBeUndefined();
  });
});

describe('reloads coalesced by key', () => {
  it('keeps one run under way and one waiting for each key, each key apart', async () => {
    const r = reloadOf<string>();
    const reload = coalescedBy((key: string) => r.run(key));
    for (let i = 0; i < 100; i++) {
      void reload('a');
      void reload('b');
    }
    expect(r.runs.map((x) => x.key)).toEqual(['a', 'b']);
    r.runs[0].end();
    await settle();
    expect(r.runs.map((x) => x.key)).toEqual(['a', 'b', 'a']);
    r.runs[1].end();
    r.runs[2].end();
    await settle();
    expect(r.runs.map((x) => x.key)).toEqual(['a', 'b', 'a', 'b']);
    r.runs[3].end();
    await settle();
    // Every key idle: each runs at once again.
    void reload('a');
    void reload('b');
    expect(r.runs).toHaveLength(6);
  });

  it('a stream of keys that each ask once runs each once, and a key asked again once idle runs at once', async () => {
    const r = reloadOf<string>();
    const reload = coalescedBy((key: string) => r.run(key));
    const asks = Array.from({ length: 10_000 }, (_, i) => reload(`room-${i}`));
    expect(r.runs).toHaveLength(10_000);
    for (const run of r.runs) run.end();
    await Promise.all(asks);
    await settle();
    expect(r.runs).toHaveLength(10_000);
    // A key asked again after it went idle starts a run of its own at once.
    void reload('room-0');
    expect(r.runs).toHaveLength(10_001);
  });
});
