// The console protocol "corvane.console.v1" as the terminal speaks it: one
// JSON object per text frame from the page; the console confirms the ticket
// once, then every frame is terminal output.
export const CONSOLE_PROTOCOL = 'corvane.console.v1';
export const INPUT_CHUNK_BYTES = 65_536;

export const openMessage = (ticket: string) => JSON.stringify({ type: 'console_open', protocol: CONSOLE_PROTOCOL, ticket });
export const resizeMessage = (cols: number, rows: number) => JSON.stringify({ type: 'resize', cols, rows });

function utf8Length(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

/** Consecutive pieces of at most 65,536 UTF-8 bytes, never cutting a character. */
export function chunkInput(data: string, limit = INPUT_CHUNK_BYTES): string[] {
  const out: string[] = [];
  let start = 0;
  let bytes = 0;
  let i = 0;
  while (i < data.length) {
    const cp = data.codePointAt(i)!;
    const units = cp > 0xffff ? 2 : 1;
    // A lone surrogate is written as U+FFFD: three bytes.
    const size = cp >= 0xd800 && cp <= 0xdfff ? 3 : utf8Length(cp);
    if (bytes + size > limit) {
      out.push(data.slice(start, i));
      start = i;
      bytes = 0;
    }
    bytes += size;
    i += units;
  }
  out.push(data.slice(start));
  return out;
}

export const inputMessages = (data: string) => chunkInput(data).map((piece) => JSON.stringify({ type: 'input', data: piece }));

/** Whether a frame before ready confirms the ticket. */
export function isReady(frame: unknown): boolean {
  if (typeof frame !== 'string') return false;
  try {
    const v = JSON.parse(frame) as { type?: unknown; protocol?: unknown } | null;
    return !!v && typeof v === 'object' && v.type === 'console_ready' && v.protocol === CONSOLE_PROTOCOL;
  } catch {
    return false;
  }
}

export function closeReason(code: number): string {
  if (code === 4401) return 'unauthorized';
  if (code === 4404) return 'unknown agent';
  if (code === 4502) return 'no reachable address';
  return `code ${code}`;
}
