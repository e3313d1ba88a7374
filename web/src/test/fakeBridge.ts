// A stand-in for the page's bridge to native code, shared by every page test.
// A test file swaps the bridge module for it:
//
//   vi.mock('../bridge', () => import('../test/fakeBridge'));
//
// and then, through `fake`, answers commands with a value or an error, reads
// the calls made, and fires native events at the page's listeners. Its
// `invoke` also serves code that takes an `Invoke` of its own. A command
// nobody answered rejects, as one the program lacks does, unless the test
// says otherwise. `invoke`, `invokeRaw`, `listen`, `emit` and `emitTo` are
// spies, so a test may also assert on them directly. Everything lives on the
// global object, so a test that resets its modules (and so loads this module
// afresh) still talks to the same fake.
import { vi, type Mock } from 'vitest';

import type { Event, Invoke, InvokeRaw } from '../bridge';

export { errorText, type ErrorTextOptions } from '../bridge/errorText';
export { Channel } from '../bridge/channel';
export { invokeCall, withKey } from '../bridge/commands';
export type { Event, Invoke, InvokeRaw } from '../bridge';

type Args = Record<string, unknown>;
/** What answers a command: its value (or a promise of it); throwing rejects the call with what was thrown. */
export type Answer = (args: Args, cmd: string) => unknown;
type Listener = (event: Event<unknown>) => void;

export interface Call {
  cmd: string;
  args: Args;
}

const unanswered: Answer = (_args, cmd) => {
  throw `command ${cmd} not found`;
};

function makeState() {
  const state = {
    calls: [] as Call[],
    answered: [] as Array<{ cmd: string; done: Promise<unknown> }>,
    answers: new Map<string, Answer>(),
    listeners: new Map<string, Map<number, Listener>>(),
    otherwise: unanswered,
    label: 'main' as string | undefined,
    nextListener: 1,
    invoke: vi.fn(async (cmd: string, args?: object) => call(cmd, (args ?? {}) as Args)) as Mock<(cmd: string, args?: object) => Promise<unknown>> & Invoke,
    /** A raw call answers from the same table; its arguments are `{ body, headers }`. */
    invokeRaw: vi.fn(async (cmd: string, body: Uint8Array, headers: Record<string, string> = {}) => call(cmd, { body, headers })) as Mock<
      (cmd: string, body: Uint8Array, headers?: Record<string, string>) => Promise<unknown>
    > &
      InvokeRaw,
    listen: vi.fn(async (event: string, handler: Listener) => {
      const id = state.nextListener++;
      let byId = state.listeners.get(event);
      if (!byId) state.listeners.set(event, (byId = new Map()));
      byId.set(id, handler);
      // A spy too, so a test can tell how often the page stopped listening.
      return vi.fn(() => {
        byId.delete(id);
      });
    }) as Mock<(event: string, handler: Listener) => Promise<Mock<() => void>>> & (<T>(event: string, handler: (event: Event<T>) => void) => Promise<() => void>),
    // Emitting only records the call: no native side passes it on.
    emit: vi.fn(async (_event: string, _payload?: unknown) => undefined),
    emitTo: vi.fn(async (_label: string, _event: string, _payload?: unknown) => undefined),
  };
  return state;
}

const KEY = Symbol.for('quillon.test.fakeBridge');
const holder = globalThis as { [KEY]?: ReturnType<typeof makeState> };
const state = (holder[KEY] ??= makeState());

// The real bridge writes the arguments out when the call is made, so a later
// change of the caller's object is not part of the call.
function snapshot(args: Args): Args {
  try {
    return structuredClone(args);
  } catch {
    return args;
  }
}

function call(cmd: string, given: Args): Promise<unknown> {
  const args = snapshot(given);
  state.calls.push({ cmd, args });
  const answer = (async () => (state.answers.get(cmd) ?? state.otherwise)(args, cmd))();
  state.answered.push({ cmd, done: answer });
  return answer;
}

export const { invoke, invokeRaw, listen, emit, emitTo } = state;

/** The commands' outcomes are not watched under the fake: a test says what it means by hand. */
export function observeCommands(_observer: (cmd: string, failure: unknown) => void): () => void {
  return () => undefined;
}

export function windowLabel(): string | undefined {
  return state.label;
}

function answerOf(value: unknown): Answer {
  return typeof value === 'function' ? (value as Answer) : () => value;
}

/** Answers `cmd` with `value`, or with what the function `value` gives for the call's arguments. */
function answer(cmd: string, value: Answer): void;
function answer(cmd: string, value: unknown): void;
function answer(cmd: string, value: unknown): void {
  state.answers.set(cmd, answerOf(value));
}

export const fake = {
  answer,
  /** Answers every command in `table` as `answer` does. */
  answers(table: Record<string, unknown>): void {
    for (const [cmd, value] of Object.entries(table)) state.answers.set(cmd, answerOf(value));
  },
  /**
   * Answers the calls of `cmd` one at a time, each with the next of `values`
   * as `answer` does; a call past the last goes as one nobody answered.
   */
  answerInTurn(cmd: string, ...values: unknown[]): void {
    const queue = values.map(answerOf);
    state.answers.set(cmd, (args, name) => (queue.shift() ?? state.otherwise)(args, name));
  },
  /** Rejects `cmd` with `error` (commands reject with their error value, usually a text). */
  fail(cmd: string, error: unknown): void {
    state.answers.set(cmd, () => {
      throw error;
    });
  },
  /** How a command nobody answered ends; by default it rejects with "command <name> not found". */
  otherwise(value: unknown): void {
    state.otherwise = answerOf(value);
  },
  /** A promise that never settles: an answer for a command that is still running. */
  pending(): Promise<never> {
    return new Promise<never>(() => undefined);
  },
  /** Every call so far, in order. */
  get calls(): readonly Call[] {
    return state.calls;
  },
  /** The arguments of every call of `cmd`, in order. */
  callsOf(cmd: string): Args[] {
    return state.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  },
  /**
   * Resolves once every call of `cmd` made so far has its answer, after the
   * callers' own reactions to those answers (they were waiting first).
   */
  async settled(cmd: string): Promise<void> {
    await Promise.allSettled(state.answered.filter((a) => a.cmd === cmd).map((a) => a.done));
  },
  /** Fires the native event `event` at every listener of it. */
  fire(event: string, payload: unknown): void {
    for (const [id, handler] of [...(state.listeners.get(event) ?? [])]) handler({ event, id, payload });
  },
  /** Whether the page listens to `event`. */
  listening(event: string): boolean {
    return (state.listeners.get(event)?.size ?? 0) > 0;
  },
  setWindowLabel(value: string | undefined): void {
    state.label = value;
  },
  /** Forgets every answer, call and listener, and clears the spies. */
  reset(): void {
    state.calls.length = 0;
    state.answered.length = 0;
    state.answers.clear();
    state.listeners.clear();
    state.otherwise = unanswered;
    state.label = 'main';
    for (const spy of [invoke, invokeRaw, listen, emit, emitTo]) spy.mockClear();
  },
};
