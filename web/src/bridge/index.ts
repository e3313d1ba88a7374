// The page's only road to native code. Commands travel as script messages
// through the bridge native code installs in an isolated world of the
// program's own windows, reached by DOM events on this document; where there
// is no bridge (and for raw byte bodies) they go as POST requests to the
// `ipc:` scheme. Events come back through `window.__QUILLON__.event`, which
// native code calls for every event this page listens to.

import type { Invoke, InvokeRaw } from './commands';

export { errorText, type ErrorTextOptions } from './errorText';
export { Channel } from './channel';
// The contract: every command with its arguments and answer.
export { invokeCall, withKey } from './commands';
export type {
  ArgsObject,
  ArgsOf,
  CallWithout,
  CommandCall,
  CommandName,
  Commands,
  CommandsTaking,
  GhostAgent,
  HeadersOf,
  Invoke,
  InvokeRaw,
  NoArgs,
  RawCommandName,
  RawCommands,
  RawResultOf,
  ResultOf,
  SendArgs,
} from './commands';
export type * from './answers';

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

type Handler = (event: Event<unknown>) => void;

interface NativeHooks {
  label?: string;
  event?: (name: string, payload: unknown) => void;
}

declare global {
  interface Window {
    __QUILLON__?: NativeHooks;
  }
}

const IPC_BASE = 'ipc://localhost/';
const handlers = new Map<string, Map<number, Handler>>();
let nextHandler = 1;

function hooks(): NativeHooks {
  if (typeof window === 'undefined') return {};
  window.__QUILLON__ ??= {};
  return window.__QUILLON__;
}

function dispatch(name: string, payload: unknown): void {
  const byId = handlers.get(name);
  if (!byId) return;
  for (const [id, handler] of [...byId]) {
    try {
      handler({ event: name, id, payload });
    } catch (error) {
      console.error(`listener of ${name} failed`, error);
    }
  }
}

hooks().event = dispatch;

async function readBody(response: Response): Promise<unknown> {
  const type = response.headers.get('content-type') ?? '';
  if (type.startsWith('application/json')) {
    const text = await response.text();
    return text === '' ? null : JSON.parse(text);
  }
  return new Uint8Array(await response.arrayBuffer());
}

interface BridgeAnswer {
  status: number;
  json?: unknown;
  bytes?: string;
}

const pendingCalls = new Map<string, (answer: BridgeAnswer) => void>();
let nextCall = 1;

if (typeof document !== 'undefined') {
  document.addEventListener('quillon:answer', (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    const settle = pendingCalls.get(detail.slice(0, cut));
    if (!settle) return;
    pendingCalls.delete(detail.slice(0, cut));
    let answer: BridgeAnswer;
    try {
      answer = JSON.parse(detail.slice(cut + 1)) as BridgeAnswer;
    } catch (error) {
      answer = { status: 500, json: `unreadable answer: ${String(error)}` };
    }
    settle(answer);
  });
}

function decodeBytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

// Sends through the bridge; none when this document has no bridge.
function viaBridge(cmd: string, argsText: string): Promise<BridgeAnswer> | null {
  if (typeof document === 'undefined' || cmd.includes('\n')) return null;
  const id = String(nextCall++);
  const answered = new Promise<BridgeAnswer>((resolve) => pendingCalls.set(id, resolve));
  const call = new CustomEvent('quillon:call', { detail: `${id}\n${cmd}\n${argsText}`, cancelable: true });
  // The bridge takes a call by cancelling its event.
  if (document.dispatchEvent(call)) {
    pendingCalls.delete(id);
    return null;
  }
  return answered;
}

/** Calls a native command; rejects with the command's error value (usually a text). */
export const invoke = send as Invoke;

/** Told of every command's end: its name and its failure, or null on success. */
export type CommandObserver = (cmd: string, failure: unknown) => void;

const observers = new Set<CommandObserver>();

/**
 * Watches the commands' outcomes (whether the coordinator answers is learnt
 * from the requests that go to it); resolves nothing, changes nothing.
 */
export function observeCommands(observer: CommandObserver): () => void {
  observers.add(observer);
  return () => void observers.delete(observer);
}

function tellObservers(cmd: string, failure: unknown): void {
  for (const observer of [...observers]) {
    try {
      observer(cmd, failure);
    } catch (error) {
      console.error('command observer failed', error);
    }
  }
}

async function send(cmd: string, args?: object): Promise<unknown> {
  if (observers.size === 0) return deliver(cmd, args);
  try {
    const value = await deliver(cmd, args);
    tellObservers(cmd, null);
    return value;
  } catch (failure) {
    tellObservers(cmd, failure ?? 'failed');
    throw failure;
  }
}

async function deliver(cmd: string, args?: object): Promise<unknown> {
  const argsText = JSON.stringify(args ?? {});
  const bridged = viaBridge(cmd, argsText);
  if (bridged) {
    const answer = await bridged;
    const value = answer.bytes !== undefined ? decodeBytes(answer.bytes) : (answer.json ?? null);
    if (answer.status < 200 || answer.status > 299) throw value;
    return value;
  }
  let response: Response;
  try {
    response = await fetch(IPC_BASE + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: argsText,
    });
  } catch (error) {
    throw `command ${cmd} could not be sent: ${String(error)}`;
  }
  const value = await readBody(response);
  if (!response.ok) throw value;
  return value;
}

/**
 * Calls a native command with a raw byte body and its arguments as request
 * headers. A name known only as a plain string is deprecated as for `invoke`.
 */
export const invokeRaw = sendRaw as InvokeRaw;

async function sendRaw(cmd: string, body: Uint8Array, headers: Record<string, string> = {}): Promise<unknown> {
  const response = await fetch(IPC_BASE + encodeURIComponent(cmd), {
    method: 'POST',
    headers: { ...headers, 'Content-Type': 'application/octet-stream' },
    body: body as BodyInit,
  });
  const value = await readBody(response);
  if (!response.ok) throw value;
  return value;
}

/** Listens to a native event; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: (event: Event<T>) => void): Promise<() => void> {
  const id = nextHandler++;
  let byId = handlers.get(event);
  if (!byId) {
    byId = new Map();
    handlers.set(event, byId);
  }
  byId.set(id, handler as Handler);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (error) {
    byId.delete(id);
    throw error;
  }
  return () => {
    const current = handlers.get(event);
    current?.delete(id);
    if (current?.size === 0) handlers.delete(event);
    void invoke('plugin:event|unlisten', { event, handler: id }).catch(() => undefined);
  };
}

/** Emits an event to every window that listens to it (this one included). */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** Emits an event to the window labelled `label` only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
}

/** The label of this page's window, as native code set it before the page ran. */
export function windowLabel(): string | undefined {
  return hooks().label;
}
