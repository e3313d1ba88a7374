// Reports the page's own failures to the native signal machinery. Reports
// never wait and never fail; a page sends at most 20 per minute.
import { invoke } from '../bridge';

export type Severity = 'info' | 'warning' | 'error' | 'fatal';

export interface PageFrame {
  file: string;
  line: number;
}

export interface SignalOptions {
  errorClass?: string | null;
  frames?: PageFrame[] | null;
  attrs?: Record<string, unknown> | null;
}

const WINDOW_MS = 60_000;
const PER_WINDOW = 20;
const ERROR_CLASS = /^[A-Za-z_][A-Za-z0-9_]{0,79}$/;
const HASH_SUFFIX = /-[A-Za-z0-9_-]{8}$/;
const MODULE_NAME = /^[A-Za-z0-9_-]{1,80}$/;
const LOCATION = /\/assets\/([^/\s?#:)]+)\.js(?:[?#][^\s:)]*)?:(\d+)(?::\d+)?/;
const MAX_LINE = 1_000_000;

let windowStart = 0;
let count = 0;

export function reportUiSignal(code: string, severity: Severity, options: SignalOptions = {}): void {
  const now = Date.now();
  // The window is fixed: a report exactly 60,000 ms after its start still
  // counts against it.
  if (now - windowStart > WINDOW_MS) {
    windowStart = now;
    count = 0;
  }
  if (count >= PER_WINDOW) return;
  count += 1;
  try {
    invoke('report_ui_signal', {
      code,
      severity,
      errorClass: options.errorClass ?? null,
      frames: options.frames ?? null,
      attrs: options.attrs ?? null,
    }).catch(() => undefined);
  } catch {
    // Reporting must never break the page.
  }
}

/** The first usable page frame in a stack (or location) text. */
export function frameFromStack(text: unknown): PageFrame | undefined {
  if (typeof text !== 'string') return undefined;
  for (const lineText of text.split('\n')) {
    const m = LOCATION.exec(lineText);
    if (!m) continue;
    const name = m[1].replace(HASH_SUFFIX, '');
    const line = Number(m[2]);
    if (!MODULE_NAME.test(name) || !Number.isSafeInteger(line) || line > MAX_LINE) continue;
    return { file: `assets/${name}.js`, line };
  }
  return undefined;
}

/** The constructor name of an error object, when it looks like a class name. */
export function errorClassOf(value: unknown): string | undefined {
  if (value === null || typeof value !== 'object') return undefined;
  try {
    const name: unknown = (value as { constructor?: { name?: unknown } }).constructor?.name;
    return typeof name === 'string' && ERROR_CLASS.test(name) ? name : undefined;
  } catch {
    return undefined;
  }
}

function stackOf(error: unknown): string | undefined {
  if (error === null || typeof error !== 'object') return undefined;
  try {
    const stack: unknown = (error as { stack?: unknown }).stack;
    return typeof stack === 'string' ? stack : undefined;
  } catch {
    return undefined;
  }
}

export function reportUiError(code: string, error: unknown, location?: string): void {
  const frame = frameFromStack(stackOf(error)) ?? frameFromStack(location);
  reportUiSignal(code, 'error', {
    errorClass: errorClassOf(error) ?? null,
    frames: frame ? [frame] : null,
  });
}

/** Reports the window's uncaught errors and unhandled rejections under `code`. */
export function installUiErrorReporting(code: string, win: Window = window): void {
  win.addEventListener('error', (event: ErrorEvent) => {
    const location = event.filename ? `${event.filename}:${event.lineno}` : undefined;
    reportUiError(code, event.error, location);
  });
  win.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    reportUiError(code, event.reason);
  });
}

export const reportSignal = reportUiSignal;
export const reportError = reportUiError;

/** Test hook: a fresh counting window. */
export function resetUiSignalsForTests(): void {
  windowStart = 0;
  count = 0;
}
