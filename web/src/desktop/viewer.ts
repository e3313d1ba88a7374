// The desktop viewer's session, apart from any React: one attempt at a time
// joins the desktop's room, picks the publisher, attaches its screen track,
// watches for a picture that does not come, falls back to H.264 once per
// publisher, and holds the one send path. Its parts work through delegates,
// as the file transfer does: the user's input (`remoteInput`), the inbox of
// the publisher's messages (`controlInbox`) and the diagnostic records of
// each attempt (`diagnostics`). The view component draws what `state` says
// and forwards the user's events; everything here runs on the page's one
// event loop, and the attempt's cancelled flag and the attach generation keep
// late callbacks from acting on newer state.
import type { Invoke, InvokeRaw } from '../bridge';
import {
  encodeMessage,
  filesLogLine,
  needsInteraction,
  parsePacket,
  passesViewOnly,
  pasteFits,
  PASTE_NOTICE,
  readFilesOffer,
  toWholeRoom,
  type CaptureTarget,
  type Json,
  type WindowInfo,
} from './controlMessages';
import { ControlInbox } from './controlInbox';
import { DiagnosticRecords, type Timings } from './diagnostics';
import { DesktopFileTransfer, type Notice } from './fileTransfer';
import { RemoteInput, type Position } from './remoteInput';
import { blankState, type SemanticNode, type ViewerState } from './viewerState';
import type { ParticipantPort, PublicationPort, RoomFactory, RoomHandlers, RoomPort, TrackPort } from './roomPort';

export const TOKEN_TRIES = 15;
export const TOKEN_RETRY_MS = 2000;
export const STALL_MS = 15_000;
export const CODEC_MS = 2500;
export const LIST_EVERY_MS = 10_000;
export const SAMPLE_EVERY_MS = 15_000;
export const ORPHAN_STATUS_MS = 60_000;
export const TARGET_TRACK = 'desktop-target-v1';
export const FILES_TOPIC = 'corvane.files.v1';

/** Where the picture is drawn: the view's video element and snapshot canvas. */
export interface FrameSink {
  attach(track: TrackPort): void;
  detach(track: TrackPort): void;
  /** Calls back once with the picture's size when the track presents a frame; gives back the cancel. */
  firstFrame(track: TrackPort, onFrame: (width: number, height: number) => void): () => void;
  /** Keeps the last frame on screen while a track or window is switched. */
  snapshot(): void;
  hideSnapshot(): void;
}

export interface ViewerOptions {
  invoke: Invoke;
  agentId: string;
  hostId?: string;
  rooms: RoomFactory;
  sink: FrameSink;
  /** The codecs this engine can decode, in the order to advertise them. */
  codecs(): string[];
  initialWindow?: number;
  interactionEnabled?(): boolean;
  beforeInput?(): boolean;
  /** The next animation frame; pointer moves are sent once per frame. */
  nextFrame?(run: () => void): void;
  now?(): number;
  log?(line: string): void;
  onChange?(): void;
  /** The raw-body road to native code, for files brought over from the far side. */
  invokeRaw?: InvokeRaw;
  /** Whether the page runs inside the application shell (drops and drag-outs exist only there). */
  inShell?: boolean;
  agentName?: string;
}

export const DROP_OUTSIDE = 'Drop onto the desktop picture itself.';
export const DROP_VIEW_ONLY = 'This screen is view only, so files can’t be dropped on it.';
export const DROP_NO_CONTROL = 'Take control of the desktop to drop files on it.';

interface Attempt {
  cancelled: boolean;
  started: number;
  timings: Timings;
}

/** The message and retry flag of a failed token request. */
export function tokenFailure(error: unknown): { message: string; retryable: boolean } {
  if (error && typeof error === 'object') {
    const e = error as { reason?: unknown; retryable?: unknown; message?: unknown };
    if (typeof e.reason === 'string' && e.reason !== '') return { message: `desktop unavailable: ${e.reason}`, retryable: e.retryable === true };
  }
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : error == null ? '' : String(error);
  const text = raw.trim();
  return { message: text ? `desktop unavailable: ${text}` : 'desktop unavailable', retryable: false };
}

