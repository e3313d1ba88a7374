// H.264 access units as the web engine's decoder takes them.

/** The NAL units of an H.264 access unit in Annex B form, start codes removed. */
export function annexBUnits(data: Uint8Array): Uint8Array[] {
  const starts: { at: number; body: number }[] = [];
  for (let i = 0; i + 2 < data.length; i++) {
    if (data[i] !== 0 || data[i + 1] !== 0) continue;
    if (data[i + 2] === 1) {
      starts.push({ at: i, body: i + 3 });
      i += 2;
    } else if (data[i + 2] === 0 && data[i + 3] === 1) {
      starts.push({ at: i, body: i + 4 });
      i += 3;
    }
  }
  return starts.map((s, k) => data.subarray(s.body, k + 1 < starts.length ? starts[k + 1].at : data.length)).filter((u) => u.length > 0);
}

const NAL_SPS = 7;
const NAL_PPS = 8;
const NAL_AUD = 9;

export interface AvcAccessUnit {
  /** The decoder configuration (an `avcC` record) when the unit carries its SPS and PPS. */
  description?: Uint8Array;
  /** The codec string from that SPS. */
  codec?: string;
  /** The unit's other NAL units, each behind a 4-byte big-endian length. */
  data: Uint8Array;
}

/**
 * Turns an Annex B access unit into the length-prefixed form the web engine's
 * H.264 decoder takes: it refuses Annex B chunks without a configuration, so
 * the parameter sets become the `avcC` description instead.
 */
export function toAvc(annexB: Uint8Array): AvcAccessUnit {
  const units = annexBUnits(annexB);
  const sps = units.filter((u) => (u[0] & 0x1f) === NAL_SPS && u.length >= 4);
  const pps = units.filter((u) => (u[0] & 0x1f) === NAL_PPS);
  const rest = units.filter((u) => ![NAL_SPS, NAL_PPS, NAL_AUD].includes(u[0] & 0x1f));
  const data = new Uint8Array(rest.reduce((n, u) => n + 4 + u.length, 0));
  let at = 0;
  for (const u of rest) {
    new DataView(data.buffer).setUint32(at, u.length);
    data.set(u, at + 4);
    at += 4 + u.length;
  }
  if (sps.length === 0 || pps.length === 0) return { data };
  // One of each is all a stream of this client's senders carries; the first
  // of each names the configuration.
  const [s, p] = [sps[0], pps[0]];
  const description = new Uint8Array(6 + 2 + s.length + 1 + 2 + p.length);
  description.set([1, s[1], s[2], s[3], 0xff, 0xe1]);
  new DataView(description.buffer).setUint16(6, s.length);
  description.set(s, 8);
  description[8 + s.length] = 1;
  new DataView(description.buffer).setUint16(9 + s.length, p.length);
  description.set(p, 11 + s.length);
  const hex = (n: number) => n.toString(16).padStart(2, '0');
  return { description, codec: `avc1.${hex(s[1])}${hex(s[2])}${hex(s[3])}`, data };
}
