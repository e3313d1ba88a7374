// The event classes and handler attributes of the page's WebRTC objects.

/** Defines `on<name>` attributes that add and remove one listener each, as the platform's do. */
export function defineHandlers(proto: object, names: readonly string[]): void {
  for (const name of names) {
    const slot = Symbol(name);
    Object.defineProperty(proto, `on${name}`, {
      configurable: true,
      enumerable: true,
      get(this: Record<symbol, EventListener | null>) {
        return this[slot] ?? null;
      },
      set(this: EventTarget & Record<symbol, EventListener | null>, fn: EventListener | null) {
        if (this[slot]) this.removeEventListener(name, this[slot]);
        this[slot] = typeof fn === 'function' ? fn : null;
        if (this[slot]) this.addEventListener(name, this[slot]);
      },
    });
  }
}

export class IceCandidate {
  readonly candidate: string;
  readonly sdpMid: string | null;
  readonly sdpMLineIndex: number | null;
  readonly usernameFragment: string | null;
  readonly foundation: string | null = null;
  readonly component: 'rtp' | 'rtcp' | null = null;
  readonly priority: number | null = null;
  readonly address: string | null = null;
  readonly protocol: 'udp' | 'tcp' | null = null;
  readonly port: number | null = null;
  readonly type: RTCIceCandidateType | null = null;

  constructor(init: RTCIceCandidateInit = {}) {
    if (init.sdpMid == null && init.sdpMLineIndex == null) throw new TypeError('sdpMid and sdpMLineIndex are both null');
    this.candidate = init.candidate ?? '';
    this.sdpMid = init.sdpMid ?? null;
    this.sdpMLineIndex = init.sdpMLineIndex ?? null;
    this.usernameFragment = init.usernameFragment ?? null;
    const words = this.candidate
      .replace(/^a=/, '')
      .replace(/^candidate:/, '')
      .split(' ');
    if (words.length >= 8) {
      this.foundation = words[0];
      this.component = words[1] === '2' ? 'rtcp' : 'rtp';
      this.protocol = words[2].toLowerCase() === 'tcp' ? 'tcp' : 'udp';
      this.priority = Number(words[3]);
      this.address = words[4];
      this.port = Number(words[5]);
      this.type = words[7] as RTCIceCandidateType;
    }
  }

  toJSON(): RTCIceCandidateInit {
    return { candidate: this.candidate, sdpMid: this.sdpMid, sdpMLineIndex: this.sdpMLineIndex, usernameFragment: this.usernameFragment };
  }
}

export class SessionDescription {
  readonly type: RTCSdpType;
  readonly sdp: string;
  constructor(init: RTCSessionDescriptionInit) {
    this.type = init.type;
    this.sdp = init.sdp ?? '';
  }
  toJSON(): RTCSessionDescriptionInit {
    return { type: this.type, sdp: this.sdp };
  }
}

export class PeerConnectionIceEvent extends Event {
  readonly candidate: IceCandidate | null;
  constructor(type: string, init: { candidate?: IceCandidate | null } = {}) {
    super(type);
    this.candidate = init.candidate ?? null;
  }
}

export class TrackEvent extends Event {
  readonly track: MediaStreamTrack;
  readonly streams: readonly MediaStream[];
  readonly receiver: unknown;
  readonly transceiver: unknown;
  constructor(type: string, init: { track: MediaStreamTrack; streams: MediaStream[]; receiver: unknown; transceiver: unknown }) {
    super(type);
    this.track = init.track;
    this.streams = init.streams;
    this.receiver = init.receiver;
    this.transceiver = init.transceiver;
  }
}

export class DataChannelEvent extends Event {
  readonly channel: unknown;
  constructor(type: string, init: { channel: unknown }) {
    super(type);
    this.channel = init.channel;
  }
}

export function domError(name: string, message: string): Error {
  if (typeof DOMException === 'function') return new DOMException(message, name);
  const e = new Error(message);
  e.name = name;
  return e;
}
