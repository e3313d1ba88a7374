// A stand-in for the page bridge: commands answer from handlers the test
// sets (an unset command rejects, as a command the program lacks does), and
// events are fired by the test.
type Handler = (args: Record<string, unknown>) => unknown;
type Listener = (event: { event: string; id: number; payload: unknown }) => void;

export const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
const handlers = new Map<string, Handler>();
const listeners = new Map<string, Set<Listener>>();
let label: string | undefined = 'main';

export function answer(cmd: string, handler: Handler | unknown): void {
  handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
}

export function setWindowLabel(value: string | undefined): void {
  label = value;
}

export function reset(): void {
  calls.length = 0;
  handlers.clear();
  listeners.clear();
  label = 'main';
}

export function callsOf(cmd: string): Array<Record<string, unknown>> {
  return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
}

export function fire(event: string, payload: unknown): void {
  for (const listener of [...(listeners.get(event) ?? [])]) listener({ event, id: 1, payload });
}

export function listening(event: string): boolean {
  return (listeners.get(event)?.size ?? 0) > 0;
}

export const bridgeModule = {
  async invoke<T>(cmd: string, args?: object): Promise<T> {
    const a = (args ?? {}) as Record<string, unknown>;
    calls.push({ cmd, args: a });
    const handler = handlers.get(cmd);
    if (!handler) throw `command ${cmd} not found`;
    return (await handler(a)) as T;
  },
  async invokeRaw(): Promise<never> {
    throw 'not available';
  },
  async listen(event: string, handler: Listener): Promise<() => void> {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  },
  async emit(): Promise<void> {},
  async emitTo(): Promise<void> {},
  windowLabel(): string | undefined {
    return label;
  },
};
