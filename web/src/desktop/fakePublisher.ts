// A scripted desktop publisher that implements the room seam inside the page:
// the tests (and the end-to-end build) drive the viewer through it as the
// real publisher on the far computer would. Its screen track is whatever the
// script gives it (a canvas's captured stream in a browser); the sink below
// counts a frame when the script says one was drawn.
import { encodeMessage, parsePacket, type Json } from './controlMessages';
import type { FrameSink } from './viewer';
import type { IncomingByteStream, OutgoingByteStream, ParticipantPort, PublicationPort, RoomHandlers, RoomOptions, RoomPort, SendOptions, TrackPort } from './roomPort';

export class FakeTrack implements TrackPort {
  readonly kind = 'video' as const;
  private frameWaiters = new Set<(w: number, h: number) => void>();
  constructor(
    readonly sid: string,
    readonly stream?: MediaStream,
  ) {}
  private elements = new Set<HTMLVideoElement>();
  attach(element: HTMLVideoElement): void {
    this.elements.add(element);
    if (this.stream) element.srcObject = this.stream;
  }
  detach(element: HTMLVideoElement): void {
    this.elements.delete(element);
    if (this.stream && element.srcObject === this.stream) element.srcObject = null;
  }
  /** Waits for the next drawn frame. */
  onFrame(run: (w: number, h: number) => void): () => void {
    this.frameWaiters.add(run);
    return () => this.frameWaiters.delete(run);
  }
  /** The script draws a frame of the given size. */
  draw(width = 1280, height = 800): void {
    for (const run of [...this.frameWaiters]) run(width, height);
    // Without a real stream (a test's document has no media), the element is
    // told of the frame as a browser would tell it.
    if (this.stream) return;
    for (const el of this.elements) {
      Object.defineProperty(el, 'videoWidth', { value: width, configurable: true });
      Object.defineProperty(el, 'videoHeight', { value: height, configurable: true });
      el.dispatchEvent(new Event('loadeddata'));
    }
  }
}

export class FakePublication implements PublicationPort {
  readonly kind = 'video' as const;
  constructor(
    readonly track: FakeTrack,
    readonly trackName = 'screen',
    readonly mimeType = 'video/H264',
  ) {}
  get trackSid(): string {
    return this.track.sid;
  }
}

export class FakeParticipant implements ParticipantPort {
  pubs: FakePublication[] = [];
  constructor(readonly identity: string) {}
  publications(): readonly PublicationPort[] {
    return this.pubs;
  }
}

export interface SentPacket {
  message: Json;
  reliable: boolean;
  to: readonly string[] | undefined;
}

export interface StreamedFile {
  topic: string;
  name: string;
  size: number;
  to: readonly string[];
  attributes: Record<string, string>;
  chunks: Uint8Array[];
  closed: boolean;
}

export class FakeRoom implements RoomPort {
  connected = false;
  readonly participants: FakeParticipant[] = [];
  readonly sent: SentPacket[] = [];
  readonly streams: StreamedFile[] = [];
  readonly byteHandlers = new Map<string, (stream: IncomingByteStream, from: string) => void>();
  connectedWith: { url: string; token: string } | null = null;
  connectError: Error | null = null;
  disconnects = 0;
  private handlers: RoomHandlers[] = [];
  constructor(readonly options: RoomOptions) {}

  async connect(url: string, token: string): Promise<void> {
    if (this.connectError) throw this.connectError;
    this.connectedWith = { url, token };
    this.connected = true;
  }
  async disconnect(): Promise<void> {
    this.connected = false;
    this.disconnects++;
  }
  remoteParticipants(): readonly ParticipantPort[] {
    return this.participants;
  }
  on(handlers: RoomHandlers): () => void {
    this.handlers.push(handlers);
    return () => {
      this.handlers = this.handlers.filter((h) => h !== handlers);
    };
  }
  async publishData(payload: Uint8Array, options: SendOptions): Promise<void> {
    const message = parsePacket(payload);
    if (message) this.sent.push({ message, reliable: options.reliable, to: options.to });
  }
  registerByteStreamHandler(topic: string, handler: (stream: IncomingByteStream, from: string) => void): void {
    this.byteHandlers.set(topic, handler);
  }
  unregisterByteStreamHandler(topic: string): void {
    this.byteHandlers.delete(topic);
  }
  async streamBytes(topic: string, o: { name: string; size: number; to: readonly string[]; attributes: Record<string, string> }): Promise<OutgoingByteStream> {
    const file: StreamedFile = { topic, ...o, chunks: [], closed: false };
    this.streams.push(file);
    return {
      write: async (chunk) => void file.chunks.push(chunk.slice()),
      close: async () => void (file.closed = true),
    };
  }