class TokenFailed extends Error {}

/** The codecs to advertise from the engine's receive capabilities; "h264" alone when they cannot be read. */
export function advertisedCodecs(capabilities: () => { codecs: { mimeType: string }[] } | null, safari = false): string[] {
  try {
    const caps = capabilities();
    if (!caps) return ['h264'];
    const mimes = caps.codecs.map((c) => c.mimeType.toLowerCase());
    const out: string[] = [];
    if (mimes.includes('video/h265')) out.push('h265');
    if (mimes.includes('video/av1') && !safari) out.push('av1');
    out.push('h264');
    return out;
  } catch {
    return ['h264'];
  }
}

function newerCodec(mime: string): 'av1' | 'h265' | null {
  const m = mime.toLowerCase();
  if (m.includes('av1')) return 'av1';
  if (m.includes('h265') || m.includes('hevc')) return 'h265';
  return null;
}

export class DesktopViewer {
  state: ViewerState = blankState();
  private attempt: Attempt | null = null;
  private room: RoomPort | null = null;
  private unsubscribe: (() => void) | null = null;
  private publisher: ParticipantPort | null = null;
  private retired = new Set<string>();
  /**
   * The room's own full rejoin unwinds every remote participant as
   * disconnected, though none of them left, and brings them back once it is
   * through: those are not retired. It runs while the room is reconnecting,
   * or begins it, in the same turn, with the unwinding: retirements of the
   * current turn are undone when "reconnecting" follows them.
   */
  private rejoining = false;
  private retiredThisTurn = new Set<string>();
  private statusByIdentity = new Map<string, Json>();
  private orphanStatus: { message: Json; at: number } | null = null;
  private target: CaptureTarget | null = null;
  private attached: TrackPort | null = null;
  private attachedMime = '';
  private generation = 0;
  private seenGeneration = -1;
  private renderedWindow: number | null = null;
  private frameArrived = false;
  private cancelFrame: (() => void) | null = null;
  private stallTimer: ReturnType<typeof setTimeout> | null = null;
  private codecTimer: ReturnType<typeof setTimeout> | null = null;
  private listTimer: ReturnType<typeof setInterval> | null = null;
  private sampleTimer: ReturnType<typeof setInterval> | null = null;
  private fallbackDone = false;
  private advertised: string[] = [];
  private gapStart: number | null = null;
  private userPicked = false;
  private initialApplied = false;
  private files: DesktopFileTransfer | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  /** The user's keys, buttons, wheel and touches on the remote computer. */
  readonly input: RemoteInput;
  private readonly inbox: ControlInbox;
  private readonly diagnostics: DiagnosticRecords;

  constructor(private readonly o: ViewerOptions) {
    this.input = new RemoteInput({
      send: (m, reliable) => this.send(m, reliable),
      interactive: () => this.interactive,
      pressed: () => {
        if (this.state.notice) this.set({ notice: null });
      },
      nextFrame: o.nextFrame,
    });
    this.inbox = new ControlInbox({
      state: () => this.state,
      set: (patch) => this.set(patch),
      send: (m) => this.send(m),
      release: (reason) => this.input.release(reason),
      forgetHeld: () => this.input.forget(),
      target: () => this.target,
      adoptTarget: (t) => this.adoptTarget(t),
      windowsListed: (list) => this.windowsListed(list),
      publisherStatus: (m) => this.applyStatus(m),
      shows: (trackSid) => this.attached !== null && trackSid === this.attached.sid && this.renderedWindow === this.state.selected,
    });
    this.diagnostics = new DiagnosticRecords({
      report: (payload) => {
        const sent =
          this.o.hostId !== undefined
            ? this.o.invoke('livekit_host_diagnostics', { hostId: this.o.hostId, payload })
            : this.o.invoke('livekit_diagnostics', { agentId: this.o.agentId, payload });
        sent.catch((e: unknown) => console.warn('could not report desktop diagnostics', e));
      },
      attached: () => this.attached,
      attachedMime: () => this.attachedMime,
    });
  }

