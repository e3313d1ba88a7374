// The seam between the desktop viewer and a media room. The viewer only ever
// talks to these interfaces; the one adapter over the LiveKit web client
// implements them, and the tests drive the viewer through a scripted
// publisher that implements them in the page.

export interface TrackPort {
  readonly sid: string;
  readonly kind: 'video' | 'audio';
  /** Shows the track in the element. */
  attach(element: HTMLVideoElement): void;
  detach(element: HTMLVideoElement): void;
  /** The receiver's statistics, when the track has a receiver that offers them. */
  stats?(): Promise<RTCStatsReport | undefined>;
}

export interface PublicationPort {
  readonly trackSid: string;
  readonly trackName: string;
  readonly kind: 'video' | 'audio';
  readonly mimeType?: string;
  /** Present once the track is subscribed. */
  readonly track?: TrackPort;
}

export interface ParticipantPort {
  readonly identity: string;
  publications(): readonly PublicationPort[];
}

export interface ByteStreamInfo {
  readonly id: string;
  readonly name: string;
  readonly size?: number;
  readonly attributes: Readonly<Record<string, string>>;
}

export interface IncomingByteStream {
  readonly info: ByteStreamInfo;
  /**
   * The chunks as they arrive, once. Leaving the loop early (or ending the
   * iterator unread) cancels the stream, so nothing more of it is kept.
   */
  chunks(): AsyncIterable<Uint8Array>;
}

export interface OutgoingByteStream {
  write(chunk: Uint8Array): Promise<void>;
  close(): Promise<void>;
}

export interface RoomHandlers {
  trackSubscribed(track: TrackPort, publication: PublicationPort, participant: ParticipantPort): void;
  trackSubscriptionFailed(trackSid: string, participant: ParticipantPort, mimeType: string | undefined): void;
  trackUnsubscribed(track: TrackPort, publication: PublicationPort, participant: ParticipantPort): void;
  participantConnected(participant: ParticipantPort): void;
  participantDisconnected(participant: ParticipantPort): void;
  reconnecting(): void;
  reconnected(): void;
  disconnected(): void;
  /** A data packet; `from` is absent for a packet without a sender. */
  data(payload: Uint8Array, from: ParticipantPort | undefined): void;
}

export interface SendOptions {
  reliable: boolean;
  /** Identities to send to; every participant when absent. */
  to?: readonly string[];
}

export interface RoomPort {
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  readonly connected: boolean;
  remoteParticipants(): readonly ParticipantPort[];
  /** Subscribes to the room's events; gives back the unsubscribe. */
  on(handlers: RoomHandlers): () => void;
  publishData(payload: Uint8Array, options: SendOptions): Promise<void>;
  registerByteStreamHandler(topic: string, handler: (stream: IncomingByteStream, from: string) => void): void;
  unregisterByteStreamHandler(topic: string): void;
  streamBytes(topic: string, options: { name: string; size: number; to: readonly string[]; attributes: Record<string, string> }): Promise<OutgoingByteStream>;
}

export interface RoomOptions {
  adaptiveStream: boolean;
  dynacast: boolean;
}

export type RoomFactory = (options: RoomOptions) => RoomPort;

/**
 * Whether this web engine can make a peer connection at all. Some builds of
 * the system's web engine come without WebRTC; there the viewer shows that
 * instead of asking for a token it could never use.
 */
export function webRtcAvailable(scope: { RTCPeerConnection?: unknown } = globalThis as { RTCPeerConnection?: unknown }): boolean {
  return typeof scope.RTCPeerConnection === 'function';
}

export const NO_WEBRTC_STATUS = 'The desktop can’t be shown in this version of the system’s web engine: it has no WebRTC.';
