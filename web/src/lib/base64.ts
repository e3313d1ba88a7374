// Standard Base64 for byte bodies that travel as text.

const CODES = Uint8Array.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', (c) => c.charCodeAt(0));
const PAD = 61; // "="
const latin1 = new TextDecoder('latin1');

type WithNativeBase64 = Uint8Array & { toBase64?: () => string };

/**
 * Standard Base64 of `bytes`: the engine's own encoder where it has one,
 * else a table encoder writing the text's bytes at once. Both are many
 * times faster than a binary string for `btoa`, which a clip of seconds of
 * audio made the slowest step between the end of an utterance and its
 * request.
 */
export function toBase64(bytes: Uint8Array): string {
  const native = (bytes as WithNativeBase64).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const whole = bytes.length - (bytes.length % 3);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  for (let i = 0; i < whole; i += 3, o += 4) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = CODES[v >> 18];
    out[o + 1] = CODES[(v >> 12) & 63];
    out[o + 2] = CODES[(v >> 6) & 63];
    out[o + 3] = CODES[v & 63];
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const v = (bytes[whole] << 16) | (rest === 2 ? bytes[whole + 1] << 8 : 0);
    out[o] = CODES[v >> 18];
    out[o + 1] = CODES[(v >> 12) & 63];
    out[o + 2] = rest === 2 ? CODES[(v >> 6) & 63] : PAD;
    out[o + 3] = PAD;
  }
  return latin1.decode(out);
}

/** The byte length that standard Base64 text decodes to. */
export function base64Length(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((text.length * 3) / 4) - padding);
}