  private now(): number {
    return this.o.now ? this.o.now() : performance.now();
  }

  private set(patch: Partial<ViewerState>): void {
    this.state = { ...this.state, ...patch };
    this.o.onChange?.();
  }

  /** A room token for the agent's desktop, or for the host's when the viewer watches a host. */
  private token(videoCodecs: string[]): Promise<unknown> {
    const hostId = this.o.hostId;
    return hostId !== undefined ? this.o.invoke('livekit_host_token', { hostId, videoCodecs }) : this.o.invoke('livekit_token', { agentId: this.o.agentId, videoCodecs });
  }

  /** The viewer accepts input: live, not stalled, showing the chosen window, and allowed on both sides. */
  get interactive(): boolean {
    const s = this.state;
    return (
      s.status === 'live' && !s.stalled && (!s.captureMode || this.renderedWindow === s.selected) && (this.o.interactionEnabled?.() ?? true) && s.inputEnabled && s.accessibility !== false
    );
  }

  /** Whether the picture on screen is the selected window's. */
  get showingSelected(): boolean {
    return this.renderedWindow === this.state.selected;
  }

  get live(): boolean {
    return this.state.status === 'live' && !this.state.stalled;
  }

  // ---- connection attempts -------------------------------------------------

  /** Starts a new attempt, tearing the previous one down first. */
  start(): Promise<void> {
    this.stop();
    const a: Attempt = { cancelled: false, started: this.now(), timings: {} };
    this.attempt = a;
    this.retired = new Set();
    this.rejoining = false;
    this.retiredThisTurn = new Set();
    this.statusByIdentity = new Map();
    this.publisher = null;
    this.target = null;
    this.fallbackDone = false;
    this.diagnostics.clear();
    this.userPicked = false;
    this.initialApplied = false;
    this.state = { ...blankState(), interactionSeq: this.state.interactionSeq };
    this.set({});
    this.armStall();
    return this.run(a);
  }

  private async run(a: Attempt): Promise<void> {
    try {
      this.advertised = this.o.codecs();
      let reply: Json | null = null;
      for (let attempt = 1; ; attempt++) {
        try {
          const r = await this.token(this.advertised);
          reply = r && typeof r === 'object' ? (r as Json) : {};
          break;
        } catch (error) {
          if (a.cancelled) return;
          const f = tokenFailure(error);
          if (!f.retryable || attempt >= TOKEN_TRIES) throw new TokenFailed(f.message);
          this.set({ status: `${f.message}; repairing…` });
          await new Promise((resolve) => setTimeout(resolve, TOKEN_RETRY_MS));
          if (a.cancelled) return;
        }
      }
      if (a.cancelled) return;
      this.mark(a, 'token_ms');
      this.diagnostics.begin(reply);
      this.set({ inputEnabled: reply.input_enabled !== false, accessibility: null });

      const room = this.o.rooms({ adaptiveStream: true, dynacast: true });
      this.room = room;
      this.files = this.fileTransfer(room);
      room.registerByteStreamHandler(FILES_TOPIC, (stream, from) => void this.files?.receive(stream, from));
      this.unsubscribe = room.on(this.handlers(a));
      if (typeof reply.url !== 'string' || typeof reply.token !== 'string' || !reply.url || !reply.token) throw new Error('the desktop reply has no room address or token');
      await room.connect(reply.url, reply.token);
      if (a.cancelled) {
        void room.disconnect().catch(() => undefined);
        return;
      }
      this.mark(a, 'connect_ms');
      void this.record('connected');
      if (!this.frameShown()) this.set({ status: 'waiting for desktop…' });
      this.attachEvery();
      this.send({ kind: 'list' });
      this.send({ kind: 'keyframe' });
      this.listTimer = setInterval(() => this.send({ kind: 'list' }), LIST_EVERY_MS);
      this.sampleTimer = setInterval(() => void this.record('sample'), SAMPLE_EVERY_MS);
    } catch (error) {
      if (a.cancelled) return;
      const text = error instanceof TokenFailed ? error.message : tokenFailure(error).message;
      console.warn('livekit desktop:', error);
      this.input.release('connect_failed');
      const room = this.room;
      if (room) void room.disconnect().catch(() => undefined);
      this.set({ status: text, stalled: true });
      void this.record('disconnected', { reason: 'client_error' });
    }
  }

