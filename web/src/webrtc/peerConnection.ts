// RTCPeerConnection on a native peer connection, for web engines built
// without WebRTC. It receives only: video arrives as encoded frames that a
// WebCodecs decoder paints into a canvas (see `videoSink`), data channels run
// both ways. Operations run one after another, as the platform's operations
// chain does; states follow the native side's events.
import type { ArgsOf, CommandName, ResultOf } from '../bridge';
import { DataChannel } from './dataChannel';
import { DataChannelEvent, IceCandidate, PeerConnectionIceEvent, SessionDescription, TrackEvent, defineHandlers, domError } from './events';
import { readChannelData, readVideoFrame, type NativeEvent, type PeerPort } from './nativePeer';
import { mediaSections, reversed, type MediaSection } from './sdpInfo';
import type { SinkFactory, VideoSink } from './videoSink';

/** The codecs the native side can depayload; nothing else is advertised. */
export const VIDEO_CODECS: RTCRtpCodec[] = [
  { mimeType: 'video/VP8', clockRate: 90000 },
  { mimeType: 'video/H264', clockRate: 90000, sdpFmtpLine: 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f' },
];

function statsReport(entries: Record<string, unknown>[]): RTCStatsReport {
  return new Map(entries.map((e) => [String(e.id), e])) as unknown as RTCStatsReport;
}

const camel = (key: string) => key.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());

export class RtpSender {
  readonly track: MediaStreamTrack | null = null;
  readonly transport = null;
  readonly dtmf = null;
  static getCapabilities(): RTCRtpCapabilities {
    return { codecs: [], headerExtensions: [] };
  }
  getParameters(): RTCRtpSendParameters {
    return { encodings: [], codecs: [], headerExtensions: [], rtcp: {}, transactionId: '' } as RTCRtpSendParameters;
  }
  async setParameters(): Promise<void> {}
  async replaceTrack(): Promise<void> {
    throw domError('NotSupportedError', 'this peer connection sends no media');
  }
  async getStats(): Promise<RTCStatsReport> {
    return statsReport([]);
  }
}

export class RtpReceiver {
  readonly track: MediaStreamTrack;
  readonly transport = null;
  playoutDelayHint: number | null = null;
  jitterBufferTarget: number | null = null;
  /** @internal */ readonly sink: VideoSink | null;
  private readonly stats: () => Promise<RTCStatsReport>;
  constructor(track: MediaStreamTrack, sink: VideoSink | null, stats: () => Promise<RTCStatsReport>) {
    this.track = track;
    this.sink = sink;
    this.stats = stats;
  }
  static getCapabilities(kind: string): RTCRtpCapabilities | null {
    if (kind === 'video') return { codecs: VIDEO_CODECS.map((c) => ({ ...c })), headerExtensions: [] };
    if (kind === 'audio') return { codecs: [], headerExtensions: [] };
    return null;
  }
  getStats(): Promise<RTCStatsReport> {
    return this.stats();
  }
  getSynchronizationSources(): RTCRtpSynchronizationSource[] {
    return [];
  }
  getContributingSources(): RTCRtpContributingSource[] {
    return [];
  }
}

export class RtpTransceiver {
  mid: string | null = null;
  direction: RTCRtpTransceiverDirection;
  currentDirection: RTCRtpTransceiverDirection | null = null;
  readonly receiver: RtpReceiver;
  readonly sender = new RtpSender();
  stopped = false;
  /** @internal */ mline: number | null = null;
  /** @internal */ readonly kind: string;
  /** @internal */ announcedTrack: string | null = null;
  constructor(kind: string, direction: RTCRtpTransceiverDirection, receiver: RtpReceiver) {
    this.kind = kind;
    this.direction = direction;
    this.receiver = receiver;
  }
  stop(): void {
    this.stopped = true;
    this.direction = 'stopped';
    this.currentDirection = 'stopped';
    this.receiver.sink?.close();
  }
  setCodecPreferences(codecs: RTCRtpCodec[]): void {
    if (codecs.some((c) => !VIDEO_CODECS.some((v) => v.mimeType.toLowerCase() === c.mimeType.toLowerCase()) && !/\/(rtx|red|ulpfec)$/i.test(c.mimeType)))
      throw domError('InvalidModificationError', 'a codec this client cannot receive was preferred');
  }
  getHeaderExtensionsToNegotiate(): RTCRtpHeaderExtensionCapability[] {
    return [];
  }
  setHeaderExtensionsToNegotiate(): void {}
}