  private emit<K extends keyof RoomHandlers>(event: K, ...args: Parameters<RoomHandlers[K]>): void {
    for (const h of [...this.handlers]) (h[event] as (...a: unknown[]) => void)(...args);
  }

  // ---- the script ----------------------------------------------------------

  /** A participant joins, optionally already publishing a screen track. */
  join(identity: string, track?: FakeTrack, name = 'screen', mime = 'video/H264'): FakeParticipant {
    const p = new FakeParticipant(identity);
    this.participants.push(p);
    this.emit('participantConnected', p);
    if (track) this.publish(p, track, name, mime);
    return p;
  }
  /** A participant present before the viewer connected (raises no join event). */
  present(identity: string, track?: FakeTrack, name = 'screen', mime = 'video/H264'): FakeParticipant {
    const p = new FakeParticipant(identity);
    if (track) p.pubs.push(new FakePublication(track, name, mime));
    this.participants.push(p);
    return p;
  }
  publish(p: FakeParticipant, track: FakeTrack, name = 'screen', mime = 'video/H264'): FakePublication {
    const pub = new FakePublication(track, name, mime);
    p.pubs.push(pub);
    if (this.connected) this.emit('trackSubscribed', track, pub, p);
    return pub;
  }
  unpublish(p: FakeParticipant, track: FakeTrack): void {
    const pub = p.pubs.find((x) => x.track === track);
    if (!pub) return;
    p.pubs = p.pubs.filter((x) => x !== pub);
    this.emit('trackUnsubscribed', track, pub, p);
  }
  leave(p: FakeParticipant): void {
    const i = this.participants.indexOf(p);
    if (i >= 0) this.participants.splice(i, 1);
    this.emit('participantDisconnected', p);
  }
  failSubscription(p: FakeParticipant, sid: string, mime: string | undefined): void {
    this.emit('trackSubscriptionFailed', sid, p, mime);
  }
  /** A message from `p` (or from no sender). */
  say(p: FakeParticipant | undefined, message: Json | string): void {
    const bytes = typeof message === 'string' ? new TextEncoder().encode(message) : encodeMessage(message);
    this.emit('data', bytes, p);
  }
  reconnecting(): void {
    this.emit('reconnecting');
  }
  /**
   * The room's own full rejoin, as the LiveKit client runs it: every remote
   * participant is unwound as disconnected, and "reconnecting" comes either
   * before (a failed resume led here) or straight after, in the same turn.
   * The participants come back with `join` and then `reconnected`.
   */
  restart(afterResume: boolean): void {
    if (afterResume) this.emit('reconnecting');
    for (const p of [...this.participants]) this.leave(p);
    if (!afterResume) this.emit('reconnecting');
  }
  reconnected(): void {
    this.emit('reconnected');
  }
  drop(): void {
    this.connected = false;
    this.emit('disconnected');
  }
  /** The messages sent so far of `kind`. */
  kinds(kind: string): SentPacket[] {
    return this.sent.filter((s) => s.message.kind === kind);
  }
}

/** A sink that counts a frame when the fake track draws one, and notes snapshots. */
export class FakeSink implements FrameSink {
  attached: TrackPort | null = null;
  snapshots = 0;
  snapshotShown = false;
  attach(track: TrackPort): void {
    this.attached = track;
  }
  detach(track: TrackPort): void {
    if (this.attached === track) this.attached = null;
  }
  firstFrame(track: TrackPort, onFrame: (w: number, h: number) => void): () => void {
    return track instanceof FakeTrack ? track.onFrame(onFrame) : () => undefined;
  }
  snapshot(): void {
    this.snapshots++;
    this.snapshotShown = true;
  }
  hideSnapshot(): void {
    this.snapshotShown = false;
  }
}