  private frameShown(): boolean {
    return this.seenGeneration === this.generation && this.attached !== null;
  }

  private mark(a: Attempt, key: keyof Attempt['timings']): void {
    if (a.timings[key] === undefined) a.timings[key] = Math.max(0, Math.round(this.now() - a.started));
  }

  /** Tears the attempt down: on unmount and before a new attempt. */
  stop(): void {
    const a = this.attempt;
    if (!a) return;
    this.o.sink.hideSnapshot();
    this.renderedWindow = null;
    this.clearStall();
    if (this.listTimer) clearInterval(this.listTimer);
    if (this.sampleTimer) clearInterval(this.sampleTimer);
    this.listTimer = this.sampleTimer = null;
    this.input.release('viewer_closed');
    this.send({ kind: 'semantic_release', protocol: 1 });
    void this.record('disconnected', { reason: 'viewer_closed' });
    a.cancelled = true;
    this.cancelCodec();
    this.generation++;
    this.cancelFrame?.();
    this.cancelFrame = null;
    if (this.attached) this.o.sink.detach(this.attached);
    this.attached = null;
    this.input.cancelWheel();
    this.files?.reset();
    this.files = null;
    this.inbox.forgetFeedback();
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    const room = this.room;
    this.room = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (room) {
      room.unregisterByteStreamHandler(FILES_TOPIC);
      void room.disconnect().catch(() => undefined);
    }
    this.attempt = null;
  }

  private handlers(a: Attempt): RoomHandlers {
    const live =
      <A extends unknown[]>(fn: (...args: A) => void) =>
      (...args: A) => {
        if (!a.cancelled) fn(...args);
      };
    return {
      trackSubscribed: live((track, pub, p) => this.tryAttach(track, pub, p, false)),
      trackSubscriptionFailed: live((_sid, p, mime) => {
        if (!this.meet(p)) return;
        const codec = newerCodec(mime || this.diagnostics.selectedCodec);
        if (!codec) return;
        console.warn('livekit desktop track subscription failed');
        this.fallback('subscription_failed', null);
      }),
      participantConnected: live(() => {
        this.mark(a, 'participant_ms');
        this.send({ kind: 'list' });
        this.send({ kind: 'keyframe' });
      }),
      participantDisconnected: live((p) => {
        if (!this.rejoining) this.retire(p.identity);
        if (this.publisher?.identity !== p.identity) return;
        this.resetForPublisher();
        this.publisher = null;
        this.set({ publisher: null, captureMode: true });
        this.send({ kind: 'list' });
        this.send({ kind: 'keyframe' });
      }),
      reconnecting: live(() => {
        this.rejoining = true;
        for (const identity of this.retiredThisTurn) this.retired.delete(identity);
        this.retiredThisTurn.clear();
        this.cancelCodec();
        this.generation++;
        this.armStall();
        this.set({ status: 'reconnecting…' });
        this.input.release('network_reconnect');
        void this.record('reconnecting', { reason: 'network_reconnect' });
      }),
      reconnected: live(() => {
        this.rejoining = false;
        this.attached = null;
        this.attachEvery();
        this.send({ kind: 'list' });
        this.send({ kind: 'keyframe' });
      }),
      trackUnsubscribed: live((track) => {
        if (track !== this.attached) {
          this.o.sink.detach(track);
          return;
        }
        this.cancelCodec();
        this.generation++;
        this.armStall();
        this.attached = null;
        this.o.sink.snapshot();
        this.gapStart ??= this.now();
        this.set({ status: 'waiting for desktop…' });
        this.o.sink.detach(track);
        setTimeout(() => {
          if (!a.cancelled && !this.attached) this.attachEvery();
        }, 0);
      }),
      disconnected: live(() => {
        this.rejoining = false;
        this.cancelCodec();
        this.input.forget();
        this.set({ status: 'disconnected', stalled: true });
        void this.record('disconnected', { reason: 'room_disconnected' });
      }),
      data: live((payload, from) => this.receive(payload, from)),
    };
  }