/**
 * A stand-in track for a kind the page does not render (audio). The
 * platform's `kind` and `id` are accessors without setters, so the stand-in
 * carries its own values rather than assigning through them.
 */
function silentTrack(kind: string): MediaStreamTrack {
  const stream = new MediaStream();
  return Object.create(MediaStreamTrack.prototype, { kind: { value: kind }, id: { value: crypto.randomUUID() }, stream: { value: stream } }) as MediaStreamTrack;
}

export interface PeerDeps {
  port: PeerPort;
  sink: SinkFactory;
  /**
   * Readies what `count` more video sinks need before they are made (the
   * decode workers whose tracks the sinks hand out); never rejects.
   */
  prepare?: (count: number) => Promise<unknown>;
  /** Makes a stream with the given id holding the track. */
  stream?: (id: string, track: MediaStreamTrack) => MediaStream;
}

function namedStream(id: string, track: MediaStreamTrack): MediaStream {
  const stream = new MediaStream([track]);
  Object.defineProperty(stream, 'id', { value: id, configurable: true });
  return stream;
}

export class PeerConnection extends EventTarget {
  signalingState: RTCSignalingState = 'stable';
  iceGatheringState: RTCIceGatheringState = 'new';
  iceConnectionState: RTCIceConnectionState = 'new';
  connectionState: RTCPeerConnectionState = 'new';
  readonly canTrickleIceCandidates = true;
  pendingLocalDescription: SessionDescription | null = null;
  currentLocalDescription: SessionDescription | null = null;
  pendingRemoteDescription: SessionDescription | null = null;
  currentRemoteDescription: SessionDescription | null = null;
  readonly sctp = null;

  declare onicecandidate: ((event: PeerConnectionIceEvent) => void) | null;
  declare onicecandidateerror: ((event: Event) => void) | null;
  declare onicegatheringstatechange: ((event: Event) => void) | null;
  declare oniceconnectionstatechange: ((event: Event) => void) | null;
  declare onconnectionstatechange: ((event: Event) => void) | null;
  declare onsignalingstatechange: ((event: Event) => void) | null;
  declare onnegotiationneeded: ((event: Event) => void) | null;
  declare ontrack: ((event: TrackEvent) => void) | null;
  declare ondatachannel: ((event: DataChannelEvent) => void) | null;
  private config: RTCConfiguration;
  private readonly deps: PeerDeps;
  private readonly ready: Promise<number>;
  private chain: Promise<unknown>;
  private readonly transceivers: RtpTransceiver[] = [];
  private readonly channels = new Map<number, DataChannel>();
  private readonly pendingChannels: DataChannel[] = [];
  private negotiationQueued = false;
  private closed = false;
  private id: number | null = null;

  constructor(config: RTCConfiguration = {}, deps: PeerDeps) {
    super();
    this.config = { ...config };
    this.deps = deps;
    this.ready = deps.port.open(config, { event: (e) => this.onNative(e), bytes: (b) => this.onBytes(b) }).then((id) => {
      this.id = id;
      if (this.closed) deps.port.close(id);
      return id;
    });
    this.chain = this.ready;
    this.chain.catch(() => undefined);
    // A viewer's first video arrives in a remote offer soon after its peer
    // connection is made: what its sink needs starts now.
    void deps.prepare?.(1);
  }

  get localDescription(): SessionDescription | null {
    return this.pendingLocalDescription ?? this.currentLocalDescription;
  }
  get remoteDescription(): SessionDescription | null {
    return this.pendingRemoteDescription ?? this.currentRemoteDescription;
  }

  getConfiguration(): RTCConfiguration {
    return { ...this.config };
  }
  setConfiguration(config: RTCConfiguration): void {
    this.checkOpen();
    this.config = { ...config };
  }

