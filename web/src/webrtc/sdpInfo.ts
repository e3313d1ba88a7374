// What the page needs to know of a session description: its media sections
// in order, with their mid, kind, direction, stream and track ids and codecs.

export interface MediaSection {
  index: number;
  kind: string;
  mid: string | null;
  direction: RTCRtpTransceiverDirection;
  streamIds: string[];
  trackId: string | null;
  codecs: { payloadType: number; mimeType: string; clockRate: number }[];
}

const DIRECTIONS = new Set(['sendrecv', 'sendonly', 'recvonly', 'inactive']);

export function mediaSections(sdp: string): MediaSection[] {
  const out: MediaSection[] = [];
  for (const raw of sdp.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('m=')) {
      out.push({ index: out.length, kind: line.slice(2).split(' ')[0], mid: null, direction: 'sendrecv', streamIds: [], trackId: null, codecs: [] });
      continue;
    }
    const section = out[out.length - 1];
    if (!section || !line.startsWith('a=')) continue;
    const attr = line.slice(2);
    if (attr.startsWith('mid:')) section.mid = attr.slice(4);
    else if (DIRECTIONS.has(attr)) section.direction = attr as RTCRtpTransceiverDirection;
    else if (attr.startsWith('msid:')) {
      const [stream, track] = attr.slice(5).split(' ');
      if (stream && stream !== '-') section.streamIds.push(stream);
      if (track) section.trackId = track;
    } else if (attr.startsWith('rtpmap:')) {
      const m = /^rtpmap:(\d+) ([^/]+)\/(\d+)/.exec(attr);
      if (m) section.codecs.push({ payloadType: Number(m[1]), mimeType: `${section.kind}/${m[2]}`, clockRate: Number(m[3]) });
    }
  }
  return out;
}

/** The direction a receiver sees from the remote side's direction. */
export function reversed(direction: RTCRtpTransceiverDirection): RTCRtpTransceiverDirection {
  if (direction === 'sendonly') return 'recvonly';
  if (direction === 'recvonly') return 'sendonly';
  return direction;
}