  private retire(identity: string): void {
    this.retired.add(identity);
    this.retiredThisTurn.add(identity);
    queueMicrotask(() => this.retiredThisTurn.delete(identity));
  }

  private attachEvery(): void {
    for (const p of this.room?.remoteParticipants() ?? []) for (const pub of p.publications()) if (pub.kind === 'video' && pub.track) this.tryAttach(pub.track, pub, p, false);
  }

  // ---- publisher selection -------------------------------------------------

  private eligible(identity: string): boolean {
    return !this.retired.has(identity) && (this.room?.remoteParticipants() ?? []).some((p) => p.identity === identity);
  }

  /** Whether `p` is (or has just become) the publisher. */
  private meet(p: ParticipantPort): boolean {
    if (this.publisher?.identity === p.identity) return true;
    if (this.retired.has(p.identity)) return false;
    if (this.publisher && this.eligible(this.publisher.identity)) return false;
    if (this.publisher) this.retired.add(this.publisher.identity);
    this.resetForPublisher();
    this.publisher = p;
    const stored = this.statusByIdentity.get(p.identity);
    const orphan = this.orphanStatus && this.now() - this.orphanStatus.at < ORPHAN_STATUS_MS ? this.orphanStatus.message : null;
    this.orphanStatus = null;
    const status = stored ?? orphan;
    this.set({
      publisher: p.identity,
      captureMode: p.publications().some((pub) => pub.trackName === TARGET_TRACK),
      filesOffer: status ? readFilesOffer(status) : null,
    });
    if (this.state.selected !== 0) this.send({ kind: 'select', window: this.state.selected, local_cursor: true });
    return true;
  }

  private resetForPublisher(): void {
    this.cancelCodec();
    this.generation++;
    this.cancelFrame?.();
    this.cancelFrame = null;
    if (this.attached) this.o.sink.detach(this.attached);
    this.attached = null;
    this.target = null;
    this.renderedWindow = null;
    this.o.sink.hideSnapshot();
    this.input.release('publisher_changed');
    this.files?.reset();
    this.set({ pane: { ...this.state.pane, open: false, snapshot: null } });
    this.inbox.reset();
    this.fallbackDone = false;
    this.set({
      pasteAllowed: false,
      focused: false,
      controlGranted: null,
      filesOffer: null,
      status: 'waiting for desktop…',
      localCursor: false,
      videoSize: null,
      renderedSize: null,
      remotePointer: null,
      cursor: 'default',
    });
    this.armStall();
  }

  // ---- attaching and watchdogs ---------------------------------------------