  private checkOpen(): void {
    if (this.closed) throw domError('InvalidStateError', 'the peer connection is closed');
  }

  private run<T>(op: (id: number) => Promise<T>): Promise<T> {
    const next = this.chain.then(() => {
      this.checkOpen();
      return this.ready.then(op);
    });
    this.chain = next.catch(() => undefined);
    return next;
  }

  private call<K extends CommandName>(command: K, ...args: ArgsOf<K>): Promise<ResultOf<K>> {
    return this.deps.port.call(command, ...args).catch((error: unknown) => {
      throw domError('OperationError', typeof error === 'string' ? error : String(error));
    });
  }

  createOffer(): Promise<RTCSessionDescriptionInit> {
    return this.run(async (id) => {
      const d = await this.call('peer_create_offer', { id });
      return { type: 'offer', sdp: d.sdp };
    });
  }

  createAnswer(): Promise<RTCSessionDescriptionInit> {
    return this.run(async (id) => {
      if (this.signalingState !== 'have-remote-offer') throw domError('InvalidStateError', `cannot answer in state ${this.signalingState}`);
      const d = await this.call('peer_create_answer', { id });
      return { type: 'answer', sdp: d.sdp };
    });
  }

  async setLocalDescription(description?: RTCLocalSessionDescriptionInit): Promise<void> {
    let desc = description;
    if (!desc?.sdp) {
      const type = desc?.type ?? (this.signalingState === 'have-remote-offer' ? 'answer' : 'offer');
      desc = type === 'answer' ? await this.createAnswer() : await this.createOffer();
    }
    const d = { type: desc.type!, sdp: desc.sdp! };
    return this.run(async (id) => {
      if (d.type !== 'offer' && d.type !== 'answer') throw domError('NotSupportedError', `description type ${d.type} is not supported`);
      if (d.type === 'answer' && this.signalingState !== 'have-remote-offer') throw domError('InvalidStateError', `cannot apply a local answer in state ${this.signalingState}`);
      if (d.type === 'offer' && this.signalingState !== 'stable' && this.signalingState !== 'have-local-offer')
        throw domError('InvalidStateError', `cannot apply a local offer in state ${this.signalingState}`);
      await this.call('peer_set_description', { id, local: true, type: d.type, sdp: d.sdp });
      const sd = new SessionDescription(d);
      if (d.type === 'offer') {
        this.pendingLocalDescription = sd;
        this.setSignaling('have-local-offer');
      } else {
        this.currentLocalDescription = sd;
        this.currentRemoteDescription = this.pendingRemoteDescription;
        this.pendingLocalDescription = this.pendingRemoteDescription = null;
        this.applySections(mediaSections(d.sdp), false);
        this.setSignaling('stable');
      }
      if (d.type === 'offer') this.applySections(mediaSections(d.sdp), true);
    });
  }

  setRemoteDescription(description: RTCSessionDescriptionInit): Promise<void> {
    const d = { type: description.type, sdp: description.sdp ?? '' };
    return this.run(async (id) => {
      if (d.type !== 'offer' && d.type !== 'answer') throw domError('NotSupportedError', `description type ${d.type} is not supported`);
      if (d.type === 'answer' && this.signalingState !== 'have-local-offer') throw domError('InvalidStateError', `cannot apply a remote answer in state ${this.signalingState}`);
      if (d.type === 'offer' && this.signalingState !== 'stable' && this.signalingState !== 'have-remote-offer')
        throw domError('InvalidStateError', `cannot apply a remote offer in state ${this.signalingState}`);
      await this.call('peer_set_description', { id, local: false, type: d.type, sdp: d.sdp });
      const sd = new SessionDescription(d);
      const sections = mediaSections(d.sdp);
      const videoSections = sections.filter((s) => s.kind === 'video').length;
      const videoTransceivers = this.transceivers.filter((t) => t.kind === 'video').length;
      if (videoSections > videoTransceivers) await this.deps.prepare?.(videoSections - videoTransceivers);
      if (d.type === 'offer') {
        this.pendingRemoteDescription = sd;
        this.setSignaling('have-remote-offer');
      } else {
        this.currentRemoteDescription = sd;
        this.currentLocalDescription = this.pendingLocalDescription;
        this.pendingLocalDescription = this.pendingRemoteDescription = null;
        this.setSignaling('stable');
      }
      this.applyRemote(sections);
    });
  }

