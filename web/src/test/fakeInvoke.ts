// A road to native code of a test's own, for code that takes an `Invoke`:
// every command, whatever its name, is answered by one function of the
// call's name and arguments (its value, or what it throws), so a test need
// not answer each command in the contract's types.
import type { Invoke } from '../bridge';

export type Answerer = (cmd: string, args: Record<string, unknown>) => unknown;

export function fakeInvoke(answer: Answerer): Invoke {
  const run = async (cmd: string, args?: object) => answer(cmd, (args ?? {}) as Record<string, unknown>);
  return run as Invoke;
}
