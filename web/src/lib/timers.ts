// Named one-shot timers that belong to one view: a timer set again under its
// name replaces the one before, and every timer goes when the view does, so
// nothing fires into a view that is gone.
import { useEffect, useState } from 'react';

export interface Timers {
  /** Runs `run` once after `ms`, in place of any timer of that name. */
  set(name: string, run: () => void, ms: number): void;
  clear(name: string): void;
  /** Whether the owner is still shown; nothing starts once it is gone. */
  alive(): boolean;
}

export interface OwnedTimers extends Timers {
  /** The owner is shown (again): timers may start. */
  start(): void;
  /** The owner is gone: every timer is cleared and none starts. */
  stop(): void;
}

export function createTimers(): OwnedTimers {
  const running = new Map<string, ReturnType<typeof setTimeout>>();
  let alive = true;
  const clear = (name: string) => {
    const timer = running.get(name);
    if (timer === undefined) return;
    clearTimeout(timer);
    running.delete(name);
  };
  return {
    set(name, run, ms) {
      clear(name);
      if (!alive) return;
      const timer = setTimeout(() => {
        if (running.get(name) === timer) running.delete(name);
        run();
      }, ms);
      running.set(name, timer);
    },
    clear,
    alive: () => alive,
    start() {
      alive = true;
    },
    stop() {
      alive = false;
      for (const name of [...running.keys()]) clear(name);
    },
  };
}

/** Timers of this component, all cleared when it unmounts. */
export function useTimers(): Timers {
  const [timers] = useState(createTimers);
  useEffect(() => {
    timers.start();
    return () => timers.stop();
  }, [timers]);
  return timers;
}

/** Whether the component is still shown, for work that goes on after an await. */
export function useMounted(): () => boolean {
  return useTimers().alive;
}