  addIceCandidate(candidate?: RTCIceCandidateInit | null): Promise<void> {
    return this.run(async (id) => {
      const remote = this.remoteDescription;
      if (!remote) throw domError('InvalidStateError', 'no remote description yet');
      if (!candidate || !candidate.candidate) return;
      const sections = mediaSections(remote.sdp);
      let mline = candidate.sdpMLineIndex ?? null;
      if (mline === null && candidate.sdpMid != null) {
        const section = sections.find((s) => s.mid === candidate.sdpMid);
        if (!section) throw domError('OperationError', `no media section with mid ${candidate.sdpMid}`);
        mline = section.index;
      }
      if (mline === null) throw new TypeError('candidate has neither sdpMid nor sdpMLineIndex');
      await this.call('peer_add_candidate', { id, mline, candidate: candidate.candidate });
    });
  }

  restartIce(): void {
    this.queueNegotiation();
  }

  addTrack(): RTCRtpSender {
    throw domError('NotSupportedError', 'this peer connection sends no media');
  }
  removeTrack(): void {
    throw domError('NotSupportedError', 'this peer connection sends no media');
  }

  addTransceiver(trackOrKind: MediaStreamTrack | string, init: RTCRtpTransceiverInit = {}): RtpTransceiver {
    this.checkOpen();
    if (typeof trackOrKind !== 'string') throw domError('NotSupportedError', 'this peer connection sends no media');
    if (trackOrKind !== 'video' && trackOrKind !== 'audio') throw new TypeError(`unknown kind ${trackOrKind}`);
    const direction = init.direction ?? 'sendrecv';
    if (direction !== 'recvonly' && direction !== 'inactive') throw domError('NotSupportedError', 'this peer connection sends no media');
    const t = this.newTransceiver(trackOrKind, direction);
    void this.run((id) => this.call('peer_add_transceiver', { id, kind: trackOrKind, direction })).catch(() => undefined);
    this.queueNegotiation();
    return t;
  }

  getTransceivers(): RtpTransceiver[] {
    return [...this.transceivers];
  }
  getReceivers(): RtpReceiver[] {
    return this.transceivers.map((t) => t.receiver);
  }
  getSenders(): RtpSender[] {
    return this.transceivers.map((t) => t.sender);
  }

  createDataChannel(label: string, init: RTCDataChannelInit = {}): DataChannel {
    this.checkOpen();
    if (init.maxRetransmits != null && init.maxPacketLifeTime != null) throw new TypeError('maxRetransmits and maxPacketLifeTime cannot both be set');
    let settle!: (key: number) => void;
    let fail!: (error: unknown) => void;
    const key = new Promise<number>((resolve, reject) => {
      settle = resolve;
      fail = reject;
    });
    key.catch(() => undefined);
    const channel = new DataChannel(label, init, this.link(key));
    void this.run(async (id) => {
      const made = await this.call('peer_create_channel', { id, label, options: { ...init } });
      this.channels.set(made.channel, channel);
      settle(made.channel);
    }).catch((error: unknown) => {
      fail(error);
      channel.failed(String(error));
      channel.closed();
    });
    if (!this.channels.size && !this.pendingChannels.length) this.queueNegotiation();
    this.pendingChannels.push(channel);
    return channel;
  }

  async getStats(): Promise<RTCStatsReport> {
    return this.run(async (id) => {
      const raw = await this.call('peer_stats', { id });
      return statsReport(this.standardStats(raw));
    });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.signalingState = 'closed';
    this.iceConnectionState = 'closed';
    this.connectionState = 'closed';
    if (this.id !== null) this.deps.port.close(this.id);
    for (const c of [...this.channels.values(), ...this.pendingChannels]) c.closed();
    for (const t of this.transceivers) t.stop();
  }