  private tryAttach(track: TrackPort, pub: PublicationPort, p: ParticipantPort, force: boolean): void {
    const a = this.attempt;
    if (!a || track.kind !== 'video') return;
    if (!this.meet(p)) return;
    if (pub.trackName === TARGET_TRACK && !this.state.captureMode) {
      this.renderedWindow = null;
      this.set({ captureMode: true, status: 'decoding desktop…' });
    }
    if (this.state.captureMode && (!this.target || this.target.trackSid !== track.sid || this.target.window !== this.state.selected)) return;
    if (!force && this.attached === track) return;
    this.cancelCodec();
    this.armStall();
    const old = this.attached;
    if (old && old !== track) {
      if (this.renderedWindow === this.state.selected) this.o.sink.snapshot();
      this.gapStart ??= this.now();
    }
    const generation = ++this.generation;
    const windowOf = this.target?.window ?? this.state.selected;
    const targetGeneration = this.target?.generation;
    const selectedAt = this.state.selected;
    this.o.sink.attach(track);
    if (old && old !== track) this.o.sink.detach(old);
    this.attached = track;
    this.mark(a, 'track_ms');
    this.attachedMime = pub.mimeType ?? '';
    void this.record('track');
    this.set({ status: 'decoding desktop…', codecLabel: this.attachedMime.replace(/^video\//i, '').toUpperCase() });
    this.cancelFrame?.();
    this.cancelFrame = this.o.sink.firstFrame(track, (width, height) => {
      if (a.cancelled || generation !== this.generation || this.attached !== track || this.seenGeneration === generation) return;
      if (this.state.captureMode && (this.state.selected !== selectedAt || this.target?.generation !== targetGeneration)) return;
      this.seenGeneration = generation;
      this.frameArrived = true;
      this.renderedWindow = windowOf;
      this.clearStall();
      this.mark(a, 'first_frame_ms');
      const gap = this.gapStart === null ? undefined : Math.max(0, Math.round(this.now() - this.gapStart));
      this.gapStart = null;
      this.cancelCodec();
      this.o.sink.hideSnapshot();
      const w = windowOf === 0 ? undefined : this.state.windows.find((x) => x.id === windowOf);
      const renderedSize = w && w.width > 0 && w.height > 0 ? { width: w.width, height: w.height } : null;
      this.set({ stalled: false, status: 'live', videoSize: { width, height }, renderedSize });
      void this.record('first_frame', gap === undefined ? {} : { replacement_gap_ms: gap });
    });
    this.send({ kind: 'keyframe' });
    const codec = newerCodec(this.attachedMime);
    if (!codec) return;
    if (this.advertised.includes(codec)) this.codecTimer = setTimeout(() => this.fallback('decode_timeout', generation), CODEC_MS);
    else this.fallback('codec_not_advertised', generation);
  }

  private fallback(reason: string, generation: number | null): void {
    if (this.fallbackDone) return;
    if (generation !== null && (generation !== this.generation || this.seenGeneration === generation)) return;
    this.fallbackDone = true;
    console.warn('livekit desktop codec watchdog requesting H.264');
    this.set({ status: 'falling back to H.264…' });
    void this.record('fallback', { reason });
    this.send({ kind: 'codec', codec: 'h264' });
    const hostId = this.o.hostId;
    const kept = hostId !== undefined ? this.o.invoke('livekit_host_fallback', { hostId }) : this.o.invoke('livekit_fallback', { agentId: this.o.agentId });
    kept.catch((e: unknown) => console.warn('could not persist desktop H.264 fallback', e));
  }

  private cancelCodec(): void {
    if (this.codecTimer) clearTimeout(this.codecTimer);
    this.codecTimer = null;
  }

  private clearStall(): void {
    if (this.stallTimer) clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  private armStall(): void {
    this.clearStall();
    this.frameArrived = false;
    const a = this.attempt;
    this.stallTimer = setTimeout(() => {
      if (!a || a.cancelled || this.frameArrived) return;
      this.input.release('screen_stalled');
      this.set({ focused: false, stalled: true, status: 'screen unavailable' });
    }, STALL_MS);
  }

  // ---- diagnostics ---------------------------------------------------------

  /** Builds and sends one diagnostic record of the attempt; nothing without a diagnostic id. */
  record(phase: string, extra: Record<string, unknown> = {}): Promise<void> {
    const a = this.attempt;
    return a ? this.diagnostics.record(phase, a.timings, extra) : Promise.resolve();
  }

  // ---- the send path and the publisher's messages --------------------------

  /** The single send path, with its gating. */
  send(message: Json, reliable = true): void {
    const kind = String(message.kind);
    if (!this.state.inputEnabled && !passesViewOnly(kind)) return;
    if (needsInteraction(message)) {
      if (!this.interactive || (this.o.beforeInput && !this.o.beforeInput())) return;
      if (message.action !== 'move') this.set({ interactionSeq: this.state.interactionSeq + 1 });
    }
    const room = this.room;
    if (!room?.connected) return;
    // Everything but the room-wide queries goes to the publisher alone: other
    // viewers share the room, and their desktops are not ours to drive.
    const to = toWholeRoom(kind) ? undefined : this.publisher ? [this.publisher.identity] : null;
    if (to === null) return;
    room.publishData(encodeMessage(message), { reliable, ...(to ? { to } : {}) }).catch(() => undefined);
  }

  private receive(payload: Uint8Array, from: ParticipantPort | undefined): void {
    const m = parsePacket(payload);
    if (!from) {
      if (m?.type !== 'publisher_status') return;
      this.orphanStatus = { message: m, at: this.now() };
      this.o.log?.('publisher_status arrived before its sender joined; kept for the publisher');
      if (this.publisher) this.applyStatus(m);
      return;
    }
    if (!from.publications().some((p) => p.kind === 'video')) {
      if (m?.type === 'publisher_status') this.statusByIdentity.set(from.identity, m);
      return;
    }
    if (!this.meet(from) || !m) return;
    if (this.files?.onData(m, from.identity)) return;
    this.inbox.take(m);
  }

  /** Takes a capture target the inbox accepted: its window is selected unless the user's pick stands, and its track is attached. */
  private adoptTarget(t: CaptureTarget): void {
    this.target = t;
    this.set({ captureMode: true, localCursor: t.cursor === 'local' });
    if ((!this.userPicked && !(this.o.initialWindow && this.o.initialWindow !== 0)) || !this.state.inputEnabled) this.set({ selected: t.window });
    if (t.window !== this.state.selected || t.trackSid !== this.attached?.sid) {
      if (this.renderedWindow !== null) this.armStall();
      this.renderedWindow = null;
      this.input.release('capture_changed');
      this.set({ status: 'decoding desktop…', focused: false });
    }
    this.attachTarget();
  }

  /** The first window list that holds the initial window selects it, unless the user picked one first. */
  private windowsListed(list: WindowInfo[]): void {
    const w = this.o.initialWindow;
    if (w !== undefined && !this.initialApplied && !this.userPicked && this.state.inputEnabled && (w === 0 || list.some((x) => x.id === w))) {
      this.initialApplied = true;
      this.choose(w);
    }
  }

  private applyStatus(m: Json): void {
    this.diagnostics.noteRates(m);
    this.o.log?.(filesLogLine(m));
    const offer = readFilesOffer(m);
    const cur = this.state.filesOffer;
    if (offer?.drop === cur?.drop && offer?.dragOut === cur?.dragOut && (offer === null) === (cur === null)) return;
    this.set({ filesOffer: offer });
  }

  private attachTarget(): void {
    const t = this.target;
    if (!t || t.window !== this.state.selected || !this.publisher) return;
    const pub = this.publisher.publications().find((p) => p.trackSid === t.trackSid);
    if (!pub?.track) return;
    if (pub.track !== this.attached || this.renderedWindow !== this.state.selected) this.tryAttach(pub.track, pub, this.publisher, true);
  }

  private choose(window: number): void {
    const changed = window !== this.state.selected;
    if (changed) this.inbox.pictureChanged();
    this.set({ selected: window });
    this.send({ kind: 'select', window, local_cursor: true });
    if (changed && this.state.captureMode) {
      this.input.release('target_changed');
      this.set({ focused: false, status: 'decoding desktop…' });
      this.armStall();
      this.attachTarget();
    }
  }

  /** The user picks a window in the source picker. */
  pickWindow(window: number): void {
    if (!this.state.inputEnabled) {
      this.set({ notice: 'View only: you can watch this screen but not change what it shows' });
      return;
    }
    if (this.state.pane.open) {
      this.send({ kind: 'semantic_release', protocol: 1 });
      this.set({ pane: { open: false, snapshot: null, status: 'Target changed. Reopen accessible controls for the selected window.' } });
    }
    this.userPicked = true;
    this.choose(window);
  }

  /** The "Accessible controls" button. */
  toggleAccessibleControls(): void {
    const pane = this.state.pane;
    if (pane.open) {
      this.send({ kind: 'semantic_release', protocol: 1 });
      this.set({ pane: { open: false, snapshot: null, status: 'Accessible controls closed.' } });
      return;
    }
    if (this.state.selected === 0) {
      this.set({ pane: { open: true, snapshot: null, status: 'Select one app window first; whole-desktop accessibility is intentionally unavailable.' } });
      return;
    }
    this.set({ pane: { open: true, snapshot: null, status: 'Requesting the selected window’s accessible controls…' } });
    this.send({ kind: 'semantic_subscribe', protocol: 1, window: this.state.selected });
  }

  /** A node of the pane is activated: its first action. */
  activateNode(node: SemanticNode): void {
    const snap = this.state.pane.snapshot;
    const action = node.actions[0];
    if (!snap || !action) return;
    this.set({ pane: { ...this.state.pane, status: `${action} requested for ${node.name || node.role}.` } });
    this.send({ kind: 'semantic_action', protocol: 1, generation: snap.generation, node: node.id, action });
  }

  // ---- files ---------------------------------------------------------------

  private fileTransfer(room: RoomPort): DesktopFileTransfer {
    const invoke = this.o.invoke;
    return new DesktopFileTransfer({
      send: (m) => this.send(m),
      streamBytes: async (o) => {
        if (!this.state.inputEnabled) throw new Error('view only');
        return room.streamBytes(FILES_TOPIC, o);
      },
      publisher: () => this.publisher?.identity ?? null,
      invoke,
      invokeRaw: (cmd, body, headers) => (this.o.invokeRaw ? this.o.invokeRaw(cmd, body, headers) : Promise.reject(new Error('no raw road'))),
      notify: (n) => this.fileNotice(n),
      log: (line) => this.o.log?.(line),
      isHeld: () => this.input.mainButtonHeld,
      agentName: this.o.agentName || 'the Agent',
    });
  }

  private fileNotice(n: Notice | null): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.set({ fileNotice: n });
    if (!n || n.tone === 'progress') return;
    this.o.log?.(`notice ${n.tone}`);
    this.noticeTimer = setTimeout(() => this.set({ fileNotice: null }), n.tone === 'error' ? 6000 : 3500);
  }

  /** Whether the stage takes drops now: the publisher offers them and the page runs inside the shell. */
  get dropZone(): boolean {
    return !!this.o.inShell && this.state.filesOffer?.drop === true;
  }

  /** Files dropped on the stage at a picture position (null: beside the picture). */
  dropAt(at: Position | null): void {
    if (!this.dropZone || !this.files) return;
    if (!at) return this.fileNotice({ tone: 'error', text: DROP_OUTSIDE });
    if (!this.state.inputEnabled) return this.fileNotice({ tone: 'error', text: DROP_VIEW_ONLY });
    if (!(this.o.interactionEnabled?.() ?? true) || this.state.controlGranted === false) return this.fileNotice({ tone: 'error', text: DROP_NO_CONTROL });
    void this.files.dropLocal(at.nx, at.ny);
  }

  /** A window mouse move outside the window while a drag out waits and the main button is held. */
  async pointerOutside(): Promise<void> {
    if (!this.o.inShell || this.state.filesOffer?.dragOut !== true || !this.files?.hasRemoteDrag() || !this.input.mainButtonHeld) return;
    if (await this.files.pointerLeft()) this.input.forgetMainButton();
  }

  /** Whether the user's cursor takes the remote shape: the target asked for it and its window is shown. */
  get localCursorShown(): boolean {
    return this.state.localCursor && this.showingSelected;
  }

  get canPaste(): boolean {
    return this.state.pasteAllowed && this.interactive && this.state.controlGranted !== false;
  }

  paste(text: string): void {
    if (!this.canPaste) return;
    if (!pasteFits(text)) {
      this.set({ notice: PASTE_NOTICE });
      return;
    }
    this.input.release('paste');
    this.send({ kind: 'paste', text });
    this.set({ notice: null });
  }

  setFocused(focused: boolean): void {
    if (!focused && this.state.focused) this.input.release('stage_blur');
    this.set({ focused });
  }

  setNotice(notice: string | null): void {
    this.set({ notice });
  }
}