  // --- internals ---

  private link(key: Promise<number>) {
    return {
      key,
      send: (channel: number, data: Uint8Array, binary: boolean) => this.ready.then((id) => this.deps.port.send(id, channel, data, binary)),
      close: (channel: number) => void this.ready.then((id) => this.call('peer_close_channel', { id, channel })).catch(() => undefined),
    };
  }

  private queueNegotiation(): void {
    if (this.negotiationQueued) return;
    this.negotiationQueued = true;
    void this.chain.then(() => {
      this.negotiationQueued = false;
      if (!this.closed && this.signalingState === 'stable') this.dispatchEvent(new Event('negotiationneeded'));
    });
  }

  private setSignaling(state: RTCSignalingState): void {
    if (this.signalingState === state) return;
    this.signalingState = state;
    this.dispatchEvent(new Event('signalingstatechange'));
  }

  private newTransceiver(kind: string, direction: RTCRtpTransceiverDirection): RtpTransceiver {
    let sink: VideoSink | null = null;
    let track: MediaStreamTrack;
    const t: { value?: RtpTransceiver } = {};
    if (kind === 'video') {
      sink = this.deps.sink(() => {
        const mline = t.value?.mline;
        if (mline != null) void this.ready.then((id) => this.call('peer_request_keyframe', { id, mline })).catch(() => undefined);
      });
      track = sink.track;
    } else {
      track = silentTrack(kind);
    }
    const receiver = new RtpReceiver(track, sink, () => this.getStats());
    t.value = new RtpTransceiver(kind, direction, receiver);
    this.transceivers.push(t.value);
    return t.value;
  }

  // Local offer: the transceivers the page added take the mids the offer gave them.
  private applySections(sections: MediaSection[], offer: boolean): void {
    for (const s of sections) {
      if (s.kind !== 'video' && s.kind !== 'audio') continue;
      let t = this.transceivers.find((x) => x.mline === s.index);
      if (!t && offer) t = this.transceivers.find((x) => x.mline === null && x.kind === s.kind);
      if (!t) continue;
      t.mline = s.index;
      t.mid = s.mid;
      if (!offer) t.currentDirection = s.direction;
    }
  }

  // Remote descriptions: every media section has its transceiver; a section
  // that sends to us with a new track announces it.
  private applyRemote(sections: MediaSection[]): void {
    for (const s of sections) {
      if (s.kind !== 'video' && s.kind !== 'audio') continue;
      let t = this.transceivers.find((x) => x.mline === s.index) ?? this.transceivers.find((x) => x.mline === null && x.kind === s.kind);
      if (!t) t = this.newTransceiver(s.kind, reversed(s.direction) === 'recvonly' ? 'recvonly' : 'inactive');
      t.mline = s.index;
      t.mid = s.mid;
      const receiving = s.direction === 'sendonly' || s.direction === 'sendrecv';
      if (!receiving) continue;
      const trackId = s.trackId ?? `${s.kind}-${s.index}`;
      if (t.announcedTrack === trackId) continue;
      t.announcedTrack = trackId;
      const track = t.receiver.track;
      Object.defineProperty(track, 'id', { value: trackId, configurable: true });
      const make = this.deps.stream ?? namedStream;
      const streams = s.streamIds.map((sid) => make(sid, track));
      this.dispatchEvent(new TrackEvent('track', { track, streams, receiver: t.receiver, transceiver: t }));
    }
  }

  private standardStats(raw: Record<string, Record<string, unknown>>): Record<string, unknown>[] {
    const out: Record<string, unknown>[] = [];
    for (const [key, entry] of Object.entries(raw)) {
      const e: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(entry)) e[camel(k)] = v;
      e.id ??= key;
      out.push(e);
    }
    const codecs = new Map(out.filter((e) => e.type === 'codec').map((e) => [e.id, e]));
    const sinks = this.transceivers.filter((t) => t.receiver.sink);
    for (const e of out) {
      if (e.type !== 'inbound-rtp') continue;
      const codec = codecs.get(e.codecId) as Record<string, unknown> | undefined;
      e.kind ??= codec?.clockRate === 90000 ? 'video' : 'audio';
      if (e.kind !== 'video' || !sinks.length) continue;
      const counters = sinks[0].receiver.sink!.counters();
      Object.assign(e, counters);
    }
    for (const c of codecs.values()) {
      const codec = c as Record<string, unknown>;
      if (typeof codec.mimeType === 'string') continue;
      const known = this.transceivers.flatMap((t) => (t.mid !== null ? (mediaSections(this.remoteDescription?.sdp ?? '')[t.mline ?? -1]?.codecs ?? []) : []));
      const match = known.find((k) => k.payloadType === codec.payloadType);
      if (match) codec.mimeType = match.mimeType;
    }
    return out;
  }

  private onNative(e: NativeEvent): void {
    if (this.closed) return;
    switch (e.type) {
      case 'ice-candidate': {
        const mline = Number(e.mline);
        const sections = mediaSections(this.localDescription?.sdp ?? '');
        const candidate = new IceCandidate({ candidate: String(e.candidate), sdpMLineIndex: mline, sdpMid: sections[mline]?.mid ?? null });
        this.dispatchEvent(new PeerConnectionIceEvent('icecandidate', { candidate }));
        break;
      }
      case 'ice-gathering-state': {
        const state = e.state as RTCIceGatheringState;
        if (state === this.iceGatheringState) break;
        this.iceGatheringState = state;
        this.dispatchEvent(new Event('icegatheringstatechange'));
        if (state === 'complete') this.dispatchEvent(new PeerConnectionIceEvent('icecandidate', { candidate: null }));
        break;
      }
      case 'ice-connection-state': {
        const state = e.state as RTCIceConnectionState;
        if (state === this.iceConnectionState) break;
        this.iceConnectionState = state;
        this.dispatchEvent(new Event('iceconnectionstatechange'));
        break;
      }
      case 'connection-state': {
        const state = e.state as RTCPeerConnectionState;
        if (state === this.connectionState) break;
        this.connectionState = state;
        this.dispatchEvent(new Event('connectionstatechange'));
        break;
      }
      case 'data-channel': {
        const key = Number(e.channel);
        const channel = new DataChannel(
          String(e.label ?? ''),
          {
            ordered: e.ordered !== false,
            protocol: String(e.protocol ?? ''),
            negotiated: e.negotiated === true,
            id: typeof e.id === 'number' ? e.id : null,
            ...(typeof e.maxRetransmits === 'number' ? { maxRetransmits: e.maxRetransmits } : {}),
            ...(typeof e.maxPacketLifeTime === 'number' ? { maxPacketLifeTime: e.maxPacketLifeTime } : {}),
          },
          this.link(Promise.resolve(key)),
        );
        this.channels.set(key, channel);
        this.dispatchEvent(new DataChannelEvent('datachannel', { channel }));
        break;
      }
      case 'channel-open':
        this.channels.get(Number(e.channel))?.opened(typeof e.id === 'number' ? e.id : null);
        break;
      case 'channel-text':
        this.channels.get(Number(e.channel))?.received(String(e.text ?? ''));
        break;
      case 'channel-error':
        this.channels.get(Number(e.channel))?.failed(String(e.message ?? 'data channel error'));
        break;
      case 'channel-close':
        this.channels.get(Number(e.channel))?.closed();
        break;
      case 'channel-low':
        break;
      default:
        break;
    }
  }

  private onBytes(m: Uint8Array): void {
    if (this.closed) return;
    const frame = readVideoFrame(m);
    if (frame) {
      this.transceivers.find((t) => t.mline === frame.mline)?.receiver.sink?.push(frame);
      return;
    }
    const data = readChannelData(m);
    if (data) this.channels.get(data.channel)?.received(data.data);
  }
}

defineHandlers(PeerConnection.prototype, [
  'icecandidate',
  'icecandidateerror',
  'icegatheringstatechange',
  'iceconnectionstatechange',
  'connectionstatechange',
  'signalingstatechange',
  'negotiationneeded',
  'track',
  'datachannel',
]);
